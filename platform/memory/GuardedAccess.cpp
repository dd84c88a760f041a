#include "platform/memory/GuardedAccess.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/memory/FileMapping.h"

namespace lmn45::platform {
namespace {

// The innermost guard of this thread. Initial-exec, so that the signal handler reads it without
// the lazy allocation a dynamically loaded module's thread-local storage may need.
__attribute__((tls_model("initial-exec"))) thread_local GuardedAccess* t_innermost = nullptr;

// The live guards of all threads, for the reports of other threads.
struct LiveGuards {
  std::mutex lock;
  std::vector<GuardedAccess*> guards;
};

LiveGuards& Live() {
  static auto* live = new LiveGuards;
  return *live;
}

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

}  // namespace

struct GuardedAccessHandler {
  static void OnSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    if (info && info->si_code == BUS_ADRERR) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
      for (GuardedAccess* guard = t_innermost; guard; guard = guard->m_outer) {
        if (at < guard->m_begin || at >= guard->m_end) continue;
        const uintptr_t begin = at & ~(g_pageSize - 1);
        const uintptr_t end = (guard->m_end + g_pageSize - 1) & ~(g_pageSize - 1);
        if (!MapZeroPages(begin, end)) break;
        guard->m_failed.store(1, std::memory_order_release);
        errno = savedErrno;
        return;
      }
    }
    errno = savedErrno;
    PassOn(signal, info, context);
  }

  // Calls fn for each live guard that overlaps [address, address + size), under the list's lock;
  // whether there was one.
  template <typename Fn>
  static bool ForGuardsOver(const void* address, size_t size, Fn fn) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address), end = begin + size;
    bool found = false;
    LiveGuards& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    for (GuardedAccess* access : live.guards) {
      if (begin < access->m_end && access->m_begin < std::max(end, begin + 1)) {
        fn(*access);
        found = true;
      }
    }
    return found;
  }

  static void Install() {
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
};

GuardedAccess::GuardedAccess(const void* base, size_t size)
    : m_begin(reinterpret_cast<uintptr_t>(base)), m_end(m_begin + size), m_outer(t_innermost) {
  GuardedAccessHandler::Install();
  {
    LiveGuards& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.guards.push_back(this);
  }
  // The record is whole before the handler can find it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_innermost = this;
}

GuardedAccess::~GuardedAccess() {
  t_innermost = m_outer;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  {
    LiveGuards& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.guards.erase(std::find(live.guards.begin(), live.guards.end(), this));
  }
  if (Failed() && m_end > m_begin) DiscardViewOnUnmap(reinterpret_cast<const void*>(m_begin));
}

bool ReportFaultedAccess(const void* address, size_t size) {
  return GuardedAccessHandler::ForGuardsOver(
      address, size, [](GuardedAccess& access) { access.m_failed.store(1, std::memory_order_release); });
}

bool AnyGuardOver(const void* address, size_t size) {
  return GuardedAccessHandler::ForGuardsOver(address, size, [](GuardedAccess&) {});
}

}  // namespace lmn45::platform
