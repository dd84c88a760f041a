/*
 * Keeps one process-wide handler behind a mutex, with an atomic flag beside it that lets a passing
 * thread leave without locking while nothing is installed.
 */
#include "platform/thread/TestPoint.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace lmn45::platform {
namespace {

std::mutex g_handlerLock;
std::shared_ptr<const TestPointHandler> g_handler;  // under g_handlerLock
std::atomic<bool> g_installed{false};

}  // namespace

void TestPoint(const char* point) {
  if (!g_installed.load(std::memory_order_acquire)) return;
  std::shared_ptr<const TestPointHandler> handler;
  {
    std::lock_guard<std::mutex> guard(g_handlerLock);
    // The shared copy keeps the handler alive while it runs outside the lock, so a handler may
    // itself call SetTestPointHandler without a deadlock.
    handler = g_handler;
  }
  if (handler) (*handler)(point);
}

TestPointHandler SetTestPointHandler(TestPointHandler handler) {
  auto next = handler ? std::make_shared<const TestPointHandler>(std::move(handler)) : nullptr;
  std::shared_ptr<const TestPointHandler> previous;
  {
    std::lock_guard<std::mutex> guard(g_handlerLock);
    previous = std::exchange(g_handler, next);
    g_installed.store(next != nullptr, std::memory_order_release);
  }
  return previous ? *previous : TestPointHandler();
}

}  // namespace lmn45::platform
