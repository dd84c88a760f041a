// The USB device channel: one object per scanner that owns one overlapped handle on the
// scanner's device interface path and moves bytes over it (bulk-in reads, bulk-out writes and
// the still-image driver's control requests), each transfer waited for with a time-out and
// retried once after a recovery step when the caller allows it.
//
// The channel has no thread and no lock of its own: callers serialise their use of one object
// (the command layer's process-wide command lock, the driver's session locks).
#pragma once

#include <string>

#include "common/log/LogInterface.h"
#include "platform/base/WinTypes.h"
#include "platform/io/FileApi.h"
#include "platform/usb/UsbScan.h"

// Directions given to IoErrorOccurred.
#define DEVICE_IO_DIRECTION_READ 1
#define DEVICE_IO_DIRECTION_WRITE 2

// Any device-interface path.
class CDevice : public CLogClient {
 public:
  CDevice();
  ~CDevice() override;
  CDevice(const CDevice&) = delete;
  CDevice& operator=(const CDevice&) = delete;

  // Driver control request; the direction for recovery is read when there is an output buffer.
  virtual bool DeviceIoControl(DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                               DWORD nOutBufferSize, LPDWORD lpBytesReturned, bool bRetry);
  // Overlapped read of the bulk-in pipe: the bytes read (0 when nothing moved).
  virtual DWORD Read(LPVOID lpBuffer, DWORD dwBytes, bool bRetry);
  // Overlapped write to the bulk-out pipe: the bytes written.
  virtual DWORD Write(LPCVOID lpBuffer, DWORD dwBytes, bool bRetry);
  virtual bool Open();
  virtual void Close();
  // The path changed: an open handle is closed and the new path opened.
  virtual void UniqueNameChanged();
  // Answers false; kept for the device kinds that might answer otherwise.
  virtual bool IsSCSI();
  // Recovery decision after a failed try: true = try again.
  virtual bool IoErrorOccurred(DWORD dwError, int nRetry, int nDirection);

  void SetUniqueName(const std::wstring& strUniqueName);
  std::wstring GetUniqueName() const;
  // Waits up to dwTimeout ms for one pending transfer; false after a failure or a time-out, with
  // the request cancelled and awaited.
  bool WaitOverlappedResult(LPOVERLAPPED lpOverlapped, DWORD dwTimeout, LPDWORD lpBytesTransferred);

  std::wstring m_strUniqueName;
  DWORD m_dwTimeout;
  HANDLE m_hDevice;
  DWORD m_dwLastIoError;

 private:
  enum class TransferKind { Read, Write, IoControl, Count };
  struct TransferRequest;
  // The shared try-and-recover loop of Read, Write and DeviceIoControl; true when a try succeeded.
  bool Transfer(const TransferRequest& request, LPDWORD lpBytes, bool bRetry);
  // The manual-reset event of the transfer kind's requests, made on first use and kept until
  // Close (every request of a kind waits on it; the system resets it when a request starts);
  // null when it cannot be made.
  HANDLE TransferEvent(TransferKind kind);

  HANDLE m_hTransferEvents[static_cast<int>(TransferKind::Count)] = {};
};

// The still-image USB driver's device: its pipes and its USB identifiers.
class CUSBDevice : public CDevice {
 public:
  CUSBDevice();
  ~CUSBDevice() override;

  // The base step, then the identifiers are read from the path, open or not.
  void UniqueNameChanged() override;
  // The base first; then one reset of the transfer's pipe after ERROR_GEN_FAILURE on the first try.
  bool IoErrorOccurred(DWORD dwError, int nRetry, int nDirection) override;
  // Open, then (when bFlush) drain stale data from the bulk-in pipe.
  virtual bool OpenAndFlush(bool bFlush);

  bool ResetPipe(DWORD dwPipe);
  bool CancelPipeIo(DWORD dwPipe);

  // Hands the holder to both log interfaces of the object.
  void SetLogObject2(CLogInterfacePtr* holder) override;

  DWORD m_dwVID;
  DWORD m_dwPID;

 private:
  // The log interface of the USB layer ("USB Device").
  CLogClient m_USBLog;
};

// The SCSI device kind: a type the command layer can be handed; it has no behaviour.
class CSCSIDevice : public CDevice {
 public:
  CSCSIDevice() = default;
};
