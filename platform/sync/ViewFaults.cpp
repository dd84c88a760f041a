#include "platform/sync/ViewFaults.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace lmn45::platform {
namespace {

// The standing views: a fixed table that the handler reads without a lock. A slot is taken by
// setting its end first (0: free), then its begin; the handler matches only whole slots.
struct ViewSlot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<int> faulted{0};
};
constexpr int kViewSlots = 1024;
ViewSlot g_views[kViewSlots];

std::atomic<ThreadFaultClaim> g_claim{nullptr};

// Set once, before the handler is installed; only read afterwards.
struct sigaction g_previous {};
uintptr_t g_pageSize = 4096;

// Private zero pages over [begin, end) with the system call itself: the handler calls nothing
// that a sanitizer wraps or that is not safe in a signal handler.
bool MapZeroPages(uintptr_t begin, uintptr_t end) {
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
#ifdef SYS_mmap2
  const long mapped = syscall(SYS_mmap2, begin, end - begin, PROT_READ | PROT_WRITE, kFlags, -1, 0);
#else
  const long mapped = syscall(SYS_mmap, begin, end - begin, PROT_READ | PROT_WRITE, kFlags, -1, 0);
#endif
  return mapped == static_cast<long>(begin);
}

// Zero pages from the faulting page to the end of the range.
bool Replace(uintptr_t at, uintptr_t end) {
  return MapZeroPages(at & ~(g_pageSize - 1), (end + g_pageSize - 1) & ~(g_pageSize - 1));
}

// What the previous handler would have done with the signal.
void PassOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previous;
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  const bool sent = info->si_code <= 0;  // by a process, not by a fault
  if (sent && previous.sa_handler == SIG_IGN) return;
  // The default action ends the process: a fault raises the signal again on return, a signal
  // that was sent is raised again here (it is held until the handler returns).
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  if (sent) raise(signal);
}

bool ClaimStandingView(uintptr_t at) {
  for (ViewSlot& slot : g_views) {
    const uintptr_t end = slot.end.load(std::memory_order_acquire);
    if (end == 0) continue;
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= end) continue;
    if (!Replace(at, end)) return false;
    slot.faulted.store(1, std::memory_order_release);
    return true;
  }
  return false;
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (info && info->si_code == BUS_ADRERR) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    uintptr_t end = 0;
    const ThreadFaultClaim claim = g_claim.load(std::memory_order_acquire);
    if ((claim && claim(at, &end) && Replace(at, end)) || ClaimStandingView(at)) {
      errno = savedErrno;
      return;
    }
  }
  errno = savedErrno;
  PassOn(signal, info, context);
}

}  // namespace

void InstallViewFaultHandler(ThreadFaultClaim claim) {
  if (claim) g_claim.store(claim, std::memory_order_release);
  static std::once_flag once;
  std::call_once(once, [] {
    g_pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = &OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previous);
  });
}

StandingView::StandingView(const void* base, size_t size) {
  InstallViewFaultHandler();
  const uintptr_t begin = reinterpret_cast<uintptr_t>(base);
  if (begin == 0 || size == 0) return;
  for (int i = 0; i < kViewSlots; ++i) {
    uintptr_t free = 0;
    if (!g_views[i].end.compare_exchange_strong(free, begin + size, std::memory_order_acq_rel)) continue;
    g_views[i].faulted.store(0, std::memory_order_relaxed);
    g_views[i].begin.store(begin, std::memory_order_release);
    m_slot = i;
    return;
  }
}

StandingView::~StandingView() {
  if (m_slot < 0) return;
  g_views[m_slot].begin.store(0, std::memory_order_release);
  g_views[m_slot].end.store(0, std::memory_order_release);
}

bool StandingView::Faulted() const {
  return m_slot >= 0 && g_views[m_slot].faulted.load(std::memory_order_acquire) != 0;
}

void StandingView::ClearFault() {
  if (m_slot >= 0) g_views[m_slot].faulted.store(0, std::memory_order_release);
}

}  // namespace lmn45::platform
