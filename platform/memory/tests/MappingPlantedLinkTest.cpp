// What another user plants for root's mappings: a link under a mapping's name in the named-object
// folder, and a second name of another mapping's memory in place of a mapping's segment. Root's
// create changes nothing through the link, and its open never maps the other memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/memory/FileMapping.h"
#include "platform/memory/testing/MappingTestSupport.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ChildProgram.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/PlantedLinks.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::Child;
using lmn45::testing::HandleGuard;
using lmn45::testing::Wide;

constexpr DWORD kMappingSize = 65536;

class MappingPlantedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root's stack and another user";
    ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  }
  lmn45::testing::TempRoot m_root;
  SECURITY_ATTRIBUTES m_shared{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), FALSE};
};

TEST_F(MappingPlantedLinks, ACreateChangesNothingThroughALinkUnderTheName) {
  // As on a shared machine: another user came first and made the folders.
  ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(m_root.Path() + "/kernel"));
  ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(m_root.Path() + "/kernel/Global"));
  lmn45::testing::RootOnly file(m_root.Path() + "/secret", lmn45::testing::RootOnly::File);
  ASSERT_TRUE(lmn45::testing::PlantLinkAsNobody(m_root.Path() + "/kernel/Global/Raster", file.Path()));
  HandleGuard mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, &m_shared, PAGE_READWRITE, 0, kMappingSize, L"Global\\Raster"));
  EXPECT_NE(mapping.get(), nullptr) << "root's own, in root's folder";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(file.Changes(), "");
}

// The segment of a held mapping made a second name of root's private mapping's memory (as any
// user may do to a file of theirs where fs.protected_hardlinks is 0, and root here): an open of
// the held mapping is refused, whoever holds it.
TEST_F(MappingPlantedLinks, AnOpenNeverMapsAnotherMappingsMemory) {
  HandleGuard mine(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingSize, L"Global\\Mine"));
  ASSERT_NE(mine.get(), nullptr);
  auto* view = static_cast<char*>(MapViewOfFile(mine, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  strcpy(view, "root's raster");
  HandleGuard ready(CreateEventW(&m_shared, FALSE, FALSE, L"Global\\HolderReady"));
  ASSERT_NE(ready.get(), nullptr);
  for (const char* holder : {"nobody", "root"}) {
    SCOPED_TRACE(std::string("held by ") + holder);
    const std::string name = std::string("Held") + holder;
    Child child({"hold_mapping", "Global\\" + name, std::to_string(kMappingSize), holder, "Global\\HolderReady"});
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "the holder made its mapping";
    const std::string segment = lmn45::testing::GlobalSegmentFile(name);
    ASSERT_EQ(unlink(segment.c_str()), 0);
    ASSERT_EQ(link(lmn45::testing::GlobalSegmentFile("Mine").c_str(), segment.c_str()), 0);
    SetLastError(0);
    HandleGuard opened(OpenFileMappingW(FILE_MAP_READ, FALSE, Wide("Global\\" + name).c_str()));
    EXPECT_EQ(opened.get(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    if (opened.get()) {
      auto* seen = static_cast<const char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
      ASSERT_NE(seen, nullptr);
      EXPECT_STRNE(seen, "root's raster") << "another mapping's memory";
      UnmapViewOfFile(seen);
    }
  }
  // The killed holders' mappings go with the next open of any object, not with the root.
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"Global\\Nothing"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(lmn45::testing::GlobalSegmentFile("Heldroot")));
  UnmapViewOfFile(view);
}

// A file that another user made under the name of a mapping root makes, a whole header and
// nothing after it, held as a mapping's holders hold it: root's create answers, and lives.
TEST_F(MappingPlantedLinks, AHeldFileWithNoBlockKillsNoCreate) {
  ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(m_root.Path() + "/kernel"));
  ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(m_root.Path() + "/kernel/Global"));
  // A mapping's type, its block of 8 bytes, and nothing after the header.
  const pid_t holder = lmn45::testing::HoldHeadedFileAsNobody(m_root.Path() + "/kernel/Global/Headed", 4, 8, 64);
  ASSERT_GT(holder, 0) << "nobody could not make and hold the file";
  int status = 0;
  const pid_t maker = lmn45::testing::ForkChild(SIGKILL);
  if (maker == 0) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &m_shared, PAGE_READWRITE, 0, kMappingSize,
                                        L"Global\\Headed");
    if (mapping) CloseHandle(mapping);
    _exit(0);
  }
  EXPECT_EQ(waitpid(maker, &status, 0), maker);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_FALSE(WIFSIGNALED(status)) << "root's create ended by signal " << WTERMSIG(status);
}

}  // namespace
