// The device search behind IsInstalled and CWSCAN_SET_FRIENDLY_NUMBER, and the friendly-name
// list of CWSCAN_PUT_LIST_IN_FRIENDLY_NAME, from the still-image device list and each device's
// key. A device key that has no name yet (its installation still running) is read again,
// 500 ms apart.
#include <cwctype>
#include <string_view>

#include "cw4hal/CW4ZELHAL.h"
#include "platform/base/WideFormat.h"
#include "platform/clock/Clock.h"
#include "platform/devices/SetupApi.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/ShellFolders.h"
#include "platform/pnp/ImageClassKey.h"
#include "platform/registry/Registry.h"

namespace {

// The still-image class GUID without its braces, as a driver key of the class holds it.
constexpr std::wstring_view kImageClassGuidDigits =
    std::wstring_view(lmn45::platform::pnp::kImageClassGuidText).substr(1, 36);
constexpr DWORD kRetryWaitMs = 500;
// Counts reads, not waits: six reads have five waits between them, so one loop blocks the calling
// thread for at most 2.5 seconds.
constexpr int kSearchReads = 6;
// Seven reads mean six waits, up to 3 seconds for each device without a usable name.
constexpr int kListReads = 7;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// A text property in a buffer of 260 bytes (a multi-string's first string); false on failure.
bool ReadProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, std::wstring* text) {
  BYTE buffer[MAX_PATH] = {};
  DWORD type = 0;
  // The size passed leaves out the last character, so the zeroed buffer always ends the text. A
  // property above 258 bytes fails the call and counts as unreadable.
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, buffer, sizeof(buffer) - sizeof(wchar_t),
                                         nullptr))
    return false;
  *text = reinterpret_cast<const wchar_t*>(buffer);
  return true;
}

bool ReadString(HKEY key, const wchar_t* name, std::wstring* value) {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD type = 0;
  DWORD size = MAX_PATH * sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  *value = buffer;
  return true;
}

// The friendly-name list's strict read: a string of even byte length ending with its terminator.
bool ReadTerminatedName(HKEY key, std::wstring* name) {
  BYTE buffer[520] = {};
  DWORD type = 0;
  DWORD size = sizeof(buffer);
  if (RegQueryValueExW(key, L"FriendlyName", nullptr, &type, buffer, &size) != ERROR_SUCCESS) return false;
  // The size test must come before the look at the last character, since a size of 0 would index
  // in front of the buffer. For "AB" with its terminator the size is 6 and text[2] is checked.
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size % sizeof(wchar_t) != 0 || size < sizeof(wchar_t)) return false;
  const wchar_t* text = reinterpret_cast<const wchar_t*>(buffer);
  if (text[size / sizeof(wchar_t) - 1] != L'\0') return false;
  *name = text;
  return true;
}

// A name that can stand as a file name in the profiles folder: no folder separators and no "..".
bool IsPlainFileName(const std::wstring& name) {
  return name.find(L'\\') == std::wstring::npos && name.find(L'/') == std::wstring::npos &&
         name.find(L"..") == std::wstring::npos;
}

}  // namespace

bool CCW4ZELHAL::ReadDeviceKeyValues(const std::wstring& keyPath, KeyRead mode, KeyValues* values) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool complete;
  if (mode == KeyRead::Name) {
    complete = ReadString(key, L"FriendlyName", &values->friendlyName);
  } else {
    complete = ReadString(key, L"TWAIN_DS_PATH", &values->sourcePath);
    // The call stands before "&& complete" so that each value is read even after an earlier one
    // failed. The caller can then use what was found although the result is false.
    complete = ReadString(key, L"INPROC_CLSID", &values->inprocClsid) && complete;
    complete = ReadString(key, L"HAL_CLSID", &values->halClsid) && complete;
  }
  RegCloseKey(key);
  return complete;
}

// The caller lower-cases hardwareId; only the model's ids are lowered here. The model id is tried
// first, so alternate is set only when the alternate id alone matches. The model id must not be
// empty, because an empty text is found in every string.
bool CCW4ZELHAL::MatchesModel(const std::wstring& hardwareId, bool* alternate) const {
  if (alternate) *alternate = false;
  if (hardwareId.find(Lower(m_strModelHardwareId)) != std::wstring::npos) return true;
  // Without the test for empty, a model that has no alternate id would match every device.
  if (!m_strAlternateHardwareId.empty() && hardwareId.find(Lower(m_strAlternateHardwareId)) != std::wstring::npos) {
    if (alternate) *alternate = true;
    return true;
  }
  return false;
}

// Takes the first started device of the model and stores its source path and key path. With the
// multi-scanner bit set, the device must also bear the current friendly name, so SetFriendlyName
// has to come before the search.
HRESULT CCW4ZELHAL::FindInstalledDevice(LONG* found) {
  if (found) *found = 0;
  m_strSourcePath.clear();
  // The flags do not ask for present devices only, so unplugged ones can be listed too. The
  // DN_STARTED test below drops them.
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return E_FAIL;
  HRESULT hr = S_OK;
  bool multiScanner = (m_defaultRecord.SupportedDataTypes & CWSCANMODE_SUPPORT_MULTISCANNER) != 0;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    if (!SetupDiEnumDeviceInfo(set, index, &device)) break;
    std::wstring driverKey;
    if (!ReadProperty(set, &device, SPDRP_DRIVER, &driverKey)) continue;
    std::wstring keyPath = lmn45::platform::pnp::kClassKeysPath + driverKey;

    KeyValues values;
    bool imageClass = Upper(driverKey).find(kImageClassGuidDigits) != std::wstring::npos;
    // Only keys of the image class are worth waiting for; others are read once. The count is
    // tested before each wait, so the sixth failed read ends the loop without another sleep.
    for (int read = 1; !ReadDeviceKeyValues(keyPath, KeyRead::Name, &values) && imageClass && read < kSearchReads;
         ++read)
      Sleep(kRetryWaitMs);

    if (multiScanner) {
      // Without a friendly name (after an empty name list) there is nothing to compare with.
      if (!m_bstrFriendlyName) {
        hr = E_FAIL;
        // Leaves the loop instead of returning, so that the device list is still released below.
        break;
      }
      if (_wcsicmp(values.friendlyName.c_str(), m_bstrFriendlyName) != 0) continue;
    }
    std::wstring hardwareId;
    if (!ReadProperty(set, &device, SPDRP_HARDWAREID, &hardwareId)) continue;
    hardwareId = Lower(hardwareId);
    ULONG status = 0, problem = 0;
    if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != CR_SUCCESS || !(status & DN_STARTED)) continue;
    bool alternate = false;
    if (!MatchesModel(hardwareId, &alternate)) continue;
    if (alternate) m_bAlternateIdMatched = true;

    // Set before the binding is read: a started device counts as found even if its key never
    // becomes complete. The source path may then be empty.
    if (found) *found = 1;
    for (int read = 1; !ReadDeviceKeyValues(keyPath, KeyRead::Binding, &values) && read < kSearchReads; ++read)
      Sleep(kRetryWaitMs);
    m_strSourcePath = values.sourcePath;
    m_strDeviceKeyPath = keyPath;
    break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return hr;
}

void CCW4ZELHAL::CopyProfileFor(const std::wstring& name, const std::wstring& keyPath) {
  // Only names with a "#" get a copy, because the plain base name is the source of the copying.
  // The name comes from the registry and becomes part of a path, hence the second test.
  if (name.find(L'#') == std::wstring::npos || !IsPlainFileName(name)) return;
  wchar_t programFiles[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles))) return;
  using lmn45::platform::FormatLocale;
  using lmn45::platform::WinFormatString;
  std::wstring target =
      WinFormatString(FormatLocale::C, L"%s\\Kestrelon\\Clickwell 4.0\\Profiles\\%s.cw", programFiles, name.c_str());
  // A profile that is already there is kept. The TRUE passed to CopyFileW keeps the same rule if
  // the file appears after this check.
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  std::wstring source = WinFormatString(FormatLocale::C, L"%s\\Kestrelon\\Clickwell 4.0\\Profiles\\%s.cw",
                                        programFiles, m_strBaseDisplayName.c_str());
  DWORD uninstalled = 0;
  DWORD size = sizeof(uninstalled);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), L"Uninstalled", RRF_RT_REG_DWORD, nullptr, &uninstalled,
                   &size) != ERROR_SUCCESS)
    uninstalled = 0;
  if (uninstalled == 0) CopyFileW(source.c_str(), target.c_str(), TRUE);
}

void CCW4ZELHAL::BuildFriendlyNameList() {
  SysFreeString(m_bstrFriendlyName);
  // If no device yields a name, the friendly name stays null, and a multi-scanner search then
  // returns E_FAIL.
  m_bstrFriendlyName = nullptr;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  std::wstring list;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    if (!SetupDiEnumDeviceInfo(set, index, &device)) break;
    std::wstring hardwareId;
    if (!ReadProperty(set, &device, SPDRP_HARDWAREID, &hardwareId)) continue;
    // Tested before the key is read, so the waits below are spent only on this model's devices.
    // Whether a device is started is not asked, so stopped ones are listed too.
    if (!MatchesModel(Lower(hardwareId), nullptr)) continue;
    std::wstring driverKey;
    if (!ReadProperty(set, &device, SPDRP_DRIVER, &driverKey)) continue;
    std::wstring keyPath = lmn45::platform::pnp::kClassKeysPath + driverKey;

    std::wstring name;
    bool read = false;
    for (int attempt = 1; attempt <= kListReads; ++attempt) {
      HKEY key = nullptr;
      // A key that cannot be opened ends the attempts at once; only a missing or malformed name is
      // worth another read. The key is opened anew for each attempt.
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) break;
      read = ReadTerminatedName(key, &name);
      RegCloseKey(key);
      if (read) break;
      if (attempt < kListReads) Sleep(kRetryWaitMs);
    }
    if (!read) continue;
    CopyProfileFor(name, keyPath);
    // The separator goes in only between names: "A" and "A #2" give "A:A #2". A device whose name
    // could not be read leaves no empty entry.
    if (!list.empty()) list += L":";
    list += name;
  }
  SetupDiDestroyDeviceInfoList(set);
  if (!list.empty()) SetFriendlyName(list);
}
