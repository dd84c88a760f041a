// For a local server of the tests: ends the process once the process that started it has ended
// (a test that failed or was killed), so that no server outlives its test.
#pragma once

#include <unistd.h>

#include <chrono>
#include <thread>

namespace lmn45::zel::testing {

inline void WatchParent() {
  pid_t parent = getppid();
  std::thread([parent] {
    while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    _exit(0);
  }).detach();
}

}  // namespace lmn45::zel::testing
