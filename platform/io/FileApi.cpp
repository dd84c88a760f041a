/*
 * Implements the Win32 file calls as a thin layer over the handle table. Opening a path picks a
 * USB opener by the path's prefix, and the later calls turn the handle back into its FileObject
 * and forward to it, so the object itself decides how a transfer runs. GetOverlappedResult does
 * more: it reads the request's state from the caller's OVERLAPPED record and asks the object only
 * when it has to wait.
 */
#include "platform/io/FileApi.h"

#include <atomic>
#include <string>

#include "platform/usb/UsbDevice.h"
#include "platform/usb/UsbHub.h"

namespace {

using lmn45::platform::FileObject;

// The returned shared_ptr keeps the object alive for the whole call, even if another thread closes
// the handle meanwhile. On null the last error is already set, so callers just return FALSE.
std::shared_ptr<FileObject> FileOf(HANDLE handle) {
  auto file = lmn45::platform::LookupHandleAs<FileObject>(handle);
  if (file == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// rfind with start position 0 can match only at index 0, which makes it a prefix test.
bool IsDeviceNamespacePath(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0; }
// "\\.\HCD0", "\\.\" + a hub name: the USB hub interface.
bool IsDosDevicePath(const std::wstring& path) { return path.rfind(L"\\\\.\\", 0) == 0; }

}  // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, _SECURITY_ATTRIBUTES* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (fileName == nullptr || *fileName == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring path = fileName;
  if (IsDeviceNamespacePath(path) || IsDosDevicePath(path)) {
    // A device exists or not; it is never created.
    if (creationDisposition != OPEN_EXISTING && creationDisposition != OPEN_ALWAYS) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    if (IsDosDevicePath(path)) return lmn45::platform::usb::OpenUsbHubPath(path, desiredAccess);
    return lmn45::platform::usb::OpenDeviceInterfacePath(path, desiredAccess, flagsAndAttributes);
  }
  // Plain files are opened through the C runtime stand-ins; nothing here asks for them.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  auto object = FileOf(file);
  return object == nullptr ? FALSE : object->Read(buffer, bytesToRead, bytesRead, overlapped);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  auto object = FileOf(file);
  return object == nullptr ? FALSE : object->Write(buffer, bytesToWrite, bytesWritten, overlapped);
}

BOOL DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  auto object = FileOf(device);
  return object == nullptr ? FALSE
                           : object->IoControl(controlCode, inBuffer, inSize, outBuffer, outSize, bytesReturned,
                                               overlapped);
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL bWait) {
  auto object = FileOf(file);
  if (object == nullptr) return FALSE;
  // Checked after the handle, so a call with both arguments bad reports ERROR_INVALID_HANDLE.
  if (overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The acquire order matters for InternalHigh: once a finished status is seen, whatever the
  // completing thread wrote before its release store of Internal is visible too.
  auto status = [&] { return std::atomic_ref<ULONG_PTR>(overlapped->Internal).load(std::memory_order_acquire); };
  if (status() == STATUS_PENDING) {
    if (!bWait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    object->AwaitCompletion(overlapped);
  }
  // Stored before the error test, so a failed request also reports its byte count.
  if (bytesTransferred != nullptr) *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
  // The status is loaded again because the wait may have changed it. A kept status of 0xE0000005
  // gives back error 5.
  DWORD error = lmn45::platform::ErrorFromOverlappedStatus(status());
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL CancelIo(HANDLE file) {
  auto object = FileOf(file);
  return object == nullptr ? FALSE : object->Cancel(nullptr, true);
}

BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
  auto object = FileOf(file);
  // A null record here selects the requests of all threads on the handle, unlike CancelIo, which
  // limits them to the calling thread.
  return object == nullptr ? FALSE : object->Cancel(overlapped, false);
}
