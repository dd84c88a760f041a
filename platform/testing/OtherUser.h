// Test support for objects that another user opens: a child becomes nobody, and says what a
// create answered.
#pragma once

#include <unistd.h>

#include <string>

#include "platform/base/Handle.h"
#include "platform/base/WinError.h"

namespace lmn45::testing {

// The calling process becomes the user nobody; false when it cannot (not root).
inline bool BecomeNobody() { return setgid(65534) == 0 && setuid(65534) == 0; }

// ", joined", ", created" or ", create denied <error>" for what a create answered; closes it.
inline std::string CreateAnswer(HANDLE created) {
  if (created == nullptr) return ", create denied " + std::to_string(GetLastError());
  std::string answer = GetLastError() == ERROR_ALREADY_EXISTS ? ", joined" : ", created";
  CloseHandle(created);
  return answer;
}

}  // namespace lmn45::testing
