// Access to memory that another process owns and may cut short under this one: a shared segment
// that its owner truncates after this process mapped it. Touching a page past the segment's new
// end raises SIGBUS, which would end this process.
//
// While a GuardedAccess lives on a thread, a SIGBUS of that thread inside its range is caught: the
// pages from the faulting one to the end of the range are replaced by private zero pages, so the
// access goes on harmlessly (what it writes there is lost, what it reads is zero), and the access
// counts as failed. A SIGBUS anywhere else goes on to the handler that was there before (the
// default one ends the process, as before). The handler is the process's one handler of such
// faults (platform/sync/ViewFaults.h), installed once per process, with the first guard.
//
// A thread that moves data into the range for another one (an I/O thread's receive) and gets
// EFAULT from the system, as a receive into cut pages does, reports it with ReportFaultedAccess:
// that fails the access the same way.
//
// A guard may be made inside another one on the same thread; a fault counts for the innermost one
// whose range holds it. The view that holds a failed guard's range is not kept when it is unmapped
// (FileMapping.h): some of its pages may not be the mapping's any more.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/base/WinError.h"

namespace lmn45::platform {

// What a call answers whose guarded access failed: the memory it was to use is not there.
inline constexpr HRESULT kAccessCutShort = HRESULT_FROM_WIN32(ERROR_NOACCESS);

class GuardedAccess {
 public:
  // Guards the size bytes at base on the calling thread until the guard ends.
  GuardedAccess(const void* base, size_t size);
  ~GuardedAccess();
  GuardedAccess(const GuardedAccess&) = delete;
  GuardedAccess& operator=(const GuardedAccess&) = delete;

  // Whether a fault hit the range so far.
  bool Failed() const { return m_failed.load(std::memory_order_acquire) != 0; }

 private:
  friend struct GuardedAccessHandler;
  friend bool ReportFaultedAccess(const void* address, size_t size);
  uintptr_t m_begin;
  uintptr_t m_end;
  std::atomic<int> m_failed{0};
  GuardedAccess* m_outer;  // the guard this one was made inside, on this thread
};

// For a thread that moved data into [address, address + size) and got EFAULT: fails every live
// guard whose range overlaps it; whether there was one.
bool ReportFaultedAccess(const void* address, size_t size);

// Whether a live guard of any thread overlaps [address, address + size): memory that its owner
// may cut short, which a transfer the system copies into on its own time should not take.
bool AnyGuardOver(const void* address, size_t size);

}  // namespace lmn45::platform
