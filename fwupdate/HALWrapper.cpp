/*
 * Finds a scanner's device key by its symbolic name, creates the in-process HAL named there, has
 * it open the scanner through its HAL service, and then reads the firmware versions or has the
 * default firmware written. Initialize comes first, as Control, Lock and Unlock do nothing without
 * m_pHAL. GetFWVersion must run before CheckSpecialCases, which judges the name and version
 * numbers stored by it. COM errors are caught in the three calling helpers and become HRESULTs or
 * log entries. UnInitialize, which the destructor also runs, closes and releases the HAL.
 */
#include "fwupdate/HALWrapper.h"

#include <cwchar>

#include "common/trace/FuncTrace.h"
#include "common/utils/WinUtils.h"
#include "common/xml/XmlStore.h"
#include "interfaces/ZelControlCodes.h"
#include "interfaces/ZelResults.h"
#include "platform/base/Guid.h"
#include "platform/base/WideFormat.h"
#include "platform/clock/Clock.h"
#include "platform/com/Com.h"
#include "platform/fs/ShellFolders.h"
#include "platform/module/Module.h"
#include "platform/pnp/ImageClassKey.h"
#include "platform/registry/Registry.h"
#include "platform/thread/Thread.h"
#include "platform/version/Version.h"

namespace {

constexpr DWORD kMaxValueBytes = 1024;
constexpr DWORD kLockTimeout = 5000;
// The pause follows every failed call, the last included, so a service that keeps failing holds
// Initialize for 11 pauses of 1000 ms, about 11 seconds, besides the calls themselves.
constexpr int kBindCalls = 11;
constexpr DWORD kBindPause = 1000;

// A string value of at most 1024 bytes; false when it is missing or not a string.
bool ReadStringValue(HKEY key, const wchar_t* name, std::wstring& out) {
  // One element more than the limit, so the terminator still fits when the value fills all 1024
  // bytes.
  wchar_t data[kMaxValueBytes / sizeof(wchar_t) + 1] = {};
  DWORD type = 0, size = kMaxValueBytes;
  // A longer value makes the query fail, so it counts as missing rather than being cut.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // The registry does not promise a terminated string, so one is set after the bytes received.
  data[size / sizeof(wchar_t)] = L'\0';
  out = data;
  return true;
}

// The low 32 bits of a pointer, as the traces print it.
DWORD Address32(const void* p) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(p)); }

}  // namespace

CHALWrapper::CHALWrapper() : CLogClient(LOGNAME_HAL_WRAPPER) {}

CHALWrapper::~CHALWrapper() { UnInitialize(); }

void CHALWrapper::LogComError(const _com_error& error) {
  LOG_ERROR(L"SendHALControl Exception caught. Error = 0x%08X, Description: %s", static_cast<DWORD>(error.Error()),
            error.ErrorMessage());
}

// Returns E_NOINTERFACE while no HAL is held. Not every code other than S_OK is a failure code: a
// busy device answers with a positive one, so callers compare with S_OK instead of using
// SUCCEEDED.
HRESULT CHALWrapper::Control(LONG code, BSTR xmlIn, BSTR* xmlOut) {
  if (!m_pHAL) return E_NOINTERFACE;
  VARIANT bufIn, bufOut;
  VariantInit(&bufIn);
  VariantInit(&bufOut);
  HRESULT hr = S_OK;
  try {
    hr = lmn45::com::CheckResult(m_pHAL->raw_Control(code, xmlIn, xmlOut, &bufIn, &bufOut));
  } catch (const _com_error& error) {
    LogComError(error);
    hr = error.Error();
  }
  // Reached after an exception too, since the catch above does not leave the method.
  VariantClear(&bufIn);
  VariantClear(&bufOut);
  return hr;
}

// Takes the scanner for this process, identified by its process id; S_OK alone means that the lock
// is held.
HRESULT CHALWrapper::Lock() {
  if (!m_pHAL) return E_NOINTERFACE;
  LONG status = 0;
  try {
    return lmn45::com::CheckResult(
        m_pHAL->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, kLockTimeout));
  } catch (const _com_error& error) {
    LogComError(error);
    return error.Error();
  }
}

// Failures are only logged, so the clean-up in UpdateFW and UnInitialize goes on regardless.
void CHALWrapper::Unlock() {
  if (!m_pHAL) return;
  LONG status = 0;
  try {
    lmn45::com::CheckResult(m_pHAL->raw_UnlockScanner(&status));
  } catch (const _com_error& error) {
    LogComError(error);
  }
}

// True means that a key with the symbolic name was found, not that its values were complete; the
// caller has to test both class ids for being empty. The names gathered in seen serve its error
// text.
bool CHALWrapper::ReadDeviceKey(const std::wstring& symbolicName, std::wstring& halClsid, std::wstring& inprocClsid,
                                std::vector<std::wstring>& seen) {
  bool found = false;
  lmn45::platform::pnp::ForEachImageClassSubkey([&](HKEY classKey, const wchar_t* name) {
    HKEY deviceKey = nullptr;
    if (RegOpenKeyExW(classKey, name, 0, KEY_READ, &deviceKey) != ERROR_SUCCESS) return true;
    std::wstring value;
    const bool named = ReadStringValue(deviceKey, L"SymbolicName", value);
    if (named) seen.push_back(value);
    if (named && value == symbolicName) {
      found = true;
      std::wstring model, configUi;
      // The reads stop at the first missing value, so without HAL_CLSID the other values, the
      // friendly name and the picture module's path are not read either.
      if (ReadStringValue(deviceKey, L"HAL_CLSID", halClsid) && ReadStringValue(deviceKey, L"INPROC_CLSID", inprocClsid) &&
          ReadStringValue(deviceKey, L"HAL_MODEL", model) &&
          ReadStringValue(deviceKey, L"FriendlyName", m_strFriendlyName)) {
        m_strFriendlyNameShort = FriendlyNameWithoutSuffix(m_strFriendlyName);
        if (ReadStringValue(deviceKey, L"CONFIG_UI", configUi)) {
          if (configUi.find(L'\\') != std::wstring::npos) {
            m_strConfigUIPath = configUi;
          } else {
            wchar_t programFiles[MAX_PATH] = {};
            if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles))) {
              std::wstring folder = programFiles;
              // Added only when missing, so a folder that already ends in a backslash does not get
              // two.
              if (folder.empty() || folder.back() != L'\\') folder += L'\\';
              m_strConfigUIPath = folder + L"Kestrelon\\" + model + L"\\" + configUi;
            }
          }
        }
      }
    }
    RegCloseKey(deviceKey);
    return found;
  });
  return found;
}

// On false, m_strInitializeFailure holds a text that tells the user why, and no HAL is kept from a
// failed creation or open.
bool CHALWrapper::Initialize(const std::wstring& symbolicName) {
  bool result = false;
  FUNC_TRACE(L"Initialize");
  FUNC_TRACE_RESULT(SetReturnBool, result, L"SymbolicName: '%s'", symbolicName.c_str());
  m_strSymbolicName = symbolicName;
  m_strInitializeFailure.clear();
  wchar_t ownPath[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameW(nullptr, ownPath, MAX_PATH + 1);
  // A path that does not fit makes GetModuleFileNameW return the whole buffer size, MAX_PATH + 1.
  // The cut path is then dropped and an empty one passed on, as it is for a return of 0.
  m_strOwnFileVersion = GetFileVersion(std::wstring(ownPath, length <= MAX_PATH ? length : 0));

  LOG_INFO(L"Start digging in registry");
  std::wstring halClsid, inprocClsid;
  std::vector<std::wstring> seen;
  bool found = ReadDeviceKey(symbolicName, halClsid, inprocClsid, seen);
  LOG_INFO(L"Finish digging in registry");
  if (halClsid.empty() || inprocClsid.empty()) {
    LOG_ERROR(L"Cannot find the scanner in registry");
    // Tells a key that exists but lacks class ids from a symbolic name that no key has.
    if (found) {
      m_strInitializeFailure = L"the scanner's device key names no HAL classes (HAL_CLSID and INPROC_CLSID)";
    } else {
      m_strInitializeFailure = L"no scanner's device key has the symbolic name '" + symbolicName + L"' (";
      // Scanners A and B are listed as 'A', 'B': each later name closes the quote before it, and
      // the last quote is closed after the loop.
      for (size_t i = 0; i < seen.size(); ++i)
        m_strInitializeFailure += (i == 0 ? L"the installed scanners': '" : L"', '") + seen[i];
      m_strInitializeFailure += seen.empty() ? L"no scanner is installed)" : L"')";
    }
    return result;
  }

  LOG_INFO(L"strINPROC_CLSID = %s, strHAL_CLSID = %s", inprocClsid.c_str(), halClsid.c_str());
  CLSID inproc{};
  HRESULT created = CLSIDFromString(inprocClsid.c_str(), &inproc);
  // A class id that cannot be parsed skips the creation and ends in the same error branch, with
  // its own code.
  if (SUCCEEDED(created))
    created = CoCreateInstance(inproc, nullptr, CLSCTX_ALL, IID_IZELHAL, reinterpret_cast<void**>(&m_pHAL));
  if (FAILED(created)) {
    m_pHAL = nullptr;
    LOG_ERROR(L"CoCreateInstance failed");
    if (created == REGDB_E_CLASSNOTREG) {
      m_strInitializeFailure = L"the in-process HAL " + inprocClsid + L" is not registered for 32-bit processes";
    } else if (created == HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)) {
      // The registered module is not a file of this program's width: a root that holds the
      // 32-bit tree's x86 copy, for a program built in the 64-bit tree (or the other way).
      const int bits = static_cast<int>(sizeof(void*) * 8);
      m_strInitializeFailure = lmn45::platform::WinFormatString(
          lmn45::platform::FormatLocale::C,
          L"the in-process HAL %s could not be created (0x%08X): its module does not load into this %d-bit "
          L"program (a module of the other bitness); run the updater in a root staged from the %d-bit tree alone",
          inprocClsid.c_str(), static_cast<DWORD>(created), bits, bits);
    } else {
      m_strInitializeFailure = lmn45::platform::WinFormatString(lmn45::platform::FormatLocale::C,
                                                                L"the in-process HAL %s could not be created (0x%08X)",
                                                                inprocClsid.c_str(), static_cast<DWORD>(created));
    }
    return result;
  }

  CComBSTR binding((L"<HAL_CLSID>\r\n\t" + halClsid + L"\r\n</HAL_CLSID>").c_str());
  CComBSTR answer;
  HRESULT hr = E_FAIL;
  for (int call = 0; call < kBindCalls; ++call) {
    // The call writes a new string through &answer, so the one from the previous round has to be
    // freed first.
    answer.Empty();
    hr = Control(ZELHAL_CC_OPEN, binding, &answer);
    // Only S_OK ends the loop early. Busy is not a failure code, so it goes round again without
    // the pause.
    if (hr == S_OK) break;
    // A busy device (170) is asked again at once; a failing service gets a pause first.
    if (FAILED(hr)) Sleep(kBindPause);
  }
  if (hr != S_OK) {
    LOG_ERROR(L"SendHALControl failed. Error = 0x%08X", static_cast<DWORD>(hr));
    if (answer.Length() != 0) LOG_ERROR(L"SendHALControl failed. %s", answer.m_str);
    // Released here without a close request, as the open did not succeed; the null pointer keeps
    // UnInitialize from sending one later.
    m_pHAL->Release();
    m_pHAL = nullptr;
    // A service that runs but cannot open its scanner fails the open: the scanner is unplugged
    // (or switched off).
    m_strInitializeFailure = lmn45::platform::WinFormatString(
        lmn45::platform::FormatLocale::C,
        hr == ZELHAL_RESULT_BUSY ? L"the HAL service %s did not open the scanner: it is in use (%u)"
        : hr == E_FAIL ? L"the scanner is not attached: its HAL service %s cannot open it (0x%08X); plug it in (a "
                         L"simulated one: lmn45simctl replug) and start the updater again"
                       : L"the HAL service %s did not open the scanner (0x%08X)",
        halClsid.c_str(), static_cast<DWORD>(hr));
    return result;
  }
  m_strInitializeFailure.clear();
  result = true;
  return result;
}

// Compares the scanner's firmware version with the default one, both taken from the XML answer to
// one request. False means that there was no usable answer; a missing version element alone does
// not make it fail.
bool CHALWrapper::GetFWVersion() {
  bool result = false;
  FUNC_TRACE(L"GetFWVersion");
  FUNC_TRACE_RESULT(SetReturnBool, result);
  // Cleared first, so an answer without the default version is parsed as 0.0 and not as an earlier
  // value.
  m_strBinVersionText.clear();
  CComBSTR answer;
  HRESULT hr = Control(ZELHAL_CC_GET_SUPPORTED, nullptr, &answer);
  MSXML6StoreSTL document;
  bool parsed = hr == S_OK && answer.Length() != 0 && document.ParseXML(answer.m_str) && document.SeekRootNode();
  if (!parsed) {
    LOG_ERROR(L" FuncControl(ccGetFirmwareVersion) FAILED.");
    if (answer.Length() != 0) LOG_ERROR(L" Result:%s.", answer.m_str);
    return result;
  }
  document.GetAttribute(L"Name", m_strName);
  std::wstring text;
  if (document.GetString(L"/.//HardwareSettings/DefaultFirmwareVersion", text)) m_strBinVersionText = text;
  if (document.GetString(L"/.//HardwareSettings/FirmwareVersion", text)) {
    m_strFWVersionRead = text;
    m_strFWVersionParsed = text;
  }
  m_nFirmwareUpdateTime = document.GetInt(L"/.//HardwareSettings/FirmwareUpdateTime", 0);

  // An 'a' can stand where the dot is expected: "1a12" becomes "1.12", hence major 1 and minor 12.
  // m_strFWVersionRead keeps the text as it was read.
  size_t a = m_strFWVersionParsed.find(L'a');
  if (a != std::wstring::npos) m_strFWVersionParsed[a] = L'.';
  ParseVersionString(m_strFWVersionParsed, m_strFWVersionMajor, m_strFWVersionMinor);
  LOG_INFO(L"m_strFWVersion = %d.%d", m_strFWVersionMajor, m_strFWVersionMinor);
  ParseVersionString(m_strBinVersionText, m_strBinVersionMajor, m_strBinVersionMinor);
  LOG_INFO(L"m_strBinVersion = %d.%d", m_strBinVersionMajor, m_strBinVersionMinor);

  // The major numbers decide, and the minor ones only when those are equal. Minors compare as
  // integers: scanner 1.9 against default 1.10 gives -1, an upgrade. Equal versions set neither
  // flag.
  int order = m_strFWVersionMajor != m_strBinVersionMajor
                  ? (m_strFWVersionMajor < m_strBinVersionMajor ? -1 : 1)
                  : (m_strFWVersionMinor == m_strBinVersionMinor ? 0 : (m_strFWVersionMinor < m_strBinVersionMinor ? -1 : 1));
  m_bUpgrade = order < 0;
  m_bDowngrade = order > 0;
  LOG_INFO(L"m_bDowngrade = %d, m_bUpgrade = %d", m_bDowngrade ? 1 : 0, m_bUpgrade ? 1 : 0);
  result = true;
  return result;
}

// Splits at the first dot, and _wtoi stops at the first character that is no digit: "1.2.3" gives
// 1 and 2. Without a dot the minor number is 0, and an empty text gives 0 and 0.
void CHALWrapper::ParseVersionString(const std::wstring& text, int& major, int& minor) {
  FUNC_TRACE(L"ParseVersionString");
  if (CFuncTrace* trace = _funcTrace.Get())
    trace->Trace(L"%s 0x%08X 0x%08X", text.c_str(), Address32(&major), Address32(&minor));
  size_t dot = text.find(L'.');
  if (dot == std::wstring::npos) {
    major = _wtoi(text.c_str());
    minor = 0;
    return;
  }
  major = _wtoi(text.substr(0, dot).c_str());
  minor = _wtoi(text.substr(dot + 1).c_str());
}

bool CHALWrapper::CheckSpecialCases() {
  bool result = true;
  FUNC_TRACE(L"CheckSpecialCases");
  FUNC_TRACE_RESULT(SetReturnBool, result);
  // Models with neither name are always allowed, whatever their versions.
  if (m_strName.find(L"Tarvo Folivane 7104") == std::wstring::npos &&
      m_strName.find(L"Tarvo Folivane 7106") == std::wstring::npos)
    return result;
  const int s1 = m_strFWVersionMajor, s2 = m_strFWVersionMinor, d1 = m_strBinVersionMajor, d2 = m_strBinVersionMinor;
  // Within major version 1 the step between minor 2 and minor 3 may not be crossed: 1.2 to 1.3
  // fails by the first half and 1.4 to 1.1 by the second, while 1.3 to 1.5 passes both.
  if ((s1 == 1 && s2 <= 2 && d1 >= 1 && d2 >= 3) || (s1 >= 1 && s2 > 2 && d1 == 1 && d2 <= 2)) {
    LOG_INFO(L"FW update for 71xx not allowed. Scanner FW = %s, Driver FW = %s", m_strFWVersionParsed.c_str(),
             m_strBinVersionText.c_str());
    result = false;
  }
  return result;
}

// Returns 0 when the firmware was written, -5 when the scanner could not be locked and -6 when the
// write failed; the last two also set m_strErrorText.
int CHALWrapper::UpdateFW() {
  int result = 0;
  FUNC_TRACE(L"UpdateFW");
  FUNC_TRACE_RESULT(SetReturnInt, result);
  // Returns without Unlock, because no lock was obtained.
  if (Lock() != S_OK) {
    LOG_ERROR(L" FuncControl(ccLock) FAILED.");
    m_strErrorText = L"Scanner in use";
    result = -5;
    return result;
  }
  CComBSTR answer;
  if (Control(ZELHAL_CC_WRITE_DEFAULT_FIRMWARE, nullptr, &answer) != S_OK) {
    LOG_ERROR(L" FuncControl(ccWriteFirmware) FAILED.");
    LOG_ERROR(L" Result:%s.", answer.m_str ? answer.m_str : L"");
    // The HAL's own answer becomes the error text, which is empty when it gave none.
    m_strErrorText = answer.m_str ? answer.m_str : L"";
    result = -6;
  }
  answer.Empty();
  // Runs after a failed write as well, so the scanner does not stay locked.
  Unlock();
  return result;
}

// Unlock and close both need the interface, so the release comes last. With the pointer null a
// second call does nothing, which lets the destructor follow an explicit call.
void CHALWrapper::UnInitialize() {
  FUNC_TRACE(L"UnInitialize");
  if (!m_pHAL) return;
  Unlock();
  CComBSTR answer;
  // The result is not looked at, since the interface is released either way.
  Control(ZELHAL_CC_CLOSE, nullptr, &answer);
  m_pHAL->Release();
  m_pHAL = nullptr;
}

std::wstring CHALWrapper::GetFileVersion(const std::wstring& path) {
  return ReadFileVersionText(path, {GetFileVersionInfoSizeW, GetFileVersionInfoW, VerQueryValueW});
}
