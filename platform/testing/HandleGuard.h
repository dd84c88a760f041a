// Closes a handle at the end of a test scope.
#pragma once

#include "platform/base/Handle.h"

namespace lmn45::testing {

class HandleGuard {
 public:
  explicit HandleGuard(HANDLE handle = nullptr) : m_handle(handle) {}
  ~HandleGuard() {
    if (m_handle) CloseHandle(m_handle);
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE get() const { return m_handle; }
  operator HANDLE() const { return m_handle; }

 private:
  HANDLE m_handle;
};

}  // namespace lmn45::testing
