/*
 * Builds the console user's profile text from the registry and sends it to the device when needed.
 * UpdateLcdProfiles runs the sequence: it tests the update event, takes a snapshot of the cache,
 * builds the text and calls the driver, and the snapshot's generation goes back with the store.
 * The cache lock covers single accesses and is not held during registry or driver calls, so a
 * clear can happen in between.
 */
#include "halsvc/LcdProfiles.h"

#include <mutex>

#include "common/utils/WinUtils.h"
#include "halsvc/NamedEvents.h"
#include "halsvc/RegistryText.h"
#include "halsvc/ServiceUtilities.h"
#include "halsvc/ZELHALScannerBase.h"
#include "interfaces/IKesSessionLauncher.h"
#include "lld/driver/DriverCodes.h"
#include "platform/process/Toolhelp.h"

namespace lmn45::halsvc {
namespace {

std::mutex g_lcdTextLock;
CachedLcdText g_lcdText;

constexpr DWORD kRegistryNameChars = 256;
constexpr DWORD kRegistryTextChars = 4096;

std::wstring Cut(const std::wstring& text) { return text.substr(0, kLcdTextMaxChars); }

// A text value (REG_SZ or REG_EXPAND_SZ) of key\subKey, false when it does not read as one.
bool ReadText(HKEY key, const wchar_t* subKey, const wchar_t* name, std::wstring* text) {
  return ReadRegistryText(key, subKey, name, RRF_RT_REG_SZ, kRegistryTextChars, text);
}

}  // namespace

CachedLcdText CachedLcdProfileText() {
  std::lock_guard<std::mutex> guard(g_lcdTextLock);
  return g_lcdText;
}

bool SetCachedLcdProfileText(const std::wstring& text, uint64_t generation) {
  std::lock_guard<std::mutex> guard(g_lcdTextLock);
  // If a send began at generation 5 and a clear made it 6, the store is refused. The cache stays
  // empty, and the next UpdateLcdProfiles sends the profiles again.
  if (generation != g_lcdText.generation) return false;
  g_lcdText.text = text;
  return true;
}

void ClearLcdProfileText() {
  std::lock_guard<std::mutex> guard(g_lcdTextLock);
  g_lcdText.text.clear();
  // Counts up even when the text is already empty, because a send may be under way that has yet to
  // store its text.
  ++g_lcdText.generation;
}

WORD LcdLanguageOf(WORD langId) {
  if ((langId & 0xFF) != 4) return langId;
  return langId == 0x0804 || langId == 0x1004 ? 2052 : 1028;
}

bool IsShellRunning() {
  std::wstring shell;
  // An unreadable Shell value counts as running, whereas a failed process snapshot below counts as
  // not running.
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", L"Shell",
                        RRF_RT_REG_SZ, kRegistryTextChars, &shell))
    return true;
  shell = ToUpperString(shell);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof(entry);
  bool running = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !running; more = Process32NextW(snapshot, &entry))
    running = ToUpperString(entry.szExeFile) == shell;
  CloseHandle(snapshot);
  return running;
}

std::wstring GetConsoleUserSid() {
  std::wstring sid;
  ReadRegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\ZEL", L"CurrentUserSID",
                   RRF_RT_REG_SZ | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY, kRegistryTextChars, &sid);
  // The registry value wins; the launcher is asked only when that value is empty and the shell
  // runs.
  if (!sid.empty() || !IsShellRunning()) return sid;
  IUnknown* launcher = nullptr;
  if (FAILED(CreateInConsoleSession(CLSID_KesSessionLauncher, IID_IKesSessionLauncher,
                                    reinterpret_cast<void**>(&launcher))))
    return sid;
  IKesSessionValues* values = nullptr;
  if (SUCCEEDED(launcher->QueryInterface(IID_IKesSessionValues, reinterpret_cast<void**>(&values)))) {
    BSTR name = SysAllocString(L"UserSID");
    BSTR value = nullptr;
    // The length comes from the BSTR itself. Both strings are freed here, and SysFreeString
    // accepts the null that a failed call leaves.
    if (SUCCEEDED(values->raw_GetValue(name, &value)) && value) sid.assign(value, SysStringLen(value));
    SysFreeString(value);
    SysFreeString(name);
    values->Release();
  }
  launcher->Release();
  return sid;
}

std::wstring BuildLcdProfileText(const std::wstring& friendlyName, WORD* langId) {
  std::wstring text = L"\t\t";
  *langId = 0;
  const std::wstring sid = GetConsoleUserSid();
  // Without a user the result is the bare "\t\t" with language 0, which still counts as a text to
  // send.
  if (sid.empty()) return text;
  std::wstring locale;
  // For example, "00000407" gives 0x0407, which is 1031.
  if (ReadText(HKEY_USERS, (sid + L"\\Control Panel\\International").c_str(), L"Locale", &locale))
    *langId = static_cast<WORD>(std::wcstoul(locale.c_str(), nullptr, 16));
  const std::wstring app = sid + L"\\Software\\Kestrelon\\Clickwell 4.0\\" + friendlyName;
  HKEY events = nullptr;
  if (RegOpenKeyExW(HKEY_USERS, (app + L"\\EventProfiles").c_str(), 0, KEY_READ, &events) != ERROR_SUCCESS)
    return text;
  for (DWORD index = 0; index < kLcdProfileSubkeys; ++index) {
    wchar_t subkey[kRegistryNameChars] = {};
    // RegEnumKeyExW overwrites length with the size of the name it returned, so it is set anew for
    // each subkey.
    DWORD length = kRegistryNameChars;
    if (RegEnumKeyExW(events, index, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::wstring name;
    if (!ReadText(events, subkey, L"Name", &name)) continue;
    std::wstring scanName = L":Ready";
    std::wstring config;
    if (ReadText(events, subkey, L"ScanConfig", &config)) {
      std::wstring named;
      // A ScanConfig whose profile has no readable Name keeps ":Ready".
      if (ReadText(HKEY_USERS, (app + L"\\ScanProfiles\\" + config).c_str(), L"Name", &named)) scanName = named;
    }
    // A name "Mail" with the profile "Color" adds "Mail\tColor\t\t".
    text += Cut(name) + L"\t" + Cut(scanName) + L"\t\t";
  }
  RegCloseKey(events);
  return text;
}

// changed is both input and output: true forces a send, and it goes back to false only once the
// driver accepts the text. After a failed send it keeps its value, so a pending change is tried
// again on the next call.
void CZELHALScanner::UpdateLcdProfiles(bool& changed) {
  // The test may reset the event, so its result is kept in changed; otherwise a failed send would
  // lose the signal.
  if (IsNamedEventSignalled(LcdProfilesUpdateEventName(m_strFriendlyName))) changed = true;
  // Taken before the text is built, so that a clear during the build or the send shows up as a
  // different generation.
  const CachedLcdText cached = CachedLcdProfileText();
  if (!changed && !cached.text.empty()) return;
  WORD langId = 0;
  const std::wstring text = BuildLcdProfileText(m_strFriendlyName, &langId);
  if (!changed && text == cached.text) return;
  // The lock is held just to copy the device handle; the driver calls run outside it.
  EnterCriticalSection(&m_csScanner);
  void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_hDevice));
  LeaveCriticalSection(&m_csScanner);
  // The language goes out before the strings and its result is ignored. With 0 no language is
  // sent.
  if (langId != 0) {
    DWORD language = LcdLanguageOf(langId);
    CallDriver(handle, ZELLLD_CC_SET_LCD_LANGUAGE, nullptr, reinterpret_cast<BYTE*>(&language), sizeof(language),
               nullptr, nullptr, nullptr);
  }
  DWORD mode = kLcdStoreProfiles;
  if (CallDriver(handle, ZELLLD_CC_SEND_LCD_STRINGS, text.c_str(), reinterpret_cast<BYTE*>(&mode), sizeof(mode),
                 nullptr, nullptr, nullptr)) {
    SetCachedLcdProfileText(text, cached.generation);
    changed = false;
  }
}

}  // namespace lmn45::halsvc
