// Waiting in the driver's tests: a bounded wait for a condition, and test points at which the
// driver's threads are held or seen (platform/thread/TestPoint.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/thread/TestPoint.h"
#include "platform/thread/Thread.h"

namespace lmn45::driver::testing {

// How long a test waits for something that another thread does at once, in real time: only a
// broken run waits this long.
inline constexpr std::chrono::minutes kWaitBound{1};

// Polls condition (yielding) until it holds; false when the bound passed first.
template <class Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Waits within the bound until no thread whose routine lies in module runs any more; false
// when one still runs (the waiting helper is then left to itself).
inline bool ThreadsOfModuleEnd(HMODULE module) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread waiter([module, ended] {
    platform::WaitForModuleThreads(module);
    *ended = true;
  });
  const bool inTime = WaitFor([&] { return ended->load(); });
  if (inTime) {
    waiter.join();
  } else {
    waiter.detach();
  }
  return inTime;
}

// Records every test point passed while it is installed; a thread that passes a held point
// waits there until the point is released. Destroying it releases every point and waits for the
// threads still inside it; a test that must keep a thread held for good (it would run code that
// is gone) leaks the object instead.
class TestPoints {
 public:
  TestPoints() {
    platform::SetTestPointHandler([this](const char* point) { Pass(point); });
  }
  ~TestPoints() {
    platform::SetTestPointHandler(nullptr);
    std::unique_lock<std::mutex> guard(m_lock);
    m_held.clear();
    m_changed.notify_all();
    m_changed.wait(guard, [this] { return m_inside == 0; });
  }
  TestPoints(const TestPoints&) = delete;
  TestPoints& operator=(const TestPoints&) = delete;

  void Hold(const std::string& point) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_held.insert(point);
  }
  void Release(const std::string& point) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_held.erase(point);
    m_changed.notify_all();
  }
  bool Passed(const std::string& point) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_passed.count(point) != 0;
  }
  // The first of the points that a thread has passed (or is held at), waiting for one within the
  // bound; empty when none was reached.
  std::string WaitForAny(std::initializer_list<std::string> points) {
    std::unique_lock<std::mutex> guard(m_lock);
    std::string reached;
    m_changed.wait_for(guard, kWaitBound, [&] {
      for (const std::string& point : points) {
        if (m_passed.count(point) != 0) {
          reached = point;
          return true;
        }
      }
      return false;
    });
    return reached;
  }
  bool WaitPassed(const std::string& point) { return WaitForAny({point}) == point; }

 private:
  void Pass(const char* text) {
    const std::string point(text);  // the text may lie in a module that goes while the thread waits
    std::unique_lock<std::mutex> guard(m_lock);
    ++m_inside;
    m_passed.insert(point);
    m_changed.notify_all();
    m_changed.wait(guard, [&] { return m_held.count(point) == 0; });
    --m_inside;
    m_changed.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::set<std::string> m_held;
  std::set<std::string> m_passed;
  int m_inside = 0;
};

}  // namespace lmn45::driver::testing
