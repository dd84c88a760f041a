#include <gtest/gtest.h>

#include <thread>

#include "platform/sync/CriticalSection.h"

namespace {

TEST(CriticalSection, OwnerEntersAgainAndOthersGetInOnlyAfterTheLastLeave) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section)) << "recursive for its owner";
  auto otherGetsIn = [&] {
    BOOL entered = FALSE;
    std::thread([&] {
      entered = TryEnterCriticalSection(&section);
      if (entered) LeaveCriticalSection(&section);
    }).join();
    return entered != FALSE;
  };
  EXPECT_FALSE(otherGetsIn());
  LeaveCriticalSection(&section);
  EXPECT_FALSE(otherGetsIn()) << "one entry still open";
  LeaveCriticalSection(&section);
  EXPECT_TRUE(otherGetsIn());
  DeleteCriticalSection(&section);
}

}  // namespace
