/*
 * Derives object names and identifying parts from a device path by plain text search. The power-on
 * name and the instance part are empty when the path lacks a marker they look for.
 */
#include "lld/driver/NamedObjectNames.h"

#include "common/utils/WinUtils.h"

std::wstring PowerOnEventName(const std::wstring& strDevicePath) {
  // Makes the marker search ignore case and gives one name for a path in any case.
  const std::wstring upper = ToUpperString(strDevicePath);
  const size_t start = upper.find(L"VID_");
  if (start == std::wstring::npos) return {};
  const size_t end = upper.find(L"#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", start);
  if (end == std::wstring::npos) return {};
  // For example "vid_1234&pid_5678#a&0" becomes "VID_1234_PID_5678#A_0": the inner "#" stays.
  std::wstring part = upper.substr(start, end - start);
  for (wchar_t& c : part) {
    if (c == L'&') c = L'_';
  }
  return L"Global\\ZEL_" + part + L"_ON";
}

std::wstring DevicePathInstancePart(const std::wstring& strDevicePath) {
  // Case counts here, unlike in PowerOnEventName: only a lower-case "pid_" is found.
  const size_t pid = strDevicePath.find(L"pid_");
  if (pid == std::wstring::npos) return {};
  const size_t first = strDevicePath.find(L'#', pid);
  if (first == std::wstring::npos) return {};
  const size_t second = strDevicePath.find(L'#', first + 1);
  if (second == std::wstring::npos) return {};
  // Both "#" are left out: "pid_5678#a&0#" gives "a&0".
  return strDevicePath.substr(first + 1, second - first - 1);
}

std::wstring DevicePathLettersAndDigits(const std::wstring& strDevicePath) {
  std::wstring out;
  for (wchar_t c : strDevicePath) {
    if ((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) out += c;
  }
  return out;
}

std::wstring ButtonThreadEventName(const std::wstring& strDevicePath) {
  return L"Global\\" + DevicePathLettersAndDigits(strDevicePath) + L"_ButtonThreadEvent";
}

std::wstring WithoutFirstHash(const std::wstring& text) {
  std::wstring out = text;
  const size_t hash = out.find(L'#');
  if (hash != std::wstring::npos) out.erase(hash, 1);
  return out;
}
