/*
 * Checks that the number set in one root is read back both here and in a new process. The child
 * verb prints what it reads, and the test compares that text.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/session/Session.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempRoot.h"

namespace {

LMN45_CHILD_VERB(console_session) {
  printf("%u", WTSGetActiveConsoleSessionId());
  return 0;
}

TEST(SessionTest, TheConsoleSessionIsTheRootsForEveryProcess) {
  lmn45::testing::TempRoot root;
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), lmn45::session::kDefaultConsoleSession);
  // Both ends of the DWORD range are tried; 7 stands last because the final check expects it.
  const DWORD ids[] = {2, WTS_NO_CONSOLE_SESSION, 0, 7};
  for (DWORD id : ids) {
    ASSERT_TRUE(lmn45::session::SetActiveConsoleSessionId(id));
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), id);
    lmn45::testing::Child child({"console_session"});
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.Output(), std::to_string(id));
  }
  {
    lmn45::testing::TempRoot other;
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), lmn45::session::kDefaultConsoleSession) << "a root of its own";
  }
  // The inner root is out of scope, so the outer one's last number must show again.
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 7u);
}

}  // namespace
