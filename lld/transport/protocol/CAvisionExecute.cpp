// Command execution: the three phases in both framings, the automatic REQUEST SENSE, binding
// and probing the channel, and the process-wide command lock.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "lld/transport/protocol/CAvisionInterface.h"
#include "lld/transport/usb/Device.h"
#include "platform/sync/CriticalSection.h"
#include "platform/usb/UsbScan.h"

// One lock for all interface objects, so commands of different instances never interleave. It is
// valid only while at least one instance exists.
CRITICAL_SECTION g_csAvisionCommand;
int g_nAvisionInterfaces = 0;

namespace {

// Guards the instance count and the creation and deletion of the command lock.
std::mutex& InstanceCountLock() {
  // A function-local static is initialized on first use and thread-safely, so it is ready even for
  // an interface object constructed during static initialization elsewhere.
  static std::mutex lock;
  return lock;
}

// Holds the command lock for one command; released on every way out.
class CAvisionCommandLock {
 public:
  // A critical section may be entered again by the thread that owns it, which lets the automatic
  // REQUEST SENSE run while the failed command still holds the lock.
  CAvisionCommandLock() { EnterCriticalSection(&g_csAvisionCommand); }
  ~CAvisionCommandLock() { LeaveCriticalSection(&g_csAvisionCommand); }
  CAvisionCommandLock(const CAvisionCommandLock&) = delete;
  CAvisionCommandLock& operator=(const CAvisionCommandLock&) = delete;
};

constexpr DWORD kClassicCommandBytes = 10;
constexpr DWORD kNewCommandBytes = 12;
// The status is the last byte of the answer in both framings: the only byte in the classic one,
// the third in the New one.
constexpr DWORD kClassicStatusBytes = 1;
constexpr DWORD kNewStatusBytes = 3;

}  // namespace

CAvisionInterface::CAvisionInterface() {
  SetLogDisplayName(LOGNAME_AVISION_DEVICE);
  std::lock_guard<std::mutex> guard(InstanceCountLock());
  // The first instance creates the command lock and the last one deletes it. Count and lock change
  // together under the mutex, so a constructor cannot see a nonzero count before the lock is
  // ready.
  if (g_nAvisionInterfaces++ == 0) InitializeCriticalSection(&g_csAvisionCommand);
}

CAvisionInterface::~CAvisionInterface() {
  std::lock_guard<std::mutex> guard(InstanceCountLock());
  if (--g_nAvisionInterfaces == 0) DeleteCriticalSection(&g_csAvisionCommand);
}

// Reads the error kept by the device object, so it must be called before other I/O on the device
// can replace it.
DWORD CAvisionInterface::LastIoErrorToCode() {
  if (m_pUSBDevice == nullptr) return LLD_ERR_CANNOT_CONNECT;
  switch (m_pUSBDevice->m_dwLastIoError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
      return LLD_ERR_CANNOT_CONNECT;
    case WAIT_TIMEOUT:
      return LLD_ERR_TIMEOUT;
    default:
      // An unlisted error on a closed handle still means the device is gone; only with an open
      // handle is the cause unknown.
      return m_pUSBDevice->m_hDevice == INVALID_HANDLE_VALUE ? LLD_ERR_CANNOT_CONNECT : LLD_ERR_UNKNOWN;
  }
}

// Runs one command from command phase to evaluation. It leaves the result in m_byStatus,
// m_dwTransferred, m_dwLastError and m_SenseData, which callers read afterwards and which the next
// command overwrites. When the status is CHECK CONDITION it issues a sense request of its own,
// with m_bInSense stopping a second level.
bool CAvisionInterface::ExecuteCommand(const BYTE* pbyCommand, DWORD dwCommandLength, BYTE* pbyData,
                                       DWORD dwDataLength, DWORD dwDirection) {
  CAvisionCommandLock lock;

  // 1. A command without data has no data phase, whatever direction it names.
  if ((pbyData == nullptr || dwDataLength == 0) && dwDirection != AV_DIR_NONE) {
    LOG_WARN(L"Detected no data condition and incorrect direction flag, correcting");
    dwDirection = AV_DIR_NONE;
  }
  // 2.
  std::memset(m_byCommand, 0, sizeof m_byCommand);
  if (pbyCommand != nullptr) {
    std::memcpy(m_byCommand, pbyCommand, std::min<DWORD>(dwCommandLength, sizeof m_byCommand));
  }
  // 3. Every command starts with a clean status, so that an earlier CHECK CONDITION cannot
  // start a REQUEST SENSE after a transport failure of this one.
  if (!m_bInSense) {
    std::memset(&m_SenseData, 0, sizeof m_SenseData);
    m_dwLastError = LLD_ERR_OK;
  }
  m_byStatus = 0;
  m_dwTransferred = 0;

  CUSBDevice* pDevice = m_pUSBDevice;
  if (pDevice == nullptr) {
    m_dwLastError = LLD_ERR_CANNOT_CONNECT;
    LOG_ERROR(L"Calling GetLastError(): %s", DeviceErrorText(m_dwLastError).c_str());
    return false;
  }
  // 4.
  pDevice->m_dwTimeout = m_dwCommandTimeout;

  // 5. Command phase.
  bool bResult = false;
  // The New framing sends its 12 bytes as a vendor control request (type 0x40, host to device) and
  // not through the bulk pipe; data and status use Read and Write in both framings.
  if (m_bNewProtocol) {
    IO_BLOCK_EX ioBlock{};
    ioBlock.uOffset = 0;
    ioBlock.uLength = kNewCommandBytes;
    ioBlock.pbyData = m_byCommand;
    ioBlock.uIndex = 0;
    ioBlock.bRequest = 4;
    ioBlock.bmRequestType = 0x40;
    ioBlock.fTransferDirectionIn = 0;
    DWORD dwReturned = 0;
    bResult = pDevice->DeviceIoControl(IOCTL_SEND_USB_REQUEST, &ioBlock, sizeof ioBlock, m_byCommand,
                                       kNewCommandBytes, &dwReturned, false);
  } else {
    // Ten bytes go out for every classic command, so shorter blocks are padded by the zeros of
    // step 2. A partial write counts as failure.
    bResult = pDevice->Write(m_byCommand, kClassicCommandBytes, true) == kClassicCommandBytes;
  }

  if (!bResult) {
    m_dwLastError = LastIoErrorToCode();
    LOG_ERROR(L"Detected Write Command Phase failure");
    // Nothing was exchanged yet, so only the write pipe is cancelled; data and status phases are
    // skipped.
    pDevice->CancelPipeIo(WRITE_DATA_PIPE);
  } else {
    // 6. Data phase.
    if (pbyData != nullptr && dwDirection == AV_DIR_WRITE) {
      DWORD dwCount = pDevice->Write(pbyData, dwDataLength, false);
      // Only a count of 0 is an error. A short transfer passes as success, which is why callers
      // compare m_dwTransferred with what they need.
      if (dwCount == 0) {
        bResult = false;
        m_dwLastError = LastIoErrorToCode();
        LOG_ERROR(L"Detected Write Data Phase failure");
        // Both pipes are cleared, not just the failing one, so that leftovers of this command
        // cannot be taken for the data or status of the next.
        pDevice->CancelPipeIo(WRITE_DATA_PIPE);
        pDevice->ResetPipe(WRITE_DATA_PIPE);
        pDevice->CancelPipeIo(READ_DATA_PIPE);
        pDevice->ResetPipe(READ_DATA_PIPE);
      } else {
        m_dwTransferred = std::min(dwCount, dwDataLength);
      }
    } else if (pbyData != nullptr && dwDirection == AV_DIR_READ) {
      DWORD dwCount = pDevice->Read(pbyData, dwDataLength, false);
      if (dwCount == 0) {
        bResult = false;
        m_dwLastError = LastIoErrorToCode();
        LOG_ERROR(L"Detected Read Data Phase failure");
        pDevice->CancelPipeIo(READ_DATA_PIPE);
        pDevice->ResetPipe(READ_DATA_PIPE);
        pDevice->CancelPipeIo(WRITE_DATA_PIPE);
        pDevice->ResetPipe(WRITE_DATA_PIPE);
        // Looks again after the cleanup, because the cancel and reset calls may have left a more
        // telling error or a closed handle.
        if (m_dwLastError == LLD_ERR_UNKNOWN) m_dwLastError = LastIoErrorToCode();
      } else {
        m_dwTransferred = std::min(dwCount, dwDataLength);
      }
    }
    if (bResult && dwDirection != AV_DIR_NONE) {
      LOG_INFO(L"Actual bytes transferred = %d", m_dwTransferred);
    }

    // 7. Status phase.
    if (bResult) {
      BYTE byStatus[kNewStatusBytes] = {0, 0, 0};
      const DWORD dwStatusBytes = m_bNewProtocol ? kNewStatusBytes : kClassicStatusBytes;
      DWORD dwCount = pDevice->Read(byStatus, dwStatusBytes, false);
      // Taken before the count is checked. The buffer starts as zeros, so a status byte that did
      // not arrive reads as 0 and starts no sense request.
      m_byStatus = byStatus[dwStatusBytes - 1];
      if (dwCount != dwStatusBytes) {
        bResult = false;
        m_dwLastError = LastIoErrorToCode();
        LOG_ERROR(L"Detected Read Status Phase failure");
        pDevice->CancelPipeIo(READ_DATA_PIPE);
        pDevice->ResetPipe(READ_DATA_PIPE);
        pDevice->CancelPipeIo(WRITE_DATA_PIPE);
        pDevice->ResetPipe(WRITE_DATA_PIPE);
      }
    }
  }

  // 8. Evaluation.
  if (m_byStatus == SCSI_STATUS_CHECK_CONDITION) {
    LOG_WARN(L"Received a check condition status byte.");
    // A CHECK CONDITION on the sense request itself is only logged; asking again would recurse.
    if (!m_bInSense) {
      // The sense request runs through the same members and resets m_dwTransferred, so the data
      // count of the failed command is saved here and restored below.
      const DWORD dwDataCount = m_dwTransferred;
      m_bInSense = true;
      bool bSense = m_bNewProtocol ? RequestSenseNew(&m_SenseData, true) : RequestSense(&m_SenseData);
      if (bSense) {
        m_dwLastError = SenseToErrorCode(m_SenseData);
        // The command failed: a sense that maps to no condition must not read as success.
        if (m_dwLastError == LLD_ERR_OK) m_dwLastError = LLD_ERR_UNKNOWN;
      }
      // Keeps the byte count of the failed command with its sense data, so it can still be read
      // from the record.
      m_SenseData.CommandInfo = dwDataCount;
      m_dwTransferred = dwDataCount;
      m_bInSense = false;
      // The nested command stored its own status; the caller must see that of the command it
      // issued.
      m_byStatus = SCSI_STATUS_CHECK_CONDITION;
      bResult = false;
    }
  } else {
    LOG_INFO(L"Status Byte: %02X", m_byStatus);
  }

  // 9.
  if (!bResult && m_dwLastError != LLD_ERR_NO_SENSE) {
    LOG_ERROR(L"Calling GetLastError(): %s", DeviceErrorText(m_dwLastError).c_str());
  }
  return bResult;
}

bool CAvisionInterface::RunCommand(const AvisionCommandBlock& block, BYTE* pbyData, DWORD dwLength,
                                   DWORD dwDirection) {
  return DoSCSICommand(block.bytes.data(), block.length, pbyData, dwLength, dwDirection);
}

// Binds the channel and decides whether the device speaks the expected protocol. A cached inquiry
// record is accepted without any I/O; otherwise up to two inquiries are sent. Returns false for a
// device that is not a CUSBDevice.
bool CAvisionInterface::SetDevice(CDevice* pDevice, const AvisionInq* pCachedInquiry, DWORD dwProbeTimeout) {
  m_pUSBDevice = nullptr;
  m_pSCSIDevice = nullptr;
  m_pUSBDevice = dynamic_cast<CUSBDevice*>(pDevice);
  if (m_pUSBDevice == nullptr) return false;
  if (pCachedInquiry != nullptr) {
    std::memcpy(&m_InquiryData, pCachedInquiry, sizeof m_InquiryData);
    return true;
  }
  if (dwProbeTimeout != 0) {
    const DWORD dwKept = m_dwCommandTimeout;
    m_dwCommandTimeout = dwProbeTimeout;
    // The result is ignored: the inquiry below decides. The call runs under the probe timeout, and
    // the usual one is restored before the inquiry.
    SendTestUnitReady();
    m_dwCommandTimeout = dwKept;
  }
  std::memset(&m_InquiryData, 0, sizeof m_InquiryData);
  // The return value is not used, since Inquiry may fail on its second, longer read after the
  // first 96 bytes already identified the device. A qualifier of 6 is what counts.
  RunInquiry(&m_InquiryData);
  if (m_InquiryData.ProductQualifier == 6) return true;
  // The New mapping ORs bits into the record, so the second try starts from zero as well.
  std::memset(&m_InquiryData, 0, sizeof m_InquiryData);
  RunInquiry(&m_InquiryData);
  return m_InquiryData.ProductQualifier == 6;
}

bool CAvisionInterface::SendTestUnitReady() { return m_bNewProtocol ? TestUnitReadyNew() : TestUnitReady(); }

bool CAvisionInterface::RunInquiry(AvisionInq* pInq) { return m_bNewProtocol ? InquiryNew(pInq) : Inquiry(pInq); }
