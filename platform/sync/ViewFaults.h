// The process's one handler of SIGBUS in memory that another process may cut short: a file or
// segment mapped shared that its owner, or any user who may write it, truncates after this
// process mapped it. Touching a page past the new end raises SIGBUS, which would end the process.
//
// The handler replaces the pages from the faulting one to the end of the range that holds it by
// private zero pages, so that the access goes on harmlessly (what it writes there is lost, what
// it reads is zero), and marks the range as faulted. Two kinds of range are looked at, in order:
// the guards of the faulting thread, which their owner claims (platform/memory/GuardedAccess.h),
// and the standing views below, which hold for every thread while they are registered (the
// views of named objects, touched by every wait and change). A SIGBUS anywhere else goes on to
// the handler that was there before (the default one ends the process, as before).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lmn45::platform {

// Asked first, inside the signal handler: whether a guard of the calling thread holds the
// faulting address; then *end is the end of its range, and the guard is marked failed. Must be
// safe in a signal handler.
using ThreadFaultClaim = bool (*)(uintptr_t at, uintptr_t* end);

// Installs the handler once per process; a claim given later is kept (one concern has one).
void InstallViewFaultHandler(ThreadFaultClaim claim = nullptr);

// A range guarded on every thread for as long as this lives. Up to a fixed number of views are
// registered at once in a process; one past them is not (Registered() false).
class StandingView {
 public:
  StandingView(const void* base, size_t size);
  ~StandingView();
  StandingView(const StandingView&) = delete;
  StandingView& operator=(const StandingView&) = delete;

  bool Registered() const { return m_slot >= 0; }
  // Whether a fault hit the range since it was registered or last cleared.
  bool Faulted() const;
  void ClearFault();

 private:
  int m_slot = -1;
};

}  // namespace lmn45::platform
