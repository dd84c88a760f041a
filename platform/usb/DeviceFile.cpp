/*
 * Turns file calls on a USB device handle into requests on a channel and reports their ends in the
 * Win32 manner. Reads, writes and control codes that need the device build a UsbRequest and pass
 * it to Issue, which enters it in m_pending under a fresh id before submitting it. The channel
 * answers through Complete, possibly on another thread or inside Submit itself, which delivers the
 * data, fills the OVERLAPPED record and drops the entry. m_lock guards the map and its entries,
 * and m_changed wakes those waiting for a request to end. Calls into the channel are made without
 * m_lock, since Complete takes it.
 */
#include "platform/usb/DeviceFile.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/memory/GuardedAccess.h"
#include "platform/sync/Sync.h"
#include "platform/usb/UsbScan.h"

namespace lmn45::platform::usb {
namespace {

uint64_t CallingThread() { return std::hash<std::thread::id>()(std::this_thread::get_id()); }

// The request's status word is read by GetOverlappedResult on other threads.
void StoreStatus(LPOVERLAPPED overlapped, ULONG_PTR status) {
  // The release order makes InternalHigh, written before it, visible to a thread that reads the
  // final status with acquire order.
  std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(status, std::memory_order_release);
}

// The low bit of hEvent asks that no completion port be told; the event is the handle without it.
HANDLE EventOf(LPOVERLAPPED overlapped) {
  // For example, 0x1235 gives the event 0x1234, and a bare 1 gives null, which the callers take as
  // no event.
  return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~static_cast<ULONG_PTR>(1));
}

// Must run before the request is submitted: a completion may come at once, and a reset after it
// would wipe out its signal.
void StartOverlapped(LPOVERLAPPED overlapped) {
  if (overlapped == nullptr) return;
  overlapped->InternalHigh = 0;
  StoreStatus(overlapped, STATUS_PENDING);
  if (EventOf(overlapped) != nullptr) ResetEvent(EventOf(overlapped));
}

// The event comes last, so a thread that it wakes finds the byte count and the final status in
// place.
void FinishOverlapped(LPOVERLAPPED overlapped, DWORD error, DWORD bytes) {
  if (overlapped == nullptr) return;
  overlapped->InternalHigh = bytes;
  StoreStatus(overlapped, OverlappedStatusFromError(error));
  if (EventOf(overlapped) != nullptr) SetEvent(EventOf(overlapped));
}

// The data of a completed transfer into the caller's buffer, on the completing thread. The buffer
// may be memory that another process owns and cuts short while the transfer runs (a client's
// shared buffer in the service): a fault there fails the copy and the caller's own guard over it,
// and this thread goes on. Whether the bytes arrived.
bool CopyIn(void* to, const void* from, size_t bytes) {
  bool failed = false;
  {
    const GuardedAccess copy(to, bytes);
    std::memcpy(to, from, bytes);
    failed = copy.Failed();
  }
  if (failed) ReportFaultedAccess(to, bytes);
  return !failed;
}

}  // namespace

DeviceFile::DeviceFile(std::unique_ptr<IUsbChannel> channel, DWORD desiredAccess, bool overlapped)
    : m_channel(std::move(channel)), m_access(desiredAccess), m_overlapped(overlapped) {}

DeviceFile::~DeviceFile() {
  // Cancelling comes first, because a read or event wait for which the device has no data could
  // otherwise hold up the wait below without end.
  CancelWhere([](const Pending&) { return true; });
  {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_pending.empty(); });
  }
  // m_channel is declared before the lock and the map, so by default it would be destroyed after
  // them. Ending it here keeps both alive while the channel shuts down.
  m_channel.reset();
}

BOOL DeviceFile::Read(LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if ((m_access & (GENERIC_READ | GENERIC_ALL)) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (buffer == nullptr && bytesToRead != 0) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // An empty read never reaches the channel, but its record and event are still completed. An
  // empty write, by contrast, is submitted.
  if (bytesToRead == 0) return CompleteAtOnce(0, 0, bytesRead, overlapped);
  UsbRequest request;
  request.kind = UsbRequestKind::BulkIn;
  request.inLength = bytesToRead;
  request.inBuffer = static_cast<BYTE*>(buffer);
  // The buffer goes along twice: in the request, for a channel that can fill it directly, and to
  // Issue, for Complete to copy into otherwise. It must stay valid until the request ends.
  return Issue(std::move(request), READ_DATA_PIPE, buffer, bytesToRead, bytesRead, overlapped);
}

BOOL DeviceFile::Write(LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if ((m_access & (GENERIC_WRITE | GENERIC_ALL)) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (buffer == nullptr && bytesToWrite != 0) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  UsbRequest request;
  request.kind = UsbRequestKind::BulkOut;
  const BYTE* bytes = static_cast<const BYTE*>(buffer);
  // The request owns a copy, so the caller may reuse its buffer as soon as the call returns, even
  // with the write still pending.
  request.out.assign(bytes, bytes + bytesToWrite);
  return Issue(std::move(request), WRITE_DATA_PIPE, nullptr, 0, bytesWritten, overlapped);
}

BOOL DeviceFile::IoControl(DWORD controlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                           LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  // With this check passed, a nonzero size implies a usable pointer, so the size checks below also
  // cover null buffers.
  if ((outBuffer == nullptr && outSize != 0) || (inBuffer == nullptr && inSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (controlCode) {
    case IOCTL_CANCEL_IO:
    case IOCTL_RESET_PIPE: {
      DWORD pipe = 0;
      if (inSize < sizeof(pipe)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      std::memcpy(&pipe, inBuffer, sizeof(pipe));
      if (pipe > ALL_PIPE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      if (controlCode == IOCTL_CANCEL_IO) {
        // Control and reset requests are entered under ALL_PIPE, so naming a single pipe leaves
        // them running; only ALL_PIPE cancels them too.
        CancelWhere([pipe](const Pending& p) { return pipe == ALL_PIPE || p.pipe == pipe; });
        return CompleteAtOnce(0, 0, bytesReturned, overlapped);
      }
      UsbRequest request;
      request.kind = UsbRequestKind::ResetPipe;
      request.pipe = pipe;
      return Issue(std::move(request), ALL_PIPE, nullptr, 0, bytesReturned, overlapped);
    }
    case IOCTL_SEND_USB_REQUEST: {
      IO_BLOCK_EX block;
      if (inSize < sizeof(block)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      std::memcpy(&block, inBuffer, sizeof(block));
      // The setup packet's fields are 16 bits wide. Without this check the casts below would cut a
      // length of 0x10000 down to 0.
      if (block.uLength > 0xFFFF || block.uOffset > 0xFFFF || block.uIndex > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      UsbRequest request;
      request.kind = UsbRequestKind::Control;
      request.setup.bmRequestType = block.bmRequestType;
      request.setup.bRequest = block.bRequest;
      request.setup.wValue = static_cast<WORD>(block.uOffset);
      request.setup.wIndex = static_cast<WORD>(block.uIndex);
      request.setup.wLength = static_cast<WORD>(block.uLength);
      bool in = block.fTransferDirectionIn != 0;
      // The block's direction flag overrides the top bit of the request type: 0x40 becomes 0xC0
      // for data in, and 0xC0 becomes 0x40 for data out.
      if (in) request.setup.bmRequestType |= 0x80;
      else request.setup.bmRequestType &= 0x7F;
      if (in) {
        if (outSize < block.uLength) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        request.inLength = block.uLength;
        request.inBuffer = static_cast<BYTE*>(outBuffer);
        // The capacity is the requested length, not outSize: with 8 requested and room for 64, at
        // most 8 bytes are written.
        return Issue(std::move(request), ALL_PIPE, outBuffer, block.uLength, bytesReturned, overlapped);
      }
      // This pointer lies inside the block, so the check of the outer buffers did not cover it.
      if (block.uLength != 0 && block.pbyData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      request.out.assign(block.pbyData, block.pbyData + block.uLength);
      // Data to the device report no bytes in the output buffer.
      return Issue(std::move(request), ALL_PIPE, nullptr, 0, bytesReturned, overlapped);
    }
    case IOCTL_WAIT_ON_DEVICE_EVENT: {
      if (outSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      UsbRequest request;
      request.kind = UsbRequestKind::WaitEvent;
      request.inLength = outSize;
      request.inBuffer = static_cast<BYTE*>(outBuffer);
      return Issue(std::move(request), EVENT_PIPE, outBuffer, outSize, bytesReturned, overlapped);
    }
    default:
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
  }
}

BOOL DeviceFile::Issue(UsbRequest request, DWORD pipe, LPVOID inBuffer, DWORD inCapacity, LPDWORD bytes,
                       LPOVERLAPPED overlapped) {
  // Without FILE_FLAG_OVERLAPPED the call waits for its request; the record is not used.
  LPOVERLAPPED record = m_overlapped ? overlapped : nullptr;
  if (m_overlapped && record == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Shared, because Complete erases the map's entry while this call still has to read the outcome
  // from it.
  auto pending = std::make_shared<Pending>();
  pending->overlapped = record;
  pending->thread = CallingThread();
  pending->pipe = pipe;
  pending->inBuffer = inBuffer;
  pending->inCapacity = inCapacity;
  pending->reportsWritten = request.kind == UsbRequestKind::BulkOut;
  pending->submitting = true;
  StartOverlapped(record);
  uint64_t id;
  {
    // The entry must exist before Submit, which may call Complete before it returns; an id not
    // found there is ignored.
    std::lock_guard<std::mutex> guard(m_lock);
    id = m_nextId++;
    m_pending.emplace(id, pending);
  }
  m_channel->Submit(id, std::move(request), [this, id](UsbResult result) { Complete(id, std::move(result)); });

  std::unique_lock<std::mutex> guard(m_lock);
  pending->submitting = false;
  if (!m_overlapped) m_changed.wait(guard, [&] { return pending->done; });
  // Only a completion inside Submit on this thread is answered directly. If another thread
  // finished the request meanwhile, the caller still gets ERROR_IO_PENDING and takes the result
  // from its record.
  if (m_overlapped && !pending->doneInSubmit) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  if (bytes != nullptr) *bytes = pending->bytes;
  if (pending->error != 0) {
    SetLastError(pending->error);
    return FALSE;
  }
  return TRUE;
}

void DeviceFile::Complete(uint64_t id, UsbResult result) {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_pending.find(id);
    // A channel must not complete twice; ignore it if it does.
    if (it == m_pending.end() || it->second->completing) return;
    pending = it->second;
    // The entry stays in the map while the lock is dropped below, so this flag is what turns a
    // second completion away.
    pending->completing = true;
    // Writes report what was transferred and data in what fits the buffer: 512 bytes received for
    // a capacity of 100 count as 100. Requests with neither, such as a pipe reset, report 0.
    DWORD bytes = pending->reportsWritten ? result.transferred : 0;
    if (pending->inBuffer != nullptr && result.inPlace) {
      bytes = std::min(result.transferred, pending->inCapacity);
    } else if (pending->inBuffer != nullptr) {
      bytes = static_cast<DWORD>(std::min<size_t>(result.in.size(), pending->inCapacity));
      // The copy does not depend on result.error, so a transfer that ended early still delivers
      // the bytes it brought. A fault replaces that error and reports no bytes.
      if (bytes != 0 && !CopyIn(pending->inBuffer, result.in.data(), bytes)) {
        bytes = 0;
        result.error = ERROR_NOACCESS;
      }
    }
    pending->bytes = bytes;
    pending->error = result.error;
    pending->doneInSubmit = pending->submitting && CallingThread() == pending->thread;
  }
  // The record and its event are finished without the lock: the waiter that the event wakes
  // issues its next request at once, which takes the lock. The request stays pending (its
  // record in use) until then, so that a wait for its end finds the record set.
  FinishOverlapped(pending->overlapped, pending->error, pending->bytes);
  // The notice goes under the lock: the handle's end waits for the last request to finish and
  // then frees the handle, its condition variable with it.
  std::lock_guard<std::mutex> guard(m_lock);
  // Both changes fall under one lock: a synchronous Issue watches done, while AwaitCompletion and
  // the destructor watch the map.
  m_pending.erase(id);
  pending->done = true;
  m_changed.notify_all();
}

BOOL DeviceFile::CompleteAtOnce(DWORD error, DWORD bytes, LPDWORD bytesOut, LPOVERLAPPED overlapped) {
  if (m_overlapped && overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (m_overlapped) {
    StartOverlapped(overlapped);
    FinishOverlapped(overlapped, error, bytes);
  }
  if (bytesOut != nullptr) *bytesOut = bytes;
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

// Ids are collected first and cancelled after the lock is released, since a cancel may block until
// the transfer is back and Complete needs the lock. A request may end in between, so true means
// that something matched, not that it was cut short.
bool DeviceFile::CancelWhere(const std::function<bool(const Pending&)>& match) {
  std::vector<uint64_t> ids;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [id, pending] : m_pending) {
      if (match(*pending)) ids.push_back(id);
    }
  }
  for (uint64_t id : ids) m_channel->Cancel(id);
  return !ids.empty();
}

// A null record matches every request. Finding nothing is an error only when the requests of all
// threads were asked for.
BOOL DeviceFile::Cancel(LPOVERLAPPED overlapped, bool callingThreadOnly) {
  uint64_t thread = CallingThread();
  bool any = CancelWhere([&](const Pending& p) {
    return (overlapped == nullptr || p.overlapped == overlapped) && (!callingThreadOnly || p.thread == thread);
  });
  if (!any && !callingThreadOnly) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

// Returns at once when no request uses the record. Complete erases an entry only after filling its
// record, so the result is in place on return.
void DeviceFile::AwaitCompletion(LPOVERLAPPED overlapped) {
  std::unique_lock<std::mutex> guard(m_lock);
  m_changed.wait(guard, [&] {
    for (const auto& [id, pending] : m_pending) {
      if (pending->overlapped == overlapped) return false;
    }
    return true;
  });
}

}  // namespace lmn45::platform::usb
