/*
 * Finds the first command-line argument that names a known switch; other arguments are passed
 * over, and None means that there was no match.
 */
#include "halsvc/Switches.h"

#include <cwctype>

namespace lmn45::halsvc {
namespace {

// Both texts must end together: "RegServerPerUser" matches the 9 letters of "RegServer" but is
// longer, so it is refused and the table's order does not matter.
bool SameWord(const std::wstring& word, const wchar_t* name) {
  size_t i = 0;
  for (; name[i] != L'\0'; ++i)
    if (i >= word.size() || std::towlower(word[i]) != std::towlower(name[i])) return false;
  return i == word.size();
}

}  // namespace

Switch FindSwitch(const std::vector<std::wstring>& arguments) {
  struct Name {
    const wchar_t* text;
    Switch which;
  };
  static const Name kNames[] = {
      {L"RegServer", Switch::RegServer},
      {L"UnregServer", Switch::UnregServer},
      {L"RegServerPerUser", Switch::RegServerPerUser},
      {L"UnregServerPerUser", Switch::UnregServerPerUser},
      {L"Service", Switch::Service},
  };
  for (const std::wstring& argument : arguments) {
    if (argument.empty() || (argument[0] != L'-' && argument[0] != L'/')) continue;
    std::wstring word = argument.substr(1);
    for (const Name& name : kNames)
      if (SameWord(word, name.text)) return name.which;
  }
  return Switch::None;
}

}  // namespace lmn45::halsvc
