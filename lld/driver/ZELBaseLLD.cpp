/*
 * Holds what a scanner object needs before any model-specific work: values from the device's
 * registry key, version texts, and the named semaphore and event shared between processes. The
 * constructor fills the texts once, and later calls read them from the members. The semaphore is
 * opened on demand, reserved for a session, released and then closed, in that order. The control
 * codes handled here return the firmware version and the background kept by the scan path; a
 * derived class handles its own codes first and passes the rest down.
 */
#include "lld/driver/ZELBaseLLD.h"

#include <cstring>
#include <vector>

#include "common/trace/FuncTrace.h"
#include "common/utils/WinUtils.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/ModuleLog.h"
#include "lld/driver/ModuleResources.h"
#include "lld/driver/NamedObjectNames.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/module/Module.h"
#include "platform/pnp/ImageClassKey.h"
#include "platform/registry/Registry.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/Sync.h"
#include "platform/version/Version.h"

namespace {

// Returns the text up to its first zero, or an empty string when the value is missing, is not a
// string or exceeds maxBytes. The registry's size counts a stored terminator: "AB" takes 6 bytes,
// gives 3 characters and is cut to 2. REG_EXPAND_SZ text comes back with its variables unexpanded.
std::wstring ReadStringValue(HKEY key, const wchar_t* name, DWORD maxBytes) {
  std::vector<BYTE> buffer(maxBytes + sizeof(wchar_t), 0);
  DWORD type = 0;
  DWORD size = maxBytes;
  if (RegQueryValueExW(key, name, nullptr, &type, buffer.data(), &size) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  std::wstring text(reinterpret_cast<const wchar_t*>(buffer.data()), size / sizeof(wchar_t));
  const size_t zero = text.find(L'\0');
  if (zero != std::wstring::npos) text.resize(zero);
  return text;
}

std::wstring OwnModulePath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(DriverModuleHandle(), path, MAX_PATH);
  // A truncated path returns MAX_PATH and a failure returns 0; both give an empty path, which
  // FileVersionText turns into its placeholder.
  return std::wstring(path, n < MAX_PATH ? n : 0);
}

}  // namespace

std::wstring FileVersionText(const std::wstring& strWindowsPath) {
  const std::wstring unreadable = L"X, X, X, X";
  if (strWindowsPath.empty()) return unreadable;
  const std::wstring version =
      ReadFileVersionText(strWindowsPath, {GetFileVersionInfoSizeW, GetFileVersionInfoW, VerQueryValueW});
  return version.empty() ? unreadable : version;
}

CZELBaseLLD::CZELBaseLLD(const std::wstring& strDevicePath) : CLogClient(L"ZEL Base LLD") {
  m_strDevicePath = strDevicePath;
  m_strFriendlyName = GetDriverKeyValue(L"FriendlyName", strDevicePath);
  m_strHalModel = GetDriverKeyValue(L"HAL_MODEL", strDevicePath);
  // A 64-bit process reads the 64-bit data source's path.
  std::wstring twainPath = GetDriverKeyValue(L"TWAIN_64_PATH", strDevicePath);
  // The older value is the fallback when the 64-bit path is missing or empty.
  if (twainPath.empty()) twainPath = GetDriverKeyValue(L"TWAIN_DS_PATH", strDevicePath);
  m_strTwainDsVersion = FileVersionText(twainPath);
  m_strDriverVersion = FileVersionText(OwnModulePath());
}

// Frees what this class owns; the button event is closed by the derived destructor, which runs
// earlier. Closing the semaphore handle does not give back a reservation.
CZELBaseLLD::~CZELBaseLLD() {
  delete[] m_pbyBackground;
  m_pbyBackground = nullptr;
  SysFreeString(m_bstrLastMetaData);
  m_bstrLastMetaData = nullptr;
  CloseDeviceSemaphore();
  if (m_hWakeupTransaction != nullptr) {
    CloseHandle(m_hWakeupTransaction);
    m_hWakeupTransaction = nullptr;
  }
}

std::wstring CZELBaseLLD::GetDriverKeyValue(const std::wstring& strValueName, const std::wstring& strDevicePath) {
  std::wstring result;
  lmn45::platform::pnp::ForEachImageClassSubkey([&](HKEY classKey, const wchar_t* name) {
    HKEY deviceKey = nullptr;
    if (RegOpenKeyExW(classKey, name, 0, KEY_READ, &deviceKey) != ERROR_SUCCESS) return true;
    // The comparison is exact, including case. The limits are in bytes: 1024 allows 512 characters
    // for the link name, 4096 allows 2048 for the value.
    const bool match = ReadStringValue(deviceKey, L"SymbolicName", 1024) == strDevicePath;
    if (match) result = ReadStringValue(deviceKey, strValueName.c_str(), 4096);
    RegCloseKey(deviceKey);
    return match;
  });
  return result;
}

DWORD CZELBaseLLD::DoControlCode(DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut, BYTE* pIn,
                                 size_t stSizeIn, BYTE* pOut, size_t* pstActualSizeOut) {
  switch (dwControlCode) {
    case ZELLLD_CC_GET_FIRMWARE_VERSION:
      return GetFirmwareVersion(pstrOut);
    case ZELLLD_CC_GET_BACKGROUND_DATA:
      return GetBackgroundData(pOut, pstActualSizeOut, pstrOut);
    default:
      return LLD_ERR_NOT_IMPLEMENTED;
  }
}

DWORD CZELBaseLLD::Read(BYTE*, size_t*, BSTR*, DWORD*) { return LLD_ERR_NOT_IMPLEMENTED; }

bool CZELBaseLLD::AlwaysTrue() { return true; }

// The leading :: selects the free function; without it the name would find this two-argument
// member and the call would not compile.
bool CZELBaseLLD::GetXMLfromResources(BSTR* out, UINT id) { return ::GetXMLfromResources(DriverModuleHandle(), out, id); }

// Empty hook for derived classes that need to adjust the store.
void CZELBaseLLD::SupportedSettingsApplied(MSXML6StoreBSTR*) {}

bool CZELBaseLLD::GetUseNewProtocol() { return m_bUseNewProtocol; }

// Returns the stored text without asking the device. The caller owns the BSTR and frees it with
// SysFreeString.
DWORD CZELBaseLLD::GetFirmwareVersion(BSTR* pstrOut) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"GetFirmwareVersion");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pstrOut = 0x%X", TraceAddress(pstrOut));
  FUNC_TRACE_PARAMS(L"*pstrOut = \r\n%s", pstrOut, TPT_WSTR);
  // Assigning before returning lets the trace, which is tied to dwResult, log the failure code.
  if (pstrOut == nullptr) return dwResult = LLD_ERR_INVALID_PARAMETER;
  *pstrOut = SysAllocString(m_strFirmwareVersion.c_str());
  return dwResult;
}

DWORD CZELBaseLLD::GetBackgroundData(BYTE* pOut, size_t* pstActualSizeOut, BSTR* pstrOut) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"GetBackgroundData");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pOut = 0x%X, *pstOutBuffSize = %d", TraceAddress(pOut),
                    pstActualSizeOut != nullptr ? static_cast<int>(*pstActualSizeOut) : 0);
  // The lambda funnels its early returns into dwResult, so the trace sees the final code on each
  // path.
  dwResult = [&]() -> DWORD {
    if (pOut == nullptr || pstActualSizeOut == nullptr) return LLD_ERR_INVALID_PARAMETER;
    if (m_pbyBackground == nullptr || m_dwBackgroundSize == 0 || m_bstrLastMetaData == nullptr) {
      LOG_ERROR(L"GetBackgroundData failed because ");
      return LLD_ERR_WRONG_SEQUENCE;
    }
    // The capacity is saved before the size is overwritten with the full length, so a caller with
    // too small a buffer learns what to allocate. With room for 1000 bytes and a background of
    // 2400, the call fails, copies nothing and reports 2400.
    const size_t capacity = *pstActualSizeOut;
    *pstActualSizeOut = m_dwBackgroundSize;
    if (capacity < m_dwBackgroundSize) {
      LOG_ERROR(L"GetBackgroundData failed because ");
      return LLD_ERR_INVALID_PARAMETER;
    }
    std::memcpy(pOut, m_pbyBackground, m_dwBackgroundSize);
    if (pstrOut != nullptr) *pstrOut = SysAllocString(m_bstrLastMetaData);
    return LLD_ERR_OK;
  }();
  return dwResult;
}

DWORD CZELBaseLLD::OpenDeviceSemaphore(const std::wstring& strPrefix) {
  // An open handle is kept even if a different prefix is passed; close it first to change the
  // name.
  if (m_hDeviceSemaphore != nullptr) return LLD_ERR_OK;
  const std::wstring instance = DevicePathInstancePart(m_strDevicePath);
  const std::wstring name = strPrefix + instance;
  if (!instance.empty()) {
    m_hDeviceSemaphore = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, TRUE, name.c_str());
    // Creation is tried only when the name does not exist. Other failures, such as denied access,
    // fall through to the error below, as does a device path without an instance part.
    if (m_hDeviceSemaphore == nullptr &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
      SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), TRUE};
      // One count of at most one, so a single holder at a time has the device. A semaphore has no
      // owning thread, so the release may come from a different thread than the reservation.
      m_hDeviceSemaphore = CreateSemaphoreW(&sa, 1, 1, name.c_str());
      if (m_hDeviceSemaphore == nullptr) m_hDeviceSemaphore = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, TRUE, name.c_str());
    }
  }
  if (m_hDeviceSemaphore == nullptr) {
    LOG_ERROR(L"OpenScanner failed to create named semaphore - %s", name.c_str());
    return LLD_ERR_OUT_OF_MEMORY;
  }
  return LLD_ERR_OK;
}

// The object prefix must be set beforehand. Success takes the count from 1 to 0 and must be
// matched by ReleaseDeviceSemaphore.
DWORD CZELBaseLLD::ReserveDeviceSemaphore(DWORD dwTimeout) {
  const DWORD opened = OpenDeviceSemaphore(m_strObjectPrefix);
  if (opened != LLD_ERR_OK) return opened;
  const DWORD wait = WaitWithMessagePump(m_hDeviceSemaphore, dwTimeout);
  if (wait == WAIT_OBJECT_0) return LLD_ERR_OK;
  // Read before the handle is closed, since CloseHandle can change the last error. Closing makes
  // the next attempt open the semaphore afresh.
  const DWORD lastError = GetLastError();
  CloseDeviceSemaphore();
  if (wait == WAIT_TIMEOUT) {
    LOG_ERROR(L"OpenScanner failed to reserve the semaphore because is in use");
    return LLD_ERR_IN_USE;
  }
  LOG_ERROR(L"OpenScanner failed to reserve semaphore. GetLastError()=0x%X", lastError);
  return LLD_ERR_OUT_OF_MEMORY;
}

// Call only after a successful reservation: while another process holds the device, an extra
// release would raise the count and admit a second holder. The handle stays open for the next
// reservation.
void CZELBaseLLD::ReleaseDeviceSemaphore() {
  if (m_hDeviceSemaphore != nullptr) ReleaseSemaphore(m_hDeviceSemaphore, 1, nullptr);
}

void CZELBaseLLD::CloseDeviceSemaphore() {
  if (m_hDeviceSemaphore != nullptr) {
    CloseHandle(m_hDeviceSemaphore);
    m_hDeviceSemaphore = nullptr;
  }
}

DWORD CZELBaseLLD::OpenNamedEvent(const std::wstring& strName) {
  if (m_hWakeupTransaction != nullptr) return LLD_ERR_OK;
  // Built from the friendly name, whereas the semaphore's name comes from the device path.
  const std::wstring name = strName + WithoutFirstHash(m_strFriendlyName);
  m_hWakeupTransaction = OpenEventW(EVENT_ALL_ACCESS, TRUE, name.c_str());
  if (m_hWakeupTransaction == nullptr) {
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), TRUE};
    // Auto-reset and initially unsignalled: one SetEvent releases one waiter, and a signal sent
    // before the wait is kept until it is consumed.
    m_hWakeupTransaction = CreateEventW(&sa, FALSE, FALSE, name.c_str());
    if (m_hWakeupTransaction == nullptr) m_hWakeupTransaction = OpenEventW(EVENT_ALL_ACCESS, TRUE, name.c_str());
  }
  if (m_hWakeupTransaction == nullptr) {
    LOG_ERROR(L"OpenNamedEvent failed to create named event - %s", name.c_str());
    return LLD_ERR_OUT_OF_MEMORY;
  }
  return LLD_ERR_OK;
}

DWORD CZELBaseLLD::SignalWakeupTransaction() {
  // Without an event this returns the same code as a failed OpenNamedEvent, which has to succeed
  // first.
  if (m_hWakeupTransaction == nullptr) return LLD_ERR_OUT_OF_MEMORY;
  SetEvent(m_hWakeupTransaction);
  return LLD_ERR_OK;
}
