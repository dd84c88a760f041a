// What the driver changed in the settings that lmn45scan asked for: SET_CURRENT answers 0x800C
// when it moved a value to one the scanner allows (a resolution of 7 dpi is scanned at 300). The
// document sent and the current document read back afterwards are compared value by value.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lmn45::tools {

struct SettingChange {
  std::string setting;  // e.g. "ADF/Front1/Gray1 Resolutions": the IDs above it, then its names
  std::string asked;    // the value sent ("set" or "not set" for a list item)
  std::string set;      // the value the driver holds now
};

// The values of `sent` that differ in `after`: the current value of every Enum, the Value of
// every Range, the text of every plain element and whether each list item is set. An item that
// is set on one side only is one change; the values below it are not compared.
std::vector<SettingChange> CompareSettings(const std::wstring& sent, const std::wstring& after);

// "ADF/Front1/Gray1 Resolutions: asked 7, set 300"
std::string DescribeChange(const SettingChange& change);

// The lines that tell the user which values moved: the heading with its cause ("driver code
// 32780"), then one line per change (or a line saying that none differs).
void WriteAdjustedSettings(std::ostream& err, const std::string& cause, const std::vector<SettingChange>& changes);

}  // namespace lmn45::tools
