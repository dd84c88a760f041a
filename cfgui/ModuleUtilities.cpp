/*
 * Wraps Win32 process, registry, folder and version calls, and the HAL's control call, behind
 * plain functions that keep no state between calls. The two device lookups share one walk over the
 * still-image class keys and match on HAL_CLSID. The path that FindDeviceKeyByHalClsid returns is
 * what ReadDeviceRegistryValue takes, and an empty path passes through as an empty value. Handles,
 * libraries and BSTRs obtained here are released before return; the exception is the XML answer of
 * CallControl, which goes to a caller that asks for it.
 */
#include "cfgui/ModuleUtilities.h"

#include <QList>
#include <QWidget>

#include <cwchar>
#include <new>

#include "common/utils/WinUtils.h"
#include "interfaces/IZELHAL.h"
#include "platform/fs/ShellFolders.h"
#include "platform/module/Module.h"
#include "platform/pnp/ImageClassKey.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/system/SystemFolders.h"
#include "platform/version/Version.h"

unsigned RunProcessAndWait(const std::wstring& program, const std::wstring& folder, const std::wstring& arguments,
                           DWORD creationFlags, int seconds) {
  std::wstring words = arguments;
  if (!words.empty() && words[0] != L' ') words.insert(0, 1, L' ');
  size_t slash = program.rfind(L'\\');
  std::wstring line = (slash == std::wstring::npos ? program : program.substr(slash + 1)) + words;
  // CreateProcessW may write into its command line, so it gets a private writable copy. The extra
  // element carries the terminating null.
  wchar_t* commandLine = new (std::nothrow) wchar_t[line.size() + 1];
  if (commandLine == nullptr) return 1;
  std::wmemcpy(commandLine, line.c_str(), line.size() + 1);
  STARTUPINFOW startup{};
  PROCESS_INFORMATION process{};
  unsigned result = 0;
  if (CreateProcessW(program.c_str(), commandLine, nullptr, nullptr, FALSE, creationFlags, nullptr,
                     folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    // Seconds become milliseconds, so 30 gives 30000; -1 is mapped first because INFINITE is no
    // multiple of 1000.
    DWORD timeout = seconds == -1 ? INFINITE : static_cast<DWORD>(seconds) * 1000u;
    result = WaitWithMessagePump(process.hProcess, timeout);
    DWORD exitCode = 0;
    // The exit code replaces the wait's result whenever it can be read, so a time-out shows as 259
    // and not as the wait's own code.
    if (GetExitCodeProcess(process.hProcess, &exitCode)) result = exitCode;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  } else {
    result = GetLastError();
  }
  delete[] commandLine;
  return result;
}

bool HasWow64Directory() {
  using Wow64Directory = UINT (*)(LPWSTR, UINT);
  auto query = reinterpret_cast<Wow64Directory>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemWow64DirectoryW"));
  // Either of two signs means no 32-bit subsystem: kernel32 does not export the function, or the
  // function is a stub that fails with ERROR_CALL_NOT_IMPLEMENTED. Looking it up at run time lets
  // the library load where the export is absent.
  if (query == nullptr) return false;
  wchar_t folder[260];
  return !(query(folder, 260) == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED);
}

namespace {

bool ComposeProgramFolder(int csidl, const std::wstring& subFolder, std::wstring& out) {
  wchar_t folder[MAX_PATH] = {};
  // On failure out keeps what the caller had in it.
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))) return false;
  out = folder;
  // A folder at a drive's root already ends in a backslash. "C:\Program Files" with subfolder
  // "N45" becomes "C:\Program Files\Kestrelon\N45\".
  if (out.empty() || out.back() != L'\\') out += L'\\';
  out += L"Kestrelon\\" + subFolder + L"\\";
  return true;
}

// A device key's value as text (at most 1024 bytes), or nothing.
bool ReadKeyString(HKEY key, const wchar_t* name, std::wstring& out) {
  // One zeroed element beyond the 1024 bytes offered to the query keeps the text terminated even
  // when the stored value has no null.
  wchar_t text[1024 / sizeof(wchar_t) + 1] = {};
  DWORD size = 1024;
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) return false;
  // The size comes back in bytes and may count the terminator: a 38-character CLSID stored with
  // its null gives 78, so at most 39 characters are scanned and the scan stops at 38.
  out.assign(text, wcsnlen(text, size / sizeof(wchar_t)));
  return true;
}

// Walks the device keys of the still-image class; visit(key, name) answers true to stop.
template <class Visit>
void ForEachDeviceKey(Visit visit) {
  lmn45::platform::pnp::ForEachImageClassSubkey([&](HKEY classKey, const wchar_t* name) {
    HKEY device = nullptr;
    // A key that cannot be opened is skipped and the walk goes on to the next one.
    if (RegOpenKeyExW(classKey, name, 0, KEY_READ, &device) != ERROR_SUCCESS) return false;
    bool stop = visit(device, std::wstring(name));
    // The handle is closed as soon as visit returns, so a visitor must copy what it needs and not
    // keep the key.
    RegCloseKey(device);
    return stop;
  });
}

}  // namespace

bool GetProgramFilesPath(const std::wstring& subFolder, std::wstring& out) {
  return ComposeProgramFolder(CSIDL_PROGRAM_FILES, subFolder, out);
}

bool GetProgramFilesX86Path(const std::wstring& subFolder, std::wstring& out) {
  // 32-bit Windows has a single program folder, so the plain one is used there.
  if (!HasWow64Directory()) return GetProgramFilesPath(subFolder, out);
  return ComposeProgramFolder(CSIDL_PROGRAM_FILESX86, subFolder, out);
}

std::wstring GetFileVersionString(const std::wstring& path) {
  HMODULE library = LoadLibraryW(L"Version.dll");
  if (library == nullptr) return L"X, X, X, X";
  VersionInfoFunctions functions{
      reinterpret_cast<decltype(functions.getFileVersionInfoSize)>(GetProcAddress(library, "GetFileVersionInfoSizeW")),
      reinterpret_cast<decltype(functions.getFileVersionInfo)>(GetProcAddress(library, "GetFileVersionInfoW")),
      reinterpret_cast<decltype(functions.verQueryValue)>(GetProcAddress(library, "VerQueryValueW"))};
  // The function pointers are valid only while Version.dll stays loaded, so the text is read
  // before FreeLibrary.
  std::wstring version = ReadFileVersionText(path, functions);
  FreeLibrary(library);
  return version;
}

bool IsPowerOffDisabled() {
  HKEY key = nullptr;
  // KEY_WOW64_64KEY selects the 64-bit registry view, so a 32-bit process reads the same switch as
  // a 64-bit one. A missing key means power-off is not disabled.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\kestrelon", 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return false;
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  bool disabled = RegQueryValueExW(key, L"DisablePowerOff", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                      ERROR_SUCCESS &&
                  type == REG_DWORD && value != 0;
  RegCloseKey(key);
  return disabled;
}

std::wstring FindDeviceKeyByHalClsid(const std::wstring& guid) {
  std::wstring found;
  ForEachDeviceKey([&](HKEY device, const std::wstring& name) {
    std::wstring clsid;
    // The comparison is case-sensitive, so guid must be spelled as the registry has it. Devices
    // without the value are passed over.
    if (!ReadKeyString(device, L"HAL_CLSID", clsid) || clsid != guid) return false;
    found = lmn45::platform::pnp::ImageClassDeviceKeyPath(name);
    return true;
  });
  return found;
}

std::wstring ReadDeviceRegistryValue(const std::wstring& deviceKeyPath, const std::wstring& name) {
  std::wstring value;
  if (deviceKeyPath.empty()) return value;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, deviceKeyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  ReadKeyString(key, name.c_str(), value);
  RegCloseKey(key);
  return value;
}

bool HasCombinedDevice(const std::wstring& guid) {
  bool combined = false;
  ForEachDeviceKey([&](HKEY device, const std::wstring&) {
    std::wstring clsid;
    if (!ReadKeyString(device, L"HAL_CLSID", clsid) || clsid != guid) return false;
    std::wstring partner;
    combined = ReadKeyString(device, L"CombineWith", partner) && !partner.empty();
    // The first matching device decides, even without a partner; later keys with the same CLSID
    // are not looked at.
    return true;
  });
  return combined;
}

void AdjustChildSizes(QWidget* widget) {
  if (widget == nullptr) return;
  // The search covers all descendants. The widget itself comes last because its own fitted size
  // can depend on its children's.
  for (QWidget* child : widget->findChildren<QWidget*>()) child->adjustSize();
  widget->adjustSize();
}

HRESULT CallControl(IZELHAL* hal, LONG code, const std::wstring* xmlIn, BSTR* xmlOut, const DWORD* value) {
  BSTR in = xmlIn ? SysAllocString(xmlIn->c_str()) : nullptr;
  BSTR out = nullptr;
  VARIANT bufIn, bufOut;
  VariantInit(&bufIn);
  VariantInit(&bufOut);
  if (value) {
    bufIn.vt = VT_UI4;
    bufIn.ulVal = *value;
  }
  // The HAL must not be null; it is called without a check.
  HRESULT hr = hal->raw_Control(code, in, &out, &bufIn, &bufOut);
  SysFreeString(in);
  VariantClear(&bufIn);
  VariantClear(&bufOut);
  // The answer is handed over whatever hr says, so a caller that passes xmlOut frees it after a
  // failure too.
  if (xmlOut) {
    *xmlOut = out;
  } else {
    SysFreeString(out);
  }
  return hr;
}
