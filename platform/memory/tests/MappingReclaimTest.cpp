// A named mapping whose every holder was killed goes at the next create of an object of the
// root, or open of one that nobody holds: its object file and its shared-memory segment are
// removed, whichever user held it; a mapping that a live process holds stays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/memory/FileMapping.h"
#include "platform/memory/testing/MappingTestSupport.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::Child;
using lmn45::testing::HandleGuard;

constexpr char kMetaSize[] = "2621440";  // a Meta buffer's

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

TEST(MappingReclaim, TheMappingOfKilledHoldersGoesAtTheNextCreateOrOpen) {
  lmn45::testing::TempRoot root;
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  }
  SECURITY_ATTRIBUTES shared{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), FALSE};
  HandleGuard ready(CreateEventW(&shared, FALSE, FALSE, L"Global\\HolderReady"));
  ASSERT_NE(ready.get(), nullptr);
  struct Case {
    const char* user;
    const char* trigger;
    std::function<void()> next;  // a create or an open of another object
  };
  const Case cases[] = {
      {"root", "a create of another object", [] { CloseHandle(CreateEventW(nullptr, TRUE, FALSE, L"Global\\Other")); }},
      {"root", "an open of a missing object", [] { EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"Global\\Missing"), nullptr); }},
      {"nobody", "a create of another object",
       [] { CloseHandle(CreateSemaphoreW(nullptr, 1, 1, L"Local\\Other")); }},
  };
  int index = 0;
  for (const Case& c : cases) {
    if (std::string(c.user) == "nobody" && !asRoot) continue;
    SCOPED_TRACE(std::string(c.user) + "'s mapping, " + c.trigger);
    const std::string name = "Meta_" + std::to_string(4242 + index++) + "_1";
    Child holder({"hold_mapping", "Global\\" + name, kMetaSize, c.user, "Global\\HolderReady"});
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "the holder made its mapping";
    const std::string file = lmn45::testing::GlobalObjectFile(name), segment = lmn45::testing::GlobalSegmentFile(name);
    ASSERT_TRUE(Exists(file) && Exists(segment));
    c.next();
    EXPECT_TRUE(Exists(file) && Exists(segment)) << "a live holder's mapping stays";
    holder.Kill();
    EXPECT_TRUE(Exists(file) && Exists(segment)) << "nothing took it away by itself";
    c.next();
    EXPECT_FALSE(Exists(file)) << "the object file stayed";
    EXPECT_FALSE(Exists(segment)) << "the segment stayed";
    SetLastError(0);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, lmn45::testing::Wide("Global\\" + name).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
}

}  // namespace
