#include "platform/memory/GuardedAccess.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/memory/FileMapping.h"
#include "platform/sync/ViewFaults.h"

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

}  // namespace

struct GuardedAccessHandler {
  // Inside the signal handler: whether a guard of this thread holds the faulting address.
  static bool Claim(uintptr_t at, uintptr_t* end) {
    for (GuardedAccess* guard = t_innermost; guard; guard = guard->m_outer) {
      if (at < guard->m_begin || at >= guard->m_end) continue;
      guard->m_failed.store(1, std::memory_order_release);
      *end = guard->m_end;
      return true;
    }
    return false;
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

  static void Install() { InstallViewFaultHandler(&Claim); }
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
