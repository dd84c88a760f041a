// Files in folders that other users may write: what another user planted (a link, a second
// name, a FIFO, a file or a folder of theirs) is refused, never followed or changed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "platform/fs/SharedFolder.h"
#include "platform/testing/PlantedLinks.h"
#include "platform/testing/TempRoot.h"

namespace {

namespace fs = lmn45::platform::fs;
using lmn45::testing::RootOnly;

// Sets up a folder "shared" that belongs to nobody, opened as m_folder by a process running as
// root, so that each test can play both the planting user and the process that comes across what
// was planted.
class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Giving files to another user takes root. A skip in SetUp also keeps the test body from
    // running.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root's stack and another user";
    ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
    ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(m_shared));
    m_folder = fs::OpenSharedFolder("shared");
    ASSERT_TRUE(m_folder.Valid()) << strerror(errno);
  }
  lmn45::testing::TempRoot m_root;
  // Initialised from m_root, so it has to stay declared after it; members are built in the order
  // of declaration.
  const std::string m_shared = m_root.Path() + "/shared";
  fs::FileDescriptor m_folder;
};

TEST_F(SharedFolderTest, OpensRefuseWhatAnotherUserPlanted) {
  RootOnly file(m_root.Path() + "/secret", RootOnly::File);
  ASSERT_TRUE(lmn45::testing::PlantLinkAsNobody(m_shared + "/link", file.Path()));
  // A second hard link: the file is regular and any owner is accepted below, so the link count of
  // 2 is the only ground for refusing it.
  ASSERT_EQ(link(file.Path().c_str(), (m_shared + "/second").c_str()), 0);
  ASSERT_EQ(mkfifo((m_shared + "/fifo").c_str(), 0666), 0);
  // Made by root and then handed over, which leaves an ordinary file with a single name whose
  // owner alone is in question.
  ASSERT_EQ(close(creat((m_shared + "/theirs").c_str(), 0666)), 0);
  ASSERT_EQ(chown((m_shared + "/theirs").c_str(), lmn45::testing::kNobody, lmn45::testing::kNobody), 0);
  // "theirs" stands here twice: refused when root's own file is asked for, opened when any owner
  // will do.
  const struct {
    const char* name;
    uid_t owner;
    bool opened;
  } cases[] = {
      {"link", fs::kAnyOwner, false},  {"second", fs::kAnyOwner, false}, {"fifo", fs::kAnyOwner, false},
      {"theirs", 0, false},            {"theirs", fs::kAnyOwner, true},  {"missing", fs::kAnyOwner, false},
  };
  for (const auto& c : cases) {
    // Cleared so that a code left from the round before cannot pass for this one.
    errno = 0;
    fs::FileDescriptor opened = fs::OpenFileIn(m_folder.Get(), c.name, O_RDWR | O_APPEND, c.owner);
    EXPECT_EQ(opened.Valid(), c.opened) << c.name;
    if (!c.opened) {
      EXPECT_EQ(errno, std::string(c.name) == "missing" ? ENOENT : EACCES) << c.name;
    } else {
      EXPECT_EQ(write(opened.Get(), "x", 1), 1);
    }
  }
  // A create never goes through what is there, a link included.
  for (const char* name : {"link", "second"}) {
    errno = 0;
    EXPECT_FALSE(fs::CreateFileIn(m_folder.Get(), name, O_WRONLY, 0666).Valid()) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  bool made = true;
  // The name exists, so the refusal to open it must not turn into a create through the link.
  EXPECT_FALSE(fs::OpenOrCreateFileIn(m_folder.Get(), "link", O_WRONLY, 0666, &made).Valid());
  fs::FileDescriptor fresh = fs::OpenOrCreateFileIn(m_folder.Get(), "fresh", O_WRONLY, 0666, &made);
  ASSERT_TRUE(fresh.Valid());
  EXPECT_TRUE(made);
  struct stat status {};
  ASSERT_EQ(fstat(fresh.Get(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0666u) << "whatever the umask";
  // Checked last, after every attempt above, to show that none of them reached root's file through
  // the link or the second name.
  EXPECT_EQ(file.Changes(), "");
}

TEST_F(SharedFolderTest, FoldersOnTheWayAreNeverLinksAndKeepOthersOut) {
  RootOnly folder(m_root.Path() + "/private", RootOnly::Folder);
  ASSERT_TRUE(lmn45::testing::PlantLinkAsNobody(m_shared + "/linked", folder.Path()));
  ASSERT_EQ(mkdir((m_shared + "/open").c_str(), 0777), 0);  // another user's, anyone may empty it
  // mkdir takes the umask off its mode: under 022 the folder would be 0755, writable by its owner
  // alone, and so acceptable. The case needs write rights for everyone and no sticky bit.
  ASSERT_EQ(chmod((m_shared + "/open").c_str(), 0777), 0);
  ASSERT_EQ(chown((m_shared + "/open").c_str(), lmn45::testing::kNobody, lmn45::testing::kNobody), 0);
  // A link as the last component, a link on the way, another user's folder without the sticky bit,
  // and a step up with "..": all end in EACCES.
  for (const char* relative : {"shared/linked", "shared/linked/deeper", "shared/open", "shared/../shared"}) {
    errno = 0;
    EXPECT_FALSE(fs::OpenSharedFolder(relative).Valid()) << relative;
    EXPECT_EQ(errno, EACCES) << relative;
  }
  // With a mode given, missing components would be made; "deeper" must not appear inside the
  // private folder behind the link.
  EXPECT_FALSE(fs::OpenFolderBelow(m_folder.Get(), "linked/deeper", 0755).Valid());
  EXPECT_EQ(folder.Changes(), "");
  // A folder made here is open to every user (01777) whatever the umask; nobody's sticky one is taken.
  fs::FileDescriptor made = fs::OpenSharedFolder("shared/made");
  ASSERT_TRUE(made.Valid());
  struct stat status {};
  ASSERT_EQ(fstat(made.Get(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 01777u);
  EXPECT_EQ(status.st_uid, 0u);
}

TEST_F(SharedFolderTest, ModesChangeOnlyOnWhatIsStillOurs) {
  RootOnly file(m_root.Path() + "/secret", RootOnly::File);
  ASSERT_TRUE(lmn45::testing::PlantLinkAsNobody(m_shared + "/socket", file.Path()));
  // The entry is a link, not a socket, so the kind does not fit. The next call asks for a link of
  // nobody's and is refused all the same.
  EXPECT_FALSE(fs::ChangeModeIn(m_folder.Get(), "socket", 0666, S_IFSOCK, 0));
  EXPECT_FALSE(fs::ChangeModeIn(m_folder.Get(), "socket", 0666, S_IFLNK, lmn45::testing::kNobody)) << "a link, never";
  EXPECT_EQ(file.Changes(), "");
  // bind makes its own entry and fails on a name that is taken, so the link has to go first.
  ASSERT_EQ(unlink((m_shared + "/socket").c_str()), 0);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = m_shared + "/socket";
  // sun_path is a fixed array; strictly less leaves room for the terminator copied with the path.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Same entry, same kind: only the expected owner differs between this refusal and the success
  // that follows.
  EXPECT_FALSE(fs::ChangeModeIn(m_folder.Get(), "socket", 0666, S_IFSOCK, lmn45::testing::kNobody)) << "not nobody's";
  EXPECT_TRUE(fs::ChangeModeIn(m_folder.Get(), "socket", 0666, S_IFSOCK, 0));
  struct stat status {};
  // lstat reads the entry itself, so a link under the name could not pass off its target's mode.
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0666u);
  close(listener);
}

}  // namespace
