// A device handle of the still-image USB driver: the file object behind CreateFileW on a device
// interface path. It turns ReadFile, WriteFile and the driver's control codes into requests on
// its channel, keeps the requests it has pending, and fills their OVERLAPPED records and events
// when they complete.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "platform/io/FileApi.h"
#include "platform/usb/UsbDevice.h"

namespace lmn45::platform::usb {

class DeviceFile final : public FileObject {
 public:
  DeviceFile(std::unique_ptr<IUsbChannel> channel, DWORD desiredAccess, bool overlapped);
  // Cancels what is pending and waits for it, as closing the last handle does.
  ~DeviceFile() override;

  BOOL Read(LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) override;
  BOOL Write(LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) override;
  BOOL IoControl(DWORD controlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                 LPDWORD bytesReturned, LPOVERLAPPED overlapped) override;
  BOOL Cancel(LPOVERLAPPED overlapped, bool callingThreadOnly) override;
  void AwaitCompletion(LPOVERLAPPED overlapped) override;

 private:
  struct Pending {
    LPOVERLAPPED overlapped = nullptr;
    uint64_t thread = 0;
    DWORD pipe = 0;          // the PIPE_TYPE the request runs on, or ALL_PIPE for none
    LPVOID inBuffer = nullptr;
    DWORD inCapacity = 0;
    bool reportsWritten = false;  // a write: its byte count is the bytes written
    bool done = false;
    bool completing = false;  // its completion runs (once)
    // Set while the channel's Submit runs, and whether the request completed inside it on the
    // calling thread: only then does the call answer at once, as a driver that never marked the
    // request pending. One that another thread completes meanwhile went pending all the same.
    bool submitting = false;
    bool doneInSubmit = false;
    DWORD error = 0;
    DWORD bytes = 0;
  };

  // Issues one request; answers as the Win32 call does.
  BOOL Issue(UsbRequest request, DWORD pipe, LPVOID inBuffer, DWORD inCapacity, LPDWORD bytes,
             LPOVERLAPPED overlapped);
  void Complete(uint64_t id, UsbResult result);
  // A request that the handle answers itself, at once.
  BOOL CompleteAtOnce(DWORD error, DWORD bytes, LPDWORD bytesOut, LPOVERLAPPED overlapped);
  // Cancels the pending requests that match; true when any did.
  bool CancelWhere(const std::function<bool(const Pending&)>& match);

  std::unique_ptr<IUsbChannel> m_channel;
  DWORD m_access;
  bool m_overlapped;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<uint64_t, std::shared_ptr<Pending>> m_pending;
  uint64_t m_nextId = 1;
};

}  // namespace lmn45::platform::usb
