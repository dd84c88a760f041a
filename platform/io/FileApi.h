// File and device I/O of the stand-ins: CreateFileW, ReadFile, WriteFile, DeviceIoControl and the
// overlapped-I/O calls over file-like kernel objects.
//
// A device interface path ("\\?\usb#vid_xxxx&pid_yyyy#<serial>#{6bdd1fc6-...}") opens the device
// through the still-image USB driver stand-in (platform/usb). Every handle that CreateFileW gives
// is a FileObject in the handle table (platform/base/Handle.h).
//
// Overlapped I/O works as on Windows: a request on a handle opened with FILE_FLAG_OVERLAPPED
// either completes at once (TRUE; the OVERLAPPED record and its event are also set) or answers
// FALSE with ERROR_IO_PENDING and completes later, when the record's Internal field leaves
// STATUS_PENDING and its event (if any) is signalled. The system resets the event when a request
// starts. CancelIo cancels the calling thread's requests on a handle, CancelIoEx any request;
// a cancelled request completes with ERROR_OPERATION_ABORTED and must still be awaited before
// its buffer and OVERLAPPED record are released. Closing the last handle cancels and awaits its
// pending requests.
#pragma once

#include "platform/base/Handle.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;      // status: STATUS_PENDING while the request runs, 0 on success
  ULONG_PTR InternalHigh;  // bytes transferred
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;           // manual-reset event signalled at completion, or null
} OVERLAPPED, *LPOVERLAPPED;

struct _SECURITY_ATTRIBUTES;  // platform/sync/Sync.h

#define STATUS_PENDING ((ULONG_PTR)0x00000103)
#define HasOverlappedIoCompleted(lpOverlapped) (((lpOverlapped)->Internal) != STATUS_PENDING)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_OVERLAPPED 0x40000000u

namespace lmn45::platform {

// A file-like kernel object: what ReadFile, WriteFile, DeviceIoControl and the overlapped calls
// act on. Each operation follows the Win32 contract of its function (result, last error, the
// OVERLAPPED record); the functions below only look the handle up and forward.
class FileObject : public KernelObject {
 public:
  virtual BOOL Read(LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) = 0;
  virtual BOOL Write(LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) = 0;
  virtual BOOL IoControl(DWORD controlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                         LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // Cancels pending requests: the one of `overlapped`, or all when it is null; only those that the
  // calling thread issued when callingThreadOnly. FALSE with ERROR_NOT_FOUND when none matched.
  virtual BOOL Cancel(LPOVERLAPPED overlapped, bool callingThreadOnly) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  // Blocks until the request of `overlapped` (issued on this object) is no longer pending.
  virtual void AwaitCompletion(LPOVERLAPPED overlapped) {}
};

}  // namespace lmn45::platform

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, _SECURITY_ATTRIBUTES* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
BOOL DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);
// The outcome of a request: FALSE with ERROR_IO_INCOMPLETE while it is pending and bWait is
// FALSE; with bWait it waits for the completion first. A failed request answers FALSE with its
// error as the last error and its byte count.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL bWait);
BOOL CancelIo(HANDLE file);
BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);

namespace lmn45::platform {
// How a finished request's error is kept in OVERLAPPED::Internal (0 = success).
inline ULONG_PTR OverlappedStatusFromError(DWORD error) {
  return error == 0 ? 0 : (ULONG_PTR)(0xE0000000u | (error & 0xFFFFu));
}
inline DWORD ErrorFromOverlappedStatus(ULONG_PTR status) {
  return status == 0 ? 0 : (DWORD)(status & 0xFFFFu);
}
}  // namespace lmn45::platform
