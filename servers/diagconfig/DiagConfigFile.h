// The operator's diagnostics configuration: the text file diagconfig.ini in the root
// ($LMN45_ROOT/diagconfig.ini), UTF-8, one setting per line:
//
//   # comment (also ";")
//   emitter=C:\Program Files\Common Files\Kestrelon\Diagnostics\kesemit.dll
//   Scanner Enumerator=1          <- before any section: the feature's word in every module
//   [LMN45]                       <- the features of one module (its module name)
//   LMN45 LLD API=7
//   USB Device.Data=0x4
//
// A flag word is decimal or 0x-hexadecimal (bit 1 error, 2 warning, 4 information). A feature
// in a module's section overrides the same feature given before the sections. Blanks around
// names and values are ignored; lines that are not "name=value" or "[module]" are ignored, as
// are words that are not numbers. No file: no emitter and every word 0.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::outside {

struct DiagConfig {
  std::wstring emitterPath;
  std::map<std::wstring, ULONG> everyModule;
  std::map<std::wstring, std::map<std::wstring, ULONG>> modules;

  // The word of a module's feature (0 when not configured).
  ULONG FlagOf(const std::wstring& module, const std::wstring& feature) const;
  // The features configured for a module: its own and those of every module, in name order.
  std::vector<std::wstring> FeaturesOf(const std::wstring& module) const;
};

DiagConfig ParseDiagConfig(const std::string& text);

// The file's host path in the current root.
std::string DiagConfigFilePath();

// What identifies one version of the file (absent, or its modification time, size and inode).
struct DiagConfigStamp {
  bool exists = false;
  long long modifiedNs = 0;
  long long size = 0;
  unsigned long long inode = 0;
  bool operator==(const DiagConfigStamp&) const = default;
};
DiagConfigStamp StampOf(const std::string& path);

// The file's configuration (empty when it is absent or unreadable).
DiagConfig ReadDiagConfig(const std::string& path);

}  // namespace lmn45::outside
