// A named object whose file another process cuts to nothing while this process holds it: the
// process lives, and its next wait or change finds the object as it first had it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/base/Utf.h"
#include "platform/process/Emulator.h"
#include "platform/process/ProcFolder.h"
#include "platform/sync/Sync.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::HandleGuard;

// Cuts the file to nothing from another process.
bool CutElsewhere(const std::string& path) {
  const pid_t child = lmn45::testing::ForkChild(SIGKILL);
  if (child == 0) _exit(truncate(path.c_str(), 0) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CutObject, AWaitAndAChangeAfterACutFindTheObjectAgain) {
  // qemu-user tells the program a cut page's fault one page past the address that faulted, so
  // no guard can tell it from a fault beside the view; a native kernel tells the address.
  if (lmn45::process::IsEmulatorImage(lmn45::process::ProcFolder(getpid()).Link("exe")))
    GTEST_SKIP() << "under an emulator, whose bus faults name the wrong page";
  lmn45::testing::TempRoot root;
  struct Case {
    const char* what;
    const wchar_t* name;
    HANDLE (*make)(const wchar_t* name);
    BOOL (*change)(HANDLE object);
  };
  const Case cases[] = {
      {"a manual-reset event, set", L"Global\\CutOn",
       [](const wchar_t* name) { return CreateEventW(nullptr, TRUE, TRUE, name); }, nullptr},
      {"a lock event", L"Global\\CutLock", [](const wchar_t* name) { return CreateEventW(nullptr, FALSE, TRUE, name); },
       [](HANDLE object) { return SetEvent(object); }},
      {"a lock semaphore", L"Global\\CutUnit",
       [](const wchar_t* name) { return CreateSemaphoreW(nullptr, 1, 1, name); },
       [](HANDLE object) { return ReleaseSemaphore(object, 1, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandleGuard object(c.make(c.name));
    ASSERT_NE(object.get(), nullptr);
    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator(root.GlobalObjects()))
      if (lmn45::platform::FromUtf8(entry.path().filename().string()) == std::wstring(c.name).substr(7))
        file = entry.path().string();
    ASSERT_FALSE(file.empty());
    for (int cut = 0; cut < 2; ++cut) {
      ASSERT_TRUE(CutElsewhere(file));
      EXPECT_EQ(WaitForSingleObject(object, 0), WAIT_OBJECT_0) << "cut " << cut;
      if (c.change) {
        EXPECT_TRUE(c.change(object)) << "cut " << cut;
      }
      EXPECT_EQ(std::filesystem::file_size(file), 4096u) << "the file has its size again";
    }
    // Another handle of the object in this process finds it too.
    HandleGuard again(c.make(c.name));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  }
}

}  // namespace
