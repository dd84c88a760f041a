/*
 * Holds a per-thread pointer to the caller being served, which ServingCall sets for its lifetime
 * and GetCallerIdentity copies from.
 */
#include "platform/com/CallContext.h"

#include "platform/base/WinError.h"

namespace lmn45::com {
namespace {

thread_local const CallerIdentity* t_caller = nullptr;

}  // namespace

HRESULT GetCallerIdentity(CallerIdentity* caller) {
  if (!caller) return E_POINTER;
  if (!t_caller) return E_UNEXPECTED;
  *caller = *t_caller;
  return S_OK;
}

namespace detail {

// Stores the pointer without copying, so the identity must outlive this object.
ServingCall::ServingCall(const CallerIdentity* caller) : m_previous(t_caller) { t_caller = caller; }
ServingCall::~ServingCall() { t_caller = m_previous; }

}  // namespace detail
}  // namespace lmn45::com
