/*
 * Derives what a service instance knows about itself from its own executable path.
 * ReadInstanceIdentity fetches the path, ParseInstanceName cuts it into names, and the device-key
 * path from that step is then used to read four registry values, so the parse has to come first. A
 * name with an instance digit but no device number still succeeds: the key path is empty and each
 * value reads as empty text.
 */
#include "halsvc/InstanceIdentity.h"

#include <algorithm>
#include <vector>

#include "common/utils/WinUtils.h"
#include "halsvc/TextCase.h"
#include "platform/module/Module.h"
#include "platform/pnp/ImageClassKey.h"
#include "platform/registry/Registry.h"

namespace lmn45::halsvc {

std::wstring DeviceKeyPath(const std::wstring& number) {
  return platform::pnp::kClassKeysPath + LowerCase(platform::pnp::kImageClassGuidText) + L"\\" + number;
}

int ParseInstanceName(const std::wstring& modulePath, InstanceIdentity* identity) {
  // For C:\hal\scan_0007_2.exe the service name becomes scan_0007_2, the device number 0007 and
  // the digit 2.
  size_t slash = modulePath.rfind(L'\\');
  size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
  size_t dot = modulePath.rfind(L'.');
  // A dot before the file name belongs to a folder and does not end the name.
  size_t nameEnd = dot == std::wstring::npos || dot < nameStart ? modulePath.size() : dot;
  identity->serviceName = modulePath.substr(nameStart, std::min<size_t>(nameEnd - nameStart, 255));
  identity->modulePath = modulePath;

  size_t lastUnderscore = modulePath.rfind(L'_');
  if (lastUnderscore == std::wstring::npos) return -1;
  std::wstring left = modulePath.substr(0, lastUnderscore);
  size_t keyUnderscore = left.rfind(L'_');
  identity->deviceKeyNumber.clear();
  identity->deviceKey.clear();
  // Four characters are needed after the underscore, and only the first four are taken.
  if (keyUnderscore != std::wstring::npos && left.size() - keyUnderscore - 1 >= 4) {
    identity->deviceKeyNumber = left.substr(keyUnderscore + 1, 4);
    identity->deviceKey = DeviceKeyPath(identity->deviceKeyNumber);
  }

  wchar_t digit = lastUnderscore + 1 < modulePath.size() ? modulePath[lastUnderscore + 1] : L'\0';
  if (digit < L'0' || digit > L'9') return -1;
  identity->instanceDigit = digit - L'0';
  identity->instanceNumber = std::wstring(1, digit);
  // The check above keeps the digit within 0..9, which is what makes it a valid index into the ten
  // rows.
  const InstanceClass& classes = kInstanceClasses[identity->instanceDigit];
  identity->clsidText = classes.clsid;
  identity->appId = classes.appId;
  CLSIDFromString(classes.clsid, &identity->clsid);
  return 0;
}

std::wstring ReadDeviceKeyString(const std::wstring& deviceKey, const wchar_t* name) {
  if (deviceKey.empty()) return {};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, deviceKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  wchar_t buffer[kDeviceValueMaxChars] = {};
  DWORD type = 0, size = sizeof(buffer);
  // A value larger than the buffer makes the query fail, so it reads as empty and is never cut.
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  size_t units = size / sizeof(wchar_t);
  // The registry does not guarantee a terminator; the zero test comes first because units - 1
  // would wrap.
  if (units == 0 || size % sizeof(wchar_t) != 0 || buffer[units - 1] != L'\0') return {};
  return std::wstring(buffer, units - 1);
}

int ReadInstanceIdentity(InstanceIdentity* identity) {
  AddCommonFilesToPath(PATH_MARKER_KESTRELON2010);
  std::vector<wchar_t> path(1024);
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0) return -1;
  if (ParseInstanceName(std::wstring(path.data(), length), identity) != 0) return -1;
  identity->firmwareUpdater = ReadDeviceKeyString(identity->deviceKey, L"FIRMWARE_UPDATER");
  identity->friendlyName = ReadDeviceKeyString(identity->deviceKey, L"FriendlyName");
  identity->symbolicName = ReadDeviceKeyString(identity->deviceKey, L"SymbolicName");
  identity->deviceInstanceId = ReadDeviceKeyString(identity->deviceKey, L"DeviceInstanceID");
  return 0;
}

}  // namespace lmn45::halsvc
