/*
 * Makes the diagnostics modules available to tests: each built module is linked at the host
 * location of its Windows path, and the configuration server is then registered under HKLM by its
 * class id. Separate helpers replace the configuration file and read back the log.
 */
#include "outside/diagconfig/testing/DiagInstall.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "outside/diagconfig/DiagConfigFile.h"
#include "outside/diagconfig/KesDiagConfig.h"
#include "outside/emitter/Emit.h"
#include "platform/fs/WinPath.h"
#include "platform/registry/Registry.h"

namespace lmn45::outside::testing {
namespace {

bool Place(const char* builtFile, const wchar_t* windowsPath) {
  std::string host;
  if (lmn45::platform::fs::WindowsToHostPath(windowsPath, host) != ERROR_SUCCESS) return false;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), error);
  // create_symlink fails on an existing name, so an earlier link goes first. Each call resets
  // error, so only the link's result counts; a folder that could not be made shows up there.
  std::filesystem::remove(host, error);
  std::filesystem::create_symlink(builtFile, host, error);
  return !error;
}

}  // namespace

bool RegisterDiagConfigServerAt(const wchar_t* windowsPath) {
  wchar_t guid[40] = {};
  StringFromGUID2(CLSID_KesDiagConfig, guid, 40);
  std::wstring subKey = std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + guid + L"\\InprocServer32";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  std::wstring path = windowsPath;
  const wchar_t both[] = L"Both";
  // The byte count includes the terminator: 10 characters are stored as 11 * sizeof(wchar_t)
  // bytes.
  bool ok = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
            RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(both), sizeof both) ==
                ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

bool InstallDiagnostics() {
  // Stops at the first failure and leaves earlier links in place; registering last means the
  // registry names a module already linked.
  return Place(LMN45_KESDIAGCONFIG_MODULE, kDiagConfigPath) && Place(LMN45_KESEMIT_MODULE, kEmitterPath) &&
         Place(LMN45_KESNOEMIT_MODULE, kNoEmitEmitterPath) && RegisterDiagConfigServerAt(kDiagConfigPath);
}

void WriteDiagConfigFile(const std::string& text) {
  std::string path = DiagConfigFilePath();
  std::string next = path + ".new";
  {
    // The inner scope closes and flushes the stream before the rename, so a reader of path finds
    // the old text or the new, not a half-written file.
    std::ofstream file(next, std::ios::binary | std::ios::trunc);
    file << text;
  }
  std::filesystem::rename(next, path);
}

std::string ReadDiagnosticsLog() {
  std::ifstream file(DiagnosticsLogPath(), std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace lmn45::outside::testing
