// Who calls: a server method that runs for a call from another process can ask for the calling
// process's id and user, as the connection's peer credentials tell them (the stand-in of
// CoGetCallContext for the process-id checks the HAL service makes).
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

namespace lmn45::com {

struct CallerIdentity {
  DWORD processId = 0;
  uint32_t userId = 0;  // the host user id
};

// The caller of the call that the calling thread serves now; E_UNEXPECTED when it serves none
// (an in-process call, or no call at all).
HRESULT GetCallerIdentity(CallerIdentity* caller);

namespace detail {

// Marks the calling thread as serving a call of caller until destruction (nests).
class ServingCall {
 public:
  explicit ServingCall(const CallerIdentity* caller);
  ~ServingCall();
  ServingCall(const ServingCall&) = delete;
  ServingCall& operator=(const ServingCall&) = delete;

 private:
  const CallerIdentity* m_previous;
};

}  // namespace detail
}  // namespace lmn45::com
