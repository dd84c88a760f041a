#include "hosts/devinstall/DeviceInstall.h"

#include <cstdio>
#include <cwctype>
#include <filesystem>

#include "platform/devices/SetupApi.h"
#include "platform/fs/Environment.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/module/Module.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/services/Services.h"

namespace lmn45::outside {
namespace {

using lmn45::platform::pnp::ReadImageClassDeviceString;

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// The staged file placed at the Windows path: a link to the file the staged one names.
DWORD PlaceStagedFile(const wchar_t* stagedPath, const std::wstring& windowsPath) {
  std::string staged, placed;
  DWORD rc = lmn45::platform::fs::WindowsToHostPath(stagedPath, staged);
  if (rc == ERROR_SUCCESS) rc = lmn45::platform::fs::WindowsToHostPath(windowsPath, placed);
  if (rc != ERROR_SUCCESS) return rc;
  std::error_code error;
  std::filesystem::path target = std::filesystem::is_symlink(staged, error)
                                     ? std::filesystem::read_symlink(staged, error)
                                     : std::filesystem::path(staged);
  if (error || !std::filesystem::exists(target, error)) return ERROR_FILE_NOT_FOUND;
  std::filesystem::create_directories(std::filesystem::path(placed).parent_path(), error);
  std::filesystem::remove(placed, error);
  std::filesystem::create_symlink(target, placed, error);
  return error ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// Runs the program with the switch ("-Service", "-UnregServer") to its end: its exit code, or
// the error of the start.
DWORD RunRegistration(const std::wstring& windowsPath, const wchar_t* switchText) {
  std::wstring commandLine = L"\"" + windowsPath + L"\" " + switchText;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return GetLastError();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode;
}

// The service name of a HAL_PATH: its file name without the extension.
std::wstring ServiceNameOf(const std::wstring& halPath) {
  std::wstring name = halPath.substr(halPath.rfind(L'\\') + 1);
  return name.substr(0, name.rfind(L'.'));
}

DWORD StartInstalledService(const std::wstring& name, bool* exists) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return GetLastError();
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_START | SERVICE_QUERY_STATUS);
  *exists = service != nullptr;
  DWORD rc = service ? ERROR_SUCCESS : GetLastError();
  if (service && !StartServiceW(service, 0, nullptr)) {
    rc = GetLastError();
    if (rc == ERROR_SERVICE_ALREADY_RUNNING) rc = ERROR_SUCCESS;
  }
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return rc;
}

}  // namespace

HRESULT RegisterModule(const std::wstring& windowsPath) {
  HMODULE module = LoadLibraryW(windowsPath.c_str());
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  using RegisterProc = HRESULT (*)();
  auto registerServer = reinterpret_cast<RegisterProc>(GetProcAddress(module, "DllRegisterServer"));
  HRESULT hr = registerServer ? registerServer() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  FreeLibrary(module);
  return hr;
}

DWORD PlaceTwainSource(const std::wstring& number) {
  std::wstring sourcePath = ReadImageClassDeviceString(number, L"TWAIN_DS_PATH");
  if (sourcePath.empty()) return ERROR_NOT_FOUND;
  return PlaceStagedFile(kStagedTwainSource, sourcePath);
}

HRESULT RegisterModule32(const std::wstring& windowsPath) {
  // The 32-bit installer where it is staged (a module of the 32-bit tree loads only there),
  // else this one playing a 32-bit process from its start.
  const bool real32 = GetFileAttributesW(kDeviceInstallerX86) != INVALID_FILE_ATTRIBUTES;
  const wchar_t* installer = real32 ? kDeviceInstallerX86 : kDeviceInstaller;
  std::wstring commandLine = std::wstring(L"\"") + installer + L"\" --register-32 \"" + windowsPath + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!real32) SetEnvironmentVariableW(L"LMN45_PROCESS_BITS", L"32");
  BOOL started = CreateProcessW(installer, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &process);
  SetEnvironmentVariableW(L"LMN45_PROCESS_BITS", nullptr);
  if (!started) return HRESULT_FROM_WIN32(GetLastError());
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode == 0 ? S_OK : E_FAIL;
}

DWORD InstallDeviceService(const std::wstring& interfacePath) {
  // A device present for the first time gets its device key when a device-information set is
  // taken: the arrival may come before anyone took one.
  HDEVINFO present = SetupDiGetClassDevsW(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, DIGCF_PRESENT);
  if (present != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(present);
  std::wstring number;
  for (const auto& device : lmn45::platform::pnp::InstalledDevices())
    if (EqualNoCase(ReadImageClassDeviceString(device.number, L"SymbolicName"), interfacePath)) number = device.number;
  if (number.empty()) return ERROR_NOT_FOUND;
  std::wstring halPath = ReadImageClassDeviceString(number, L"HAL_PATH");
  if (halPath.empty()) return ERROR_NOT_FOUND;
  std::wstring serviceName = ServiceNameOf(halPath);

  // The in-process modules; a host that cannot create them says so, the service runs without.
  for (const wchar_t* module : {kInprocHal, kRasterMemoryManager}) {
    if (HRESULT hr = RegisterModule(module); FAILED(hr))
      std::fwprintf(stderr, L"lmn45devinstall: %ls not registered: 0x%08X\n", module, static_cast<unsigned>(hr));
  }
  for (const wchar_t* module : {kInprocHalX86, kRasterMemoryManagerX86}) {
    if (GetFileAttributesW(module) == INVALID_FILE_ATTRIBUTES) continue;
    if (HRESULT hr = RegisterModule32(module); FAILED(hr))
      std::fwprintf(stderr, L"lmn45devinstall: %ls not registered for 32-bit processes\n", module);
  }
  bool exists = false;
  DWORD rc = StartInstalledService(serviceName, &exists);
  if (exists) return rc;  // the device came back: it keeps its instance
  // The device's TWAIN data source, where its key names it (when the installation carries one).
  PlaceTwainSource(number);
  rc = PlaceStagedFile(kStagedHalService, halPath);
  if (rc == ERROR_SUCCESS) rc = RunRegistration(halPath, L"-Service");
  if (rc == ERROR_SUCCESS) rc = StartInstalledService(serviceName, &exists);
  return rc;
}

DWORD RemoveDeviceService(const std::wstring& serviceName) {
  std::wstring halPath;
  for (const auto& device : lmn45::platform::pnp::InstalledDevices()) {
    std::wstring path = ReadImageClassDeviceString(device.number, L"HAL_PATH");
    if (!path.empty() && EqualNoCase(ServiceNameOf(path), serviceName)) halPath = path;
  }
  std::string placed;
  if (halPath.empty() || lmn45::platform::fs::WindowsToHostPath(halPath, placed) != ERROR_SUCCESS)
    return ERROR_NOT_FOUND;
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(placed, error))) return ERROR_NOT_FOUND;
  DWORD rc = RunRegistration(halPath, L"-UnregServer");
  if (rc != ERROR_SUCCESS) return rc;
  std::filesystem::remove(placed, error);
  return error ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

}  // namespace lmn45::outside
