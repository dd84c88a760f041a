#include "platform/com/Security.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/base/WinError.h"

namespace lmn45::com {
namespace {

struct SecurityState {
  std::mutex lock;
  bool initialised = false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
};

SecurityState& State() {
  static SecurityState* state = new SecurityState;  // outlives static destructors of other modules
  return *state;
}

std::atomic<CallerAdmission> g_admission{nullptr};

}  // namespace

void SetCallerAdmission(CallerAdmission admission) { g_admission.store(admission); }

namespace detail {

bool AdmitsCaller(uint32_t userId) {
  SecurityState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.descriptor) return true;
  if (CallerAdmission admission = g_admission.load()) return admission(state.descriptor, userId);
  return userId == static_cast<uint32_t>(geteuid());
}

void ResetSecurity() {
  SecurityState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.initialised = false;
  state.descriptor = nullptr;
}

}  // namespace detail
}  // namespace lmn45::com

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG, SOLE_AUTHENTICATION_SERVICE*, void*, DWORD, DWORD,
                             void*, DWORD, void*) {
  lmn45::com::SecurityState& state = lmn45::com::State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.initialised) return RPC_E_TOO_LATE;
  state.initialised = true;
  state.descriptor = pSecDesc;  // the caller keeps it alive for the process's life, as on Windows
  return S_OK;
}
