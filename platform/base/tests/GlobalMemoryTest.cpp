/*
 * Exercises global memory blocks in both forms: movable ones, reached by locking a handle, and
 * fixed ones, whose handle is the address itself. It also covers the lock count and the refusal of
 * unknown handles.
 */
#include "platform/base/GlobalMemory.h"

#include <gtest/gtest.h>

#include "platform/base/WinError.h"

namespace {

TEST(GlobalMemoryTest, MovableBlocksAreLockedThroughTheirHandle) {
  HGLOBAL handle = GlobalAlloc(GHND, 22);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GlobalSize(handle), 22u);
  auto* first = static_cast<unsigned char*>(GlobalLock(handle));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(static_cast<void*>(first), handle);
  for (int i = 0; i < 22; ++i) EXPECT_EQ(first[i], 0) << i;
  first[21] = 7;
  auto* second = static_cast<unsigned char*>(GlobalLock(handle));
  EXPECT_EQ(second, first);
  EXPECT_TRUE(GlobalUnlock(handle));   // still locked once
  EXPECT_FALSE(GlobalUnlock(handle));  // now unlocked
  // FALSE alone is ambiguous: the last error tells a final unlock from a block that was not locked
  // at all.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(GlobalUnlock(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_EQ(GlobalFree(handle), nullptr);
}

TEST(GlobalMemoryTest, FixedBlocksAndUnknownHandles) {
  HGLOBAL fixed = GlobalAlloc(GPTR, 4);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(GlobalLock(fixed), fixed);
  EXPECT_EQ(GlobalSize(fixed), 4u);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
  int unknown = 0;
  EXPECT_EQ(GlobalLock(&unknown), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalSize(&unknown), 0u);
  // GlobalFree reports failure by returning the handle it was given, and success by returning
  // null.
  EXPECT_EQ(GlobalFree(&unknown), static_cast<HGLOBAL>(&unknown));
  EXPECT_EQ(GlobalFree(fixed), fixed);  // freed twice: the second is refused
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

}  // namespace
