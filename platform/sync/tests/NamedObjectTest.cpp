// Named objects within one process: create-or-open, namespaces, types and lifetime.
#include <gtest/gtest.h>

#include "platform/sync/Sync.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::HandleGuard;

// Checks how named events, semaphores and mutexes behave when one process creates, opens and
// closes them by name. Nearly every case pairs a returned handle with GetLastError, which tells a
// fresh object (ERROR_SUCCESS) from a joined one (ERROR_ALREADY_EXISTS), so the error has to be
// read before another call can replace it. Zero-timeout waits then show which object a handle
// reached, by its state, without ever blocking. Objects last only while a handle is open, so
// guards hold them for as long as a name must stay taken.
class NamedObjects : public ::testing::Test {
 protected:
  // Built anew for each test, so a name used in one test can't be met in another. As a fixture
  // member it outlives the guards local to a test body.
  lmn45::testing::TempRoot m_root;
};

TEST_F(NamedObjects, SecondCreateJoinsAndIgnoresItsInitialState) {
  HandleGuard first(CreateEventW(nullptr, TRUE, FALSE, L"Global\\Joined"));
  ASSERT_NE(first.get(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HandleGuard second(CreateEventW(nullptr, FALSE, TRUE, L"Global\\Joined"));
  ASSERT_NE(second.get(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The second create asked for a set, auto-reset event. A timeout shows the first create's unset
  // state stands.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT) << "initial state of the second create ignored";
  ASSERT_TRUE(SetEvent(second));
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  // Had the second create's auto-reset applied, the wait before this one would have used up the
  // signal and this one would time out.
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "still the first create's manual reset";

  HandleGuard semaphore(CreateSemaphoreW(nullptr, 1, 1, L"Global\\JoinedSem"));
  HandleGuard again(CreateSemaphoreW(nullptr, 0, 5, L"Global\\JoinedSem"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  LONG previous = -1;
  // The count is already 1 of 1, so one more would pass the maximum; under the second create's
  // values, 0 of 5, the release would succeed.
  EXPECT_FALSE(ReleaseSemaphore(again, 1, &previous)) << "the first create's maximum of 1 holds";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
}

TEST_F(NamedObjects, OpenOfAMissingOrClosedNameFails) {
  SetLastError(0);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\Nobody"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, L"Global\\Briefly");
  HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, L"Global\\Briefly");
  ASSERT_NE(opened, nullptr);
  // Closes the creating handle first, so that the opened one alone keeps the object.
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0) << "lives while a handle is open";
  ASSERT_TRUE(CloseHandle(opened));
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"Global\\Briefly"), nullptr) << "gone with the last handle";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HandleGuard fresh(CreateEventW(nullptr, TRUE, FALSE, L"Global\\Briefly"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT) << "a fresh object with the new initial state";
}

TEST_F(NamedObjects, NameOfAnotherTypeIsRefused) {
  // Held through the loop: without an open handle the name would be free, and the creates below
  // would succeed.
  HandleGuard event(CreateEventW(nullptr, TRUE, FALSE, L"Global\\Typed"));
  struct Case {
    const char* what;
    HANDLE (*attempt)();
  };
  for (Case c : {Case{"create semaphore", [] { return CreateSemaphoreW(nullptr, 1, 1, L"Global\\Typed"); }},
                 Case{"open semaphore", [] { return OpenSemaphoreW(SYNCHRONIZE, FALSE, L"Global\\Typed"); }},
                 Case{"create mutex", [] { return CreateMutexW(nullptr, FALSE, L"Global\\Typed"); }}}) {
    // Clears the error left by the round before, which is the same code and would hide an attempt
    // that set none.
    SetLastError(0);
    EXPECT_EQ(c.attempt(), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.what;
  }
}

TEST_F(NamedObjects, GlobalAndSessionNamesAreSeparateNamespaces) {
  HandleGuard global(CreateEventW(nullptr, TRUE, TRUE, L"Global\\Spaces"));
  HandleGuard local(CreateEventW(nullptr, TRUE, FALSE, L"Local\\Spaces"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "Local\\ is not Global\\";
  HandleGuard bare(CreateEventW(nullptr, TRUE, TRUE, L"Spaces"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a bare name is a session name";
  // The bare create asked for a set event and the Global one is set, so only the unset Local event
  // can give this timeout.
  EXPECT_EQ(WaitForSingleObject(bare, 0), WAIT_TIMEOUT);
  HandleGuard prefixCase(OpenEventW(SYNCHRONIZE, FALSE, L"GLOBAL\\Spaces"));
  EXPECT_NE(prefixCase.get(), nullptr) << "the namespace prefix ignores case";
  SetLastError(0);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"Global\\spaces"), nullptr) << "the name itself does not";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The pair "a/b" and "a%2Fb" would collide if a slash were escaped but the percent sign were not,
// and ".." is a parent folder to a file system if used as it stands.
TEST_F(NamedObjects, NamesWithAnyCharactersStayDistinct) {
  // Names as the driver and the service build them: braces, '!', '#', '&', spaces, '/'.
  const wchar_t* names[] = {L"Global\\{A1B2}!LMN45 #1!SIMPLEX:F1!0", L"Global\\{A1B2}!LMN45 #1!SIMPLEX:F2!1",
                            L"Global\\a/b", L"Global\\a%2Fb", L"Global\\\u00e9v\u00e9nement", L"Global\\.."};
  // All handles stay open until the end, since a name closed early would be free again and a later
  // clash with it would pass as a fresh object.
  std::vector<HANDLE> handles;
  for (const wchar_t* name : names) {
    handles.push_back(CreateEventW(nullptr, TRUE, FALSE, name));
    ASSERT_NE(handles.back(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "each name is its own object";
  }
  for (HANDLE handle : handles) CloseHandle(handle);
}

TEST_F(NamedObjects, BadNamesAreRefused) {
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, L"Other\\Name"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(NamedObjectRoots, EachRootHasItsOwnNamespace) {
  HANDLE first;
  {
    lmn45::testing::TempRoot root;
    first = CreateEventW(nullptr, TRUE, TRUE, L"Global\\PerRoot");
    ASSERT_NE(first, nullptr);
    lmn45::testing::TempRoot other;
    // The first object is still open under the same name, so success here comes from the newer
    // root alone.
    HandleGuard second(CreateEventW(nullptr, TRUE, FALSE, L"Global\\PerRoot"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  }
  // Closed after both roots have gone out of scope, so the handle outlives the root it was made
  // under.
  CloseHandle(first);
}

}  // namespace
