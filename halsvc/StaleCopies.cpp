/*
 * Removes service executables and TWAIN sources that no still-image device key refers to any more.
 * A device arrival enters at DeviceEvent, ArrivalStartsCleanUp decides whether it concerns this
 * model, and CleanUpStaleCopies then goes through the program folder and the two TWAIN folders.
 * IsPathReferenced is the test that spares a file in each of them. The work runs within the
 * DeviceEvent call, so the waits for services and child processes add up there for each stale
 * copy.
 */
#include "halsvc/StaleCopies.h"

#include <cwctype>
#include <vector>

#include "common/log/LogInterface.h"
#include "halsvc/InstanceIdentity.h"
#include "halsvc/RegistryText.h"
#include "halsvc/TextCase.h"
#include "halsvc/ServiceUtilities.h"
#include "halsvc/UsbSerialNumber.h"
#include "halsvc/ZELHALScannerBase.h"
#include "platform/devices/DeviceBroadcast.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/ShellFolders.h"
#include "platform/pnp/ImageClassKey.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/services/Services.h"

namespace lmn45::halsvc {
namespace {

// Counts the terminating null, so 259 characters of path fit.
constexpr DWORD kPathValueChars = 260;
// The two cuts turn a copy's name into a search pattern: "lmn45halsvc_0000_0.exe" loses its last
// 10 characters, "0000_0.exe", and gets back "*" and its last 5, "0.exe". The result
// "lmn45halsvc_*0.exe" finds the copies with the same last digit.
constexpr size_t kSiblingHeadCut = 10;
constexpr size_t kSiblingTail = 5;
constexpr DWORD kKilledWaitMs = 5000;

std::wstring ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path))) return L"";
  return path;
}

// The file names in folder (ending in "\") that match pattern, in name order.
std::vector<std::wstring> MatchingFiles(const std::wstring& folder, const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((folder + pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    // Names are collected without their folder, and directories are left out.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  // The search is closed before the caller sees the list, so files can be deleted while going
  // through it without disturbing the enumeration.
  FindClose(find);
  return names;
}

// Another copy of the same instance digit that a device key names: it shares the copy's class
// registration and AppID.
bool HasReferencedSibling(const std::wstring& folder, const std::wstring& file) {
  // Guards the subtraction below, which would wrap for a shorter name.
  if (file.size() < kSiblingHeadCut) return false;
  const std::wstring pattern =
      file.substr(0, file.size() - kSiblingHeadCut) + L"*" + file.substr(file.size() - kSiblingTail);
  // The pattern also finds the file itself. That does no harm, because the caller asks only about
  // a file whose own path is not referenced.
  for (const std::wstring& match : MatchingFiles(folder, pattern))
    if (IsPathReferenced(L"HAL_PATH", folder + match)) return true;
  return false;
}

// Deletes the copy's service; the class and AppID registrations stay for the sibling.
void DeleteCopyService(CLogClient& log, const std::wstring& serviceName, const std::wstring& file) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    log._LogFmtError(L"DeviceEvent: OpenSCManager failed, GetLastError=0x%08X", GetLastError());
  } else {
    SC_HANDLE service = OpenServiceW(manager, serviceName.c_str(), SERVICE_ALL_ACCESS);
    if (!service) {
      log._LogFmtError(L"DeviceEvent: Cannot open service manager");
    } else {
      if (!DeleteService(service)) log._LogFmtError(L"DeviceEvent: DeleteService failed, GetLastError=0x%08X", GetLastError());
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
  }
  // This is the AppID subkey named after the executable file, which belongs to this copy alone. It
  // is removed even when the service could not be opened.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"AppID\\" + file).c_str());
}

// Runs "<copy> -UnregServer" in the copy's folder and waits for it, at most kUnregServerWaitMs:
// a copy that hangs is ended, so that it cannot hold up the service's controls.
void UnregisterCopy(CLogClient& log, const std::wstring& folder, const std::wstring& path) {
  // The path is quoted: it has blanks, and unquoted the start would try its first words as
  // programs of their own.
  std::wstring command = L"\"" + path + L"\" -UnregServer";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer and
  // not a constant text.
  if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      folder.c_str(), &startup, &process)) {
    log._LogFmtError(L"DeviceEvent: cannot start %s, GetLastError=0x%08X", command.c_str(), GetLastError());
    return;
  }
  if (WaitForSingleObject(process.hProcess, kUnregServerWaitMs) != WAIT_OBJECT_0) {
    log._LogFmtError(L"DeviceEvent: %s did not end in %u ms; ending it", command.c_str(), kUnregServerWaitMs);
    TerminateProcess(process.hProcess, 0xFFFFFFFFu);
    // Termination completes asynchronously. This wait gives the process time to go, since the
    // caller deletes its executable next and a running image cannot be deleted.
    WaitForSingleObject(process.hProcess, kKilledWaitMs);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// For each unreferenced copy the order matters: stop the service, remove its registration, then
// delete the file. The registration step runs the copy itself, so the file must still be there.
void CleanUpServiceCopies(CLogClient& log, const std::wstring& dir) {
  const std::wstring folder = ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Kestrelon\\" + dir + L"\\";
  for (const std::wstring& file : MatchingFiles(folder, dir + L"halsvc_*.exe")) {
    const std::wstring path = folder + file;
    if (IsPathReferenced(L"HAL_PATH", path)) continue;
    // The service is named like its file without the extension: "lmn45halsvc_0000_0.exe" runs as
    // "lmn45halsvc_0000_0".
    StopService(file.substr(0, file.find(L'.')));
    // A full unregistration would also remove the class and AppID entries that a sibling in use
    // still needs, so in that case only the copy's own service goes.
    if (HasReferencedSibling(folder, file))
      DeleteCopyService(log, file.substr(0, file.find(L'.')), file);
    else
      UnregisterCopy(log, folder, path);
    DeleteFileW(path.c_str());
  }
}

void CleanUpTwainSources(const std::wstring& folder, const std::wstring& dir, const wchar_t* valueName) {
  for (const std::wstring& file : MatchingFiles(folder, dir + L"*.ds")) {
    const std::wstring path = folder + file;
    if (IsPathReferenced(valueName, path)) continue;
    DeleteFileW(path.c_str());
    // A source's companion library shares its base name: cutting the 3 characters ".ds" and adding
    // ".dll" turns "a.ds" into "a.dll".
    DeleteFileW((path.substr(0, path.size() - 3) + L".dll").c_str());
  }
}

// The model's short name from the executable's name: "lmn45halsvc_0000_0.exe" gives "LMN45".
std::wstring ModelNameOf(const std::wstring& modulePath) {
  // Without a backslash, npos + 1 wraps to 0 and the whole text is taken as the file name.
  std::wstring file = modulePath.substr(modulePath.find_last_of(L'\\') + 1);
  file = file.substr(0, file.find(L'.'));
  const size_t tail = file.find(L'_');
  if (tail != std::wstring::npos) file = file.substr(0, tail);
  const std::wstring suffix = L"halsvc";
  if (file.size() >= suffix.size() && LowerCase(file.substr(file.size() - suffix.size())) == suffix)
    file.resize(file.size() - suffix.size());
  for (wchar_t& c : file) c = static_cast<wchar_t>(std::towupper(c));
  return file;
}

}  // namespace

bool IsPathReferenced(const wchar_t* valueName, const std::wstring& path) {
  const std::wstring wanted = LowerCase(path);
  bool referenced = false;
  // Each key that has the value sets referenced anew, so the lambda returns it to let the walk end
  // at a match, before a later key can overwrite it.
  platform::pnp::ForEachImageClassSubkey([&](HKEY classKey, const wchar_t* name) {
    std::wstring value;
    // REG_EXPAND_SZ text is compared expanded, as the file system sees it.
    if (ReadRegistryText(classKey, name, valueName, RRF_RT_REG_SZ, kPathValueChars, &value))
      referenced = LowerCase(value) == wanted;
    return referenced;
  });
  return referenced;
}

bool ArrivalStartsCleanUp(const std::wstring& interfaceName, const std::wstring& symbolicName,
                          const std::wstring& modulePath) {
  if (interfaceName.find(L"ROOT") != std::wstring::npos || interfaceName.find(L"root") != std::wstring::npos) {
    std::wstring imagingId;
    ReadRegistryText(HKEY_LOCAL_MACHINE, (L"Software\\Kestrelon\\" + ModelNameOf(modulePath)).c_str(),
                     L"ImagingDeviceID", RRF_RT_REG_SZ | RRF_NOEXPAND, kPathValueChars, &imagingId);
    // Interface names carry "#" where device ids have a backslash, so "ROOT#IMAGE#0000" becomes
    // "ROOT\IMAGE\0000" before the search for the id.
    std::wstring name = interfaceName;
    for (wchar_t& c : name)
      if (c == L'#') c = L'\\';
    if (!imagingId.empty() && name.find(imagingId) != std::wstring::npos) return true;
    // Otherwise the vendor and product comparison decides, and such a name carries neither
    // pair: both stay 0 and compare equal, so the clean-up runs as well.
    return true;
  }
  DWORD ownVendor = 0, ownProduct = 0, vendor = 0, product = 0;
  VendorProductOf(symbolicName, &ownVendor, &ownProduct);
  // Without ids of its own the service cannot recognise its model. Zeros must not go on to the
  // comparison, where they would equal those of another name without ids.
  if (ownVendor == 0 || ownProduct == 0) return false;
  VendorProductOf(interfaceName, &vendor, &product);
  return ownVendor == vendor && ownProduct == product;
}

void CleanUpStaleCopies(CLogClient& log, const std::wstring& dir) {
  // An empty name would make the folders and patterns below cover more than this model's files.
  if (dir.empty()) return;
  CleanUpServiceCopies(log, dir);
  const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
  CleanUpTwainSources(windows + L"\\twain_32\\" + dir + L"\\", dir, L"TWAIN_DS_PATH");
  CleanUpTwainSources(windows + L"\\twain_64\\" + dir + L"\\", dir, L"TWAIN_64_PATH");
}

// Takes the text between the last two backslashes: in "C:\A\LMN45\x.exe" they stand at 4 and 10,
// so 5 characters from 5 give "LMN45". "C:\x.exe" has only one and gives an empty name, which
// stops the clean-up.
std::wstring ExecutableFolderName(const std::wstring& modulePath) {
  const size_t file = modulePath.find_last_of(L'\\');
  // With file at 0, file - 1 would wrap and the second search would start from the end of the
  // path.
  if (file == std::wstring::npos || file == 0) return L"";
  const size_t folder = modulePath.find_last_of(L'\\', file - 1);
  return folder == std::wstring::npos ? L"" : modulePath.substr(folder + 1, file - folder - 1);
}

void CZELHALScannerBase::DeviceEvent(DWORD eventType, const std::wstring& interfaceName) {
  if (eventType != DBT_DEVICEARRIVAL) return;
  if (!ArrivalStartsCleanUp(interfaceName, m_strSymbolicName, m_strModulePath)) return;
  CleanUpStaleCopies(*this, ExecutableFolderName(m_strModulePath));
}

}  // namespace lmn45::halsvc
