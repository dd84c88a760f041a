// The tests' bounded wait in real time, whatever clock the platform keeps meanwhile: until a
// condition holds, looking every millisecond.
#pragma once

#include <chrono>
#include <thread>

namespace lmn45::halsvc::testing {

inline constexpr std::chrono::milliseconds kRealTimeBound{30000};

// True once pred holds; false when it still does not after the bound.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds bound = kRealTimeBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace lmn45::halsvc::testing
