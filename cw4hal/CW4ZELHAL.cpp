/*
 * Carries out the scan commands given to a hardware object, answering some from its own fields and
 * passing the rest to the TWAIN wrapper that Initialize creates. DispatchScanCommand handles the
 * general commands and records each result in m_dwLastStatus. DispatchScan handles the page cycle
 * of configure, start, read and finish, and keeps the last start or read error so that the finish
 * can report it. ReadScan and the page steps share m_bEndOfPageLatch, which splits the last data
 * of a page and its end into two calls.
 */
#include "cw4hal/CW4ZELHAL.h"

#include <cstring>
#include <new>

#include "platform/base/WideFormat.h"
#include "platform/locale/CodePage.h"
#include "platform/registry/Registry.h"

CCW4ZELHAL::CCW4ZELHAL() : CLogClient(L"CCW4ZELHAL") {}

CCW4ZELHAL::~CCW4ZELHAL() {
  // The wrapper is uninitialized while it still exists, then destroyed. SysFreeString accepts
  // null, so strings that were not set need no test.
  if (m_pWrapper) m_pWrapper->Uninitialize();
  m_pWrapper.reset();
  SysFreeString(m_bstrFriendlyName);
  SysFreeString(m_bstrCapabilities);
  SysFreeString(m_bstrErrorMessage);
}

void CCW4ZELHAL::SetFriendlyName(const std::wstring& name) {
  // The copy is made before the old string is freed, so a failed allocation throws and leaves the
  // previous name in place.
  BSTR copy = SysAllocString(name.c_str());
  if (!copy) throw std::bad_alloc();
  SysFreeString(m_bstrFriendlyName);
  m_bstrFriendlyName = copy;
}

DWORD CCW4ZELHAL::Initialize(_CWSCANINFO* pinfo) {
  // An existing wrapper is kept, including one given through SetWrapper. FindInstalledDevice
  // refills m_strSourcePath, so the search has to come first for the path to be that device's.
  if (!m_pWrapper) m_pWrapper.reset(new (std::nothrow) CTWAINwrap);
  if (!m_pWrapper) return CWHARDWARE_STATUS_OUT_OF_MEMORY;
  return m_pWrapper->Initialize(pinfo, m_strSourcePath.c_str());
}

// Without a wrapper there is nothing to undo, so this reports 0 where the other calls report a
// failure. The wrapper object stays and the next Initialize uses it again.
DWORD CCW4ZELHAL::Uninitialize() { return m_pWrapper ? m_pWrapper->Uninitialize() : 0; }

DWORD CCW4ZELHAL::GetADFStatus() {
  return m_pWrapper ? m_pWrapper->GetADFStatus() : static_cast<DWORD>(CWHARDWARE_STATUS_FAIL);
}

DWORD CCW4ZELHAL::CancelScan() {
  return m_pWrapper ? m_pWrapper->CancelScan() : static_cast<DWORD>(CWHARDWARE_STATUS_FAIL);
}

DWORD CCW4ZELHAL::ConfigScan(_CWSCANINFO* pinfo) {
  // A page end still latched from an earlier page would make the first read of the new one return
  // 0 bytes.
  m_bEndOfPageLatch = false;
  if (!pinfo) return CWHARDWARE_STATUS_FAIL;
  pinfo->PagesScanned = 0;
  if (!m_pWrapper) return CWHARDWARE_STATUS_FAIL;
  // Here the geometry comes from the source's own settings, so ConfigDSData fills the record and
  // the calculation below is skipped.
  if (pinfo->DataType == CWSCANMODE_DSDATA) return m_pWrapper->ConfigDSData(pinfo);
  // The extents are end coordinates, not sizes: yPos 100 and yExtent 3400 give 3300 lines.
  pinfo->Lines = pinfo->Window.yExtent - pinfo->Window.yPos;
  pinfo->WidthPixels = pinfo->Window.xExtent - pinfo->Window.xPos;
  pinfo->PixelBits = pinfo->DataType == CWSCANMODE_GREY ? 8 : pinfo->DataType == CWSCANMODE_COLOR ? 24 : 1;
  // Rounds up to whole bytes: 2550 one-bit pixels give (2550 + 7) / 8 = 319.
  pinfo->WidthBytes = (pinfo->WidthPixels * pinfo->PixelBits + 7) / 8;
  return m_pWrapper->ConfigScan(pinfo);
}

DWORD CCW4ZELHAL::StartScan(_CWSCANINFO* pinfo) {
  m_bEndOfPageLatch = false;
  return m_pWrapper ? m_pWrapper->StartScan(pinfo) : static_cast<DWORD>(CWHARDWARE_STATUS_FAIL);
}

LONG CCW4ZELHAL::ReadScan(_CWSCANINFO* pinfo, BYTE* buffer, LONG size, DWORD* status) {
  *status = 0;
  // Second half of the page end: the call before delivered the last bytes, and this one returns 0
  // bytes with status 0 without asking the wrapper. Clearing the latch lets the call after it read
  // again.
  if (m_bEndOfPageLatch) {
    m_bEndOfPageLatch = false;
    m_dwLastStatus = 0;
    return 0;
  }
  if (!m_pWrapper) {
    *status = CWHARDWARE_STATUS_FAIL;
    m_dwLastStatus = *status;
    return 0;
  }
  bool ended = false;
  LONG delivered = m_pWrapper->ReadScan(pinfo, buffer, size, status, &ended);
  // Data and page end can arrive together. The bytes are returned now and the end is held for the
  // next call; with no bytes, the 0 returned here already marks the end.
  if (ended && delivered > 0) m_bEndOfPageLatch = true;
  // Statuses 0 and 2 are not recorded, so an earlier error stays readable through LastStatus.
  if (*status != 0 && *status != 2) m_dwLastStatus = *status;
  return delivered;
}

DWORD CCW4ZELHAL::Finish(_CWSCANINFO* pinfo) {
  if (pinfo) pinfo->LinesScanned = 0;
  m_bEndOfPageLatch = false;
  return m_pWrapper ? m_pWrapper->EndPage(pinfo) : static_cast<DWORD>(CWHARDWARE_STATUS_FAIL);
}

DWORD CCW4ZELHAL::CustomizeEvent(_CWSCANINFO* pinfo) {
  // For this command Value holds the address of a text. Other texts change nothing, and the result
  // is 0 in each case.
  const char* text = pinfo ? CWAddressOf<const char>(pinfo->Value) : nullptr;
  if (!text) return 0;
  if (std::strcmp(text, "DUPLEX") == 0) {
    // Only 0 is raised to 1, so another non-zero Duplex keeps its value.
    if (pinfo->Duplex == 0) pinfo->Duplex = 1;
  } else if (std::strcmp(text, "SIMPLEX") == 0) {
    pinfo->Duplex = 0;
  }
  return 0;
}

std::string CCW4ZELHAL::GetNetworkName() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_strDeviceKeyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  wchar_t name[MAX_PATH + 1] = {};
  DWORD type = 0;
  // The last element is kept out of the size because a registry string may lack its terminator. A
  // longer value fails the query and gives an empty name.
  DWORD size = MAX_PATH * sizeof(wchar_t);
  LONG rc = RegQueryValueExW(key, L"Net_Name", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  name[MAX_PATH] = L'\0';
  char ansi[MAX_PATH + 1] = {};
  if (name[0] == L'\0' || WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, sizeof(ansi), nullptr, nullptr) == 0)
    return {};
  return ansi;
}

DWORD CCW4ZELHAL::DispatchScanCommand(_CWSCANCOMMAND cmd, _CWSCANINFO* pinfo) {
  DWORD status = 0;
  switch (cmd) {
    case CWSCAN_INITIALIZE: status = Initialize(pinfo); break;
    case CWSCAN_UNINITIALIZE: status = Uninitialize(); break;
    case CWSCAN_GETADFSTATUS:
    case CWSCAN_GETADFSTATUSEX: status = GetADFStatus(); break;
    case CWSCAN_CANCELSCAN: status = CancelScan(); break;
    case CWSCAN_CUSTOMIZE_EVENT: status = CustomizeEvent(pinfo); break;
    case CWSCAN_GETBORDERFILLSUPPORT:
    case CWSCAN_ISBORDERFILLENABLED:
    case CWSCAN_CONTROLBORDERFILL:
      if (pinfo) pinfo->Value = 0;
      break;
    case CWSCAN_GETMINHEIGHT:
      if (pinfo) pinfo->Value = m_lMinHeight;
      break;
    case CWSCAN_GETMINWIDTH:
      if (pinfo) pinfo->Value = m_lMinWidth;
      break;
    case CWSCAN_GET_MIN_ADF_LONG_DOC_LIMIT:
      if (pinfo) pinfo->Value = m_lMinLongDocLimit;
      break;
    case CWSCAN_PUT_LIST_IN_FRIENDLY_NAME: BuildFriendlyNameList(); break;
    case CWSCAN_SET_FRIENDLY_NUMBER:
      if (pinfo) {
        // Value 0 selects the plain base name, another number n the name with " #n" added, so 2
        // gives "<base> #2". The search then runs again to move the source path and device key to
        // the device now named.
        if (pinfo->Value == 0)
          SetFriendlyName(m_strBaseDisplayName);
        else
          SetFriendlyName(lmn45::platform::WinFormatString(lmn45::platform::FormatLocale::C, L"%s #%i", m_strBaseDisplayName.c_str(), pinfo->Value));
        FindInstalledDevice(nullptr);
      }
      break;
    case CWSCAN_GET_NETWORKNAME: {
      // The application's buffer holds 14 bytes: at most 13 characters and the terminator.
      char* buffer = pinfo ? CWAddressOf<char>(pinfo->Value) : nullptr;
      if (buffer) {
        std::string name = GetNetworkName();
        size_t length = name.size() < 13 ? name.size() : 13;
        std::memcpy(buffer, name.data(), length);
        buffer[length] = '\0';
      }
      break;
    }
    case CWSCAN_GET_SCANNER_TYPE:
      if (pinfo) pinfo->Value = m_bAlternateIdMatched ? 2 : 1;
      break;
    default: break;
  }
  // Success is stored too, so an error left by ReadScan is readable only until the next command
  // completes.
  m_dwLastStatus = status;
  return status;
}

HRESULT CCW4ZELHAL::DispatchScan(_CWSCANCOMMAND cmd, _CWSCANINFO* pinfo, LONG size, BYTE* pBuf, LONG* written) {
  switch (cmd) {
    case CWSCAN_CONFIG: {
      m_dwRememberedScanError = 0;
      DWORD status = ConfigScan(pinfo);
      // For this command the caller's count receives the status. That is how a lamp warm-up,
      // returned as S_OK, can still be told from a plain success.
      if (written) *written = static_cast<LONG>(status);
      return IsCWFailure(status) && status != CWHARDWARE_STATUS_LAMPWARMUP ? E_FAIL : S_OK;
    }
    case CWSCAN_START: {
      m_dwRememberedScanError = 0;
      DWORD status = StartScan(pinfo);
      if (IsCWFailure(status)) {
        m_dwRememberedScanError = status;
        return static_cast<HRESULT>(status);
      }
      // A successful start goes straight on to the first read, so the start command needs a valid
      // buffer and size as well.
      [[fallthrough]];
    }
    case CWSCAN_SCAN: {
      DWORD status = 0;
      LONG delivered = ReadScan(pinfo, pBuf, size, &status);
      if (written) *written = delivered;
      if (IsCWFailure(status)) {
        m_dwRememberedScanError = status;
        return static_cast<HRESULT>(status);
      }
      return S_OK;
    }
    case CWSCAN_FINISH: {
      if (written) *written = 0;
      DWORD status = Finish(pinfo);
      if (!IsCWFailure(status)) return S_OK;
      // The remembered error matters only if the finish itself fails: a document skew seen while
      // starting or reading then replaces the finish status. The value stays until the next
      // configure or start clears it.
      return static_cast<HRESULT>(m_dwRememberedScanError == CWHARDWARE_STATUS_DOCSKEW
                                      ? static_cast<DWORD>(CWHARDWARE_STATUS_DOCSKEW)
                                      : status);
    }
    default: return S_OK;
  }
}
