/*
 * Moves bytes between a caller and a USB scanner through one overlapped device handle. Read, Write
 * and DeviceIoControl each pack their arguments into a TransferRequest and hand it to Transfer,
 * which issues the request, waits with a time-out and asks the virtual IoErrorOccurred whether a
 * failed try may be repeated. The base class recovers by reopening the path; the USB class adds a
 * pipe reset, which is itself a control request through the same loop. All of them share the
 * handle, the time-out, the last error and one event per transfer kind, so a path must be set and
 * opened before any transfer.
 */
#include "lld/transport/usb/Device.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "common/utils/WinUtils.h"
#include "platform/sync/Sync.h"

namespace {

const wchar_t* DirectionText(int nDirection) {
  return nDirection == DEVICE_IO_DIRECTION_READ ? L"Read" : nDirection == DEVICE_IO_DIRECTION_WRITE ? L"Write" : L"None";
}

// Keeps the low 32 bits of the handle, enough for the %X in the log line.
unsigned HandleValue(HANDLE handle) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)); }

}  // namespace

// Read and Write fill only buffer and bytes; a control request fills only the fields after them.
// The callers initialise it by position, so the order of the fields matters.
struct CDevice::TransferRequest {
  TransferKind kind;
  LPVOID buffer;      // Read: the destination; Write: the source
  DWORD bytes;
  DWORD ioControlCode;
  LPVOID inBuffer;
  DWORD inSize;
  LPVOID outBuffer;
  DWORD outSize;
};

// INVALID_HANDLE_VALUE is the mark for "closed" that Open, Close and the recovery test. The
// time-out is in milliseconds.
CDevice::CDevice()
    : CLogClient(LOGNAME_DEVICE_DRIVER), m_dwTimeout(10000), m_hDevice(INVALID_HANDLE_VALUE), m_dwLastIoError(0) {}

// Virtual calls in a destructor stop at this class, so an override of Close in a derived class
// does not run here.
CDevice::~CDevice() { CDevice::Close(); }

void CDevice::SetUniqueName(const std::wstring& strUniqueName) {
  if (strUniqueName == m_strUniqueName) return;
  LOG_INFO(L"SetUniqueName called with %s", strUniqueName.c_str());
  m_strUniqueName = strUniqueName;
  UniqueNameChanged();
}

std::wstring CDevice::GetUniqueName() const { return m_strUniqueName; }

void CDevice::UniqueNameChanged() {
  // A closed device stays closed: the new path is only stored, and the next Open uses it.
  if (m_hDevice == INVALID_HANDLE_VALUE) return;
  Close();
  Open();
}

bool CDevice::Open() {
  if (m_hDevice != INVALID_HANDLE_VALUE) return true;
  // FILE_FLAG_OVERLAPPED lets a transfer return as pending, which is what allows
  // WaitOverlappedResult to give up after a time-out.
  m_hDevice = CreateFileW(m_strUniqueName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_SYSTEM, nullptr);
  if (m_hDevice == INVALID_HANDLE_VALUE) {
    m_dwLastIoError = GetLastError();
    LOG_ERROR(L"Device Open failed.\nDevice %s.\nGetLastError = 0x%08X", m_strUniqueName.c_str(), m_dwLastIoError);
  }
  return m_hDevice != INVALID_HANDLE_VALUE;
}

void CDevice::Close() {
  // Events go first, before the early return, because TransferEvent can make one even while no
  // handle is open.
  for (HANDLE& hEvent : m_hTransferEvents) {
    if (hEvent != nullptr) CloseHandle(hEvent);
    hEvent = nullptr;
  }
  if (m_hDevice == INVALID_HANDLE_VALUE) return;
  LOG_INFO(L"Closing Device Handle 0x%X", HandleValue(m_hDevice));
  CloseHandle(m_hDevice);
  m_hDevice = INVALID_HANDLE_VALUE;
}

HANDLE CDevice::TransferEvent(TransferKind kind) {
  HANDLE& hEvent = m_hTransferEvents[static_cast<int>(kind)];
  if (hEvent == nullptr) hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return hEvent;
}

bool CDevice::IsSCSI() { return false; }

DWORD CDevice::Read(LPVOID lpBuffer, DWORD dwBytes, bool bRetry) {
  // The result 0 can mean a failure as well as a transfer that moved nothing.
  DWORD bytes = 0;
  Transfer(TransferRequest{TransferKind::Read, lpBuffer, dwBytes, 0, nullptr, 0, nullptr, 0}, &bytes, bRetry);
  return bytes;
}

DWORD CDevice::Write(LPCVOID lpBuffer, DWORD dwBytes, bool bRetry) {
  DWORD bytes = 0;
  // The cast only fits the shared request type; WriteFile does not change the source buffer.
  Transfer(TransferRequest{TransferKind::Write, const_cast<LPVOID>(lpBuffer), dwBytes, 0, nullptr, 0, nullptr, 0},
           &bytes, bRetry);
  return bytes;
}

bool CDevice::DeviceIoControl(DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                              DWORD nOutBufferSize, LPDWORD lpBytesReturned, bool bRetry) {
  // Transfer needs a place for the count, while the caller may pass null for lpBytesReturned.
  DWORD bytes = 0;
  bool result = Transfer(TransferRequest{TransferKind::IoControl, nullptr, 0, dwIoControlCode, lpInBuffer,
                                         nInBufferSize, lpOutBuffer, nOutBufferSize},
                         &bytes, bRetry);
  if (lpBytesReturned != nullptr) *lpBytesReturned = bytes;
  return result;
}

// With bRetry set there are at most two tries, since both IoErrorOccurred versions here refuse
// once nRetry is above 0. The byte count is cleared once, before the first try.
bool CDevice::Transfer(const TransferRequest& request, LPDWORD lpBytes, bool bRetry) {
  OVERLAPPED overlapped;
  std::memset(&overlapped, 0, sizeof(overlapped));
  *lpBytes = 0;
  int nDirection = request.kind == TransferKind::Read    ? DEVICE_IO_DIRECTION_READ
                   : request.kind == TransferKind::Write ? DEVICE_IO_DIRECTION_WRITE
                   : request.outBuffer != nullptr        ? DEVICE_IO_DIRECTION_READ
                                                         : DEVICE_IO_DIRECTION_WRITE;
  const wchar_t* failure = request.kind == TransferKind::Read    ? L"Device Read failed, GetLastError = 0x%08X"
                           : request.kind == TransferKind::Write ? L"Device Write failed, GetLastError = 0x%08X"
                                                                 : L"DeviceIoControl failed, GetLastError = 0x%08X";
  bool succeeded = false;
  for (int nRetry = 0;; ++nRetry) {
    m_dwLastIoError = 0;
    // Fetched anew on each try: recovery may have run Close, which also closes the events, so a
    // handle kept from the first try would be stale.
    HANDLE hEvent = TransferEvent(request.kind);
    if (hEvent == nullptr) break;  // no request issued; nothing to retry
    overlapped.hEvent = hEvent;
    BOOL bDone;
    switch (request.kind) {
      case TransferKind::Read:
        bDone = ReadFile(m_hDevice, request.buffer, request.bytes, lpBytes, &overlapped);
        break;
      case TransferKind::Write:
        bDone = WriteFile(m_hDevice, request.buffer, request.bytes, lpBytes, &overlapped);
        break;
      default:
        // The leading :: picks the system function; the plain name would find the member of the
        // same name.
        bDone = ::DeviceIoControl(m_hDevice, request.ioControlCode, request.inBuffer, request.inSize,
                                  request.outBuffer, request.outSize, lpBytes, &overlapped);
        break;
    }
    if (bDone) {
      succeeded = true;
    } else {
      m_dwLastIoError = GetLastError();
      // ERROR_IO_PENDING only means that the request has started. When the wait fails it replaces
      // this value with the real cause where it has one, for example WAIT_TIMEOUT, and that is
      // what gets logged and judged for a retry.
      if (m_dwLastIoError == ERROR_IO_PENDING && WaitOverlappedResult(&overlapped, m_dwTimeout, lpBytes)) {
        m_dwLastIoError = 0;
        succeeded = true;
      } else {
        LOG_ERROR(failure, m_dwLastIoError);
      }
    }
    overlapped.hEvent = nullptr;
    if (m_dwLastIoError == 0 || !bRetry || !IoErrorOccurred(m_dwLastIoError, nRetry, nDirection)) break;
  }
  return succeeded;
}

bool CDevice::WaitOverlappedResult(LPOVERLAPPED lpOverlapped, DWORD dwTimeout, LPDWORD lpBytesTransferred) {
  DWORD dwResult = WaitWithMessagePump(lpOverlapped->hEvent, dwTimeout);
  LOG_INFO(L"WaitObject result 0x%08X", dwResult);
  if (dwResult == WAIT_OBJECT_0) {
    // The event is already signalled, so FALSE is enough: the result is ready and no further wait
    // is needed.
    if (GetOverlappedResult(m_hDevice, lpOverlapped, lpBytesTransferred, FALSE)) {
      // A manual-reset event stays signalled until it is reset, and the next request of this kind
      // uses the same one.
      ResetEvent(lpOverlapped->hEvent);
      return true;
    }
    m_dwLastIoError = GetLastError();
  } else if (dwResult == WAIT_TIMEOUT) {
    m_dwLastIoError = WAIT_TIMEOUT;
  }
  CancelIo(m_hDevice);
  // The cancelled request must finish before its record and event go away.
  DWORD dwIgnored = 0;
  // The final wait can change the thread's last error, so the value from just before it is put
  // back afterwards.
  DWORD dwKept = GetLastError();
  // TRUE blocks until the request has ended. Its OVERLAPPED lies on Transfer's stack, and the
  // system could still write to it after an earlier return.
  GetOverlappedResult(m_hDevice, lpOverlapped, &dwIgnored, TRUE);
  SetLastError(dwKept);
  return false;
}

bool CDevice::IoErrorOccurred(DWORD dwError, int nRetry, int nDirection) {
  LOG_ERROR(L"IoErrorOccurred Entered");
  LOG_ERROR(L"Params: Error = 0x%08X, Retry = %d, Direction = %s", dwError, nRetry, DirectionText(nDirection));
  bool bResult = false;
  // Only the first failure is worth a reopen, and only for errors that a lost connection gives.
  // The reopen uses the stored path, so a device that came back under another path is not found.
  if (m_hDevice != INVALID_HANDLE_VALUE && nRetry == 0 &&
      (dwError == ERROR_ACCESS_DENIED || dwError == ERROR_DEVICE_NOT_CONNECTED)) {
    LOG_WARN(L"Attempting recovery from possible device disconnection");
    Close();
    if (Open()) {
      LOG_WARN(L"Recovered from device disconnection");
      bResult = true;
    } else {
      LOG_ERROR(L"Failed to recover from device disconnection");
    }
  }
  LOG_ERROR(L"IoErrorOccurred Exit [%s]", bResult ? L"TRUE" : L"FALSE");
  return bResult;
}

CUSBDevice::CUSBDevice() : m_dwVID(0), m_dwPID(0), m_USBLog(LOGNAME_USB_DEVICE) {}

CUSBDevice::~CUSBDevice() = default;

void CUSBDevice::SetLogObject2(CLogInterfacePtr* holder) {
  CDevice::SetLogObject2(holder);
  m_USBLog.SetLogObject2(holder);
}

void CUSBDevice::UniqueNameChanged() {
  CDevice::UniqueNameChanged();
  // A path without one of the markers records 0 for that identifier.
  auto readId = [this](const wchar_t* marker) {
    // The 4 skips the marker itself, and %x stops at the first character that is not a hex digit:
    // "vid_12ab&pid_34cd" gives 0x12AB and 0x34CD. The search is case-sensitive, so the markers
    // must be in lower case.
    unsigned value = 0;
    size_t at = m_strUniqueName.find(marker);
    if (at == std::wstring::npos || std::swscanf(m_strUniqueName.c_str() + at + 4, L"%x", &value) != 1) value = 0;
    return static_cast<DWORD>(value);
  };
  m_dwVID = readId(L"vid_");
  m_dwPID = readId(L"pid_");
  LOG_INFO_OF(m_USBLog, L"Detected VID = 0x%04X, PID = 0x%04X", m_dwVID, m_dwPID);
}

bool CUSBDevice::IoErrorOccurred(DWORD dwError, int nRetry, int nDirection) {
  bool bResult = CDevice::IoErrorOccurred(dwError, nRetry, nDirection);
  // ERROR_GEN_FAILURE is not among the errors the base handles, so the two recoveries never both
  // run for one failure. The outcome of the reset decides whether Transfer tries again.
  if (bResult || nRetry > 0 || dwError != ERROR_GEN_FAILURE) return bResult;
  LOG_INFO_OF(m_USBLog, L"Try something here");
  return ResetPipe(nDirection == DEVICE_IO_DIRECTION_WRITE ? WRITE_DATA_PIPE : READ_DATA_PIPE);
}

bool CUSBDevice::ResetPipe(DWORD dwPipe) {
  LOG_INFO_OF(m_USBLog, L"Executing Reset on Pipe %d", dwPipe);
  DWORD dwReturned = 0;
  // The last argument must stay false. IoErrorOccurred calls this method, and a reset that was
  // itself retried could fail with ERROR_GEN_FAILURE and start another reset without end.
  return DeviceIoControl(IOCTL_RESET_PIPE, &dwPipe, sizeof(dwPipe), nullptr, 0, &dwReturned, false);
}

bool CUSBDevice::CancelPipeIo(DWORD dwPipe) {
  LOG_INFO_OF(m_USBLog, L"Executing Cancel IO on Pipe %d", dwPipe);
  DWORD dwReturned = 0;
  return DeviceIoControl(IOCTL_CANCEL_IO, &dwPipe, sizeof(dwPipe), nullptr, 0, &dwReturned, false);
}

bool CUSBDevice::OpenAndFlush(bool bFlush) {
  bool bOpened = Open();
  if (!bOpened || !bFlush) return bOpened;
  ResetPipe(WRITE_DATA_PIPE);
  ResetPipe(READ_DATA_PIPE);
  // A short time-out, because the drain normally ends with a read that finds nothing and has to
  // wait it out in full.
  m_dwTimeout = 100;
  LOG_INFO_OF(m_USBLog, L"Timeout set to %d ms", m_dwTimeout);
  BYTE byBuffer[1024];
  bool bDrained = false;
  // The bound stops a device that never runs dry: 1048576 reads of up to 1024 bytes are at most 1
  // GiB.
  for (DWORD dwReads = 0; dwReads < 1048576; ++dwReads) {
    if (Read(byBuffer, sizeof(byBuffer), false) == 0) {
      bDrained = true;
      break;
    }
  }
  ResetPipe(WRITE_DATA_PIPE);
  ResetPipe(READ_DATA_PIPE);
  // Sets the constructor's value again, not the one in force before the call, so a caller's own
  // time-out must be set after this method.
  m_dwTimeout = 10000;
  LOG_INFO_OF(m_USBLog, L"Timeout set to %d ms", m_dwTimeout);
  if (!bDrained) {
    Close();
    return false;
  }
  return true;
}
