/*
 * Checks that a handle shares ownership of its object, that a closed handle is refused, and that
 * the last error belongs to one thread.
 */
#include <gtest/gtest.h>
#include <thread>

#include "platform/base/Handle.h"
#include "platform/base/WinError.h"

namespace {

using lmn45::platform::KernelObject;
using lmn45::platform::LookupHandle;
using lmn45::platform::MakeHandle;

// Counts living instances through a counter owned by the test, which must outlive every object.
struct Counted : KernelObject {
  explicit Counted(int* alive) : m_alive(alive) { ++*m_alive; }
  ~Counted() override { --*m_alive; }
  int* m_alive;
};

TEST(HandleTable, ObjectLivesWhileHeldAndCloseTwiceFails) {
  int alive = 0;
  HANDLE h = MakeHandle(std::make_shared<Counted>(&alive));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto held = LookupHandle(h);
  ASSERT_TRUE(held);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(alive, 1) << "a holder keeps the object after CloseHandle";
  EXPECT_EQ(LookupHandle(h), nullptr);
  held.reset();
  EXPECT_EQ(alive, 0);
  // Clears the last error, so the code checked below can only come from the second close.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(HandleTable, DistinctHandlesAndLastErrorIsPerThread) {
  int alive = 0;
  HANDLE a = MakeHandle(std::make_shared<Counted>(&alive));
  HANDLE b = MakeHandle(std::make_shared<Counted>(&alive));
  EXPECT_NE(a, b);
  SetLastError(42);
  DWORD seen = 0;
  // The new thread sees 0, not 42, and the value here survives it.
  std::thread([&] { seen = GetLastError(); }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(GetLastError(), 42u);
  CloseHandle(a);
  CloseHandle(b);
  // No lookup result is held, so closing the handles destroys both objects.
  EXPECT_EQ(alive, 0);
}

}  // namespace
