/*
 * Exercises the Windows file calls against real files: text translation, open modes, folders,
 * attributes, moves, copies and listings. The tests plant and inspect files directly on the host
 * through Host, Write and Read and use the Windows calls for the behaviour in question, so a
 * mistake in those calls cannot hide behind itself. Each test has its own TempRoot, a member and
 * therefore built before SetUp makes C:\Work, where nearly all the work takes place.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/testing/TempRoot.h"

namespace {

class FileSystem : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(Host(L"C:\\Work")); }

  // A path that cannot be translated marks the test as failed but does not stop it; the caller
  // then goes on with an empty string.
  static std::string Host(const wchar_t* path) {
    std::string host;
    EXPECT_EQ(lmn45::platform::fs::WindowsToHostPath(path, host), ERROR_SUCCESS);
    return host;
  }
  // Binary, so the bytes land exactly as given. The stream is a temporary that closes at the end
  // of the statement, and the file is complete before the next call looks at it.
  static void Write(const wchar_t* path, const std::string& bytes) {
    std::ofstream(Host(path), std::ios::binary) << bytes;
  }
  // Binary as well, so that carriage returns written by text mode stay visible. A file that cannot
  // be opened reads as an empty string, the same as an empty file.
  static std::string Read(const wchar_t* path) {
    std::ifstream in(Host(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The call under test runs as the argument, before this body, and nothing may touch the last
  // error between the two.
  static void ExpectError(BOOL result, DWORD error) {
    EXPECT_FALSE(result);
    EXPECT_EQ(GetLastError(), error);
  }

  lmn45::testing::TempRoot m_root;
};

TEST_F(FileSystem, TextModeWritesCrLfAndReadsItBack) {
  // Without "b" the mode means text: each "\n" goes out as "\r\n", so the 18 characters written
  // become 20 bytes on disk.
  FILE* f = _wfopen(L"C:\\Work\\log.txt", L"w");
  ASSERT_NE(f, nullptr);
  std::fputs("line one\nline two\n", f);
  std::fclose(f);
  EXPECT_EQ(Read(L"C:\\Work\\log.txt"), "line one\r\nline two\r\n");

  f = _wfopen(L"C:\\Work\\log.txt", L"rt");
  ASSERT_NE(f, nullptr);
  char buffer[64] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, n), "line one\nline two\n");

  // Appending translates too. Read back in binary, the file holds the first 20 bytes and then
  // "more\r\n", 26 in all.
  f = _wfopen(L"C:\\Work\\log.txt", L"a");
  ASSERT_NE(f, nullptr);
  std::fputs("more\n", f);
  std::fclose(f);
  f = _wfopen(L"C:\\Work\\log.txt", L"rb");
  ASSERT_NE(f, nullptr);
  n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, n), "line one\r\nline two\r\nmore\r\n");

}

TEST_F(FileSystem, TextModeReadingKeepsALoneCarriageReturn) {
  // Only a carriage return directly before a line feed is dropped. The one after "a" has another
  // letter behind it and the last one has the end of the file; both must come through.
  Write(L"C:\\Work\\cr.txt", "a\rb\r\nc\r");
  FILE* f = _wfopen(L"C:\\Work\\cr.txt", L"r");
  ASSERT_NE(f, nullptr);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  EXPECT_EQ(text, "a\rb\nc\r");
}

TEST_F(FileSystem, OpenModesAreCheckedAndExclusiveCreateKeepsExistingFiles) {
  Write(L"C:\\Work\\keep.xml", "<old/>");
  // "x" has to refuse before anything is truncated, which the unchanged content proves.
  EXPECT_EQ(_wfopen(L"C:\\Work\\keep.xml", L"wx"), nullptr);
  EXPECT_EQ(Read(L"C:\\Work\\keep.xml"), "<old/>");
  FILE* fresh = _wfopen(L"C:\\Work\\new.xml", L"wbx");
  ASSERT_NE(fresh, nullptr);
  std::fclose(fresh);
  // An unknown letter, an encoding suffix, "x" without "w" and an empty mode are all refused. The
  // message identifies the failing mode by its length: 1, 12, 2 or 0.
  for (const wchar_t* mode : {L"q", L"w, ccs=UTF-8", L"rx", L""}) {
    EXPECT_EQ(_wfopen(L"C:\\Work\\keep.xml", mode), nullptr) << std::wstring(mode).size();
  }
  // A missing folder is not made on the way, and a relative path is refused although the host
  // could resolve it.
  EXPECT_EQ(_wfopen(L"C:\\Missing\\x.txt", L"w"), nullptr);
  EXPECT_EQ(_wfopen(L"..\\x.txt", L"w"), nullptr);
}

TEST_F(FileSystem, FoldersAndAttributes) {
  EXPECT_TRUE(CreateDirectoryW(L"C:\\Work\\Sub", nullptr));
  ExpectError(CreateDirectoryW(L"C:\\Work\\Sub", nullptr), ERROR_ALREADY_EXISTS);
  // A missing parent and a path that climbs above the drive are told apart by their codes.
  ExpectError(CreateDirectoryW(L"C:\\Nowhere\\Sub", nullptr), ERROR_PATH_NOT_FOUND);
  ExpectError(CreateDirectoryW(L"C:\\..\\x", nullptr), ERROR_BAD_PATHNAME);

  Write(L"C:\\Work\\Sub\\file.bin", "x");
  EXPECT_EQ(GetFileAttributesW(L"C:\\Work\\Sub"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(L"C:\\Work\\Sub\\file.bin"), FILE_ATTRIBUTE_NORMAL);
  // With no write bit left in the host mode, the file shows as read-only.
  chmod(Host(L"C:\\Work\\Sub\\file.bin").c_str(), 0444);
  EXPECT_EQ(GetFileAttributesW(L"C:\\Work\\Sub\\file.bin"), FILE_ATTRIBUTE_READONLY);
  // The codes separate a missing last component (file not found) from a missing folder on the way
  // to it (path not found).
  EXPECT_EQ(GetFileAttributesW(L"C:\\Work\\Sub\\none.bin"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(L"C:\\Work\\None\\none.bin"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // The order matters: the folder must still hold the file for the first refusal, and the file
  // must be there for the wrong-kind calls. Only once the file is deleted can the folder go.
  ExpectError(RemoveDirectoryW(L"C:\\Work\\Sub"), ERROR_DIR_NOT_EMPTY);
  ExpectError(RemoveDirectoryW(L"C:\\Work\\Sub\\file.bin"), ERROR_DIRECTORY);
  ExpectError(DeleteFileW(L"C:\\Work\\Sub"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileW(L"C:\\Work\\Sub\\file.bin"));
  ExpectError(DeleteFileW(L"C:\\Work\\Sub\\file.bin"), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RemoveDirectoryW(L"C:\\Work\\Sub"));
  ExpectError(RemoveDirectoryW(L"C:\\Work\\Sub"), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileSystem, MoveAndCopyNeverOverwriteUnlessAsked) {
  Write(L"C:\\Work\\a.txt", "A");
  Write(L"C:\\Work\\b.txt", "B");
  // A refused move must leave both files as they were. Note that a move reports
  // ERROR_ALREADY_EXISTS where a copy, below, reports ERROR_FILE_EXISTS.
  ExpectError(MoveFileW(L"C:\\Work\\a.txt", L"C:\\Work\\b.txt"), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read(L"C:\\Work\\a.txt"), "A");
  EXPECT_EQ(Read(L"C:\\Work\\b.txt"), "B");
  ExpectError(CopyFileW(L"C:\\Work\\a.txt", L"C:\\Work\\b.txt", TRUE), ERROR_FILE_EXISTS);
  EXPECT_EQ(Read(L"C:\\Work\\b.txt"), "B");

  EXPECT_TRUE(CopyFileW(L"C:\\Work\\a.txt", L"C:\\Work\\b.txt", FALSE));
  EXPECT_EQ(Read(L"C:\\Work\\b.txt"), "A");
  EXPECT_TRUE(CopyFileW(L"C:\\Work\\a.txt", L"C:\\Work\\c.txt", TRUE));
  EXPECT_EQ(Read(L"C:\\Work\\c.txt"), "A");
  ExpectError(CopyFileW(L"C:\\Work\\missing.txt", L"C:\\Work\\d.txt", FALSE), ERROR_FILE_NOT_FOUND);
  ExpectError(CopyFileW(L"C:\\Work", L"C:\\Work\\d.txt", FALSE), ERROR_ACCESS_DENIED);

  // After the copies both files hold "A", so b.txt gets new content; otherwise the check of a.txt
  // could not show that it was replaced.
  Write(L"C:\\Work\\b.txt", "B2");
  EXPECT_TRUE(MoveFileExW(L"C:\\Work\\b.txt", L"C:\\Work\\a.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read(L"C:\\Work\\a.txt"), "B2");
  EXPECT_EQ(GetFileAttributesW(L"C:\\Work\\b.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(MoveFileW(L"C:\\Work\\a.txt", L"C:\\Work\\moved.txt"));
  EXPECT_EQ(Read(L"C:\\Work\\moved.txt"), "B2");
  ExpectError(MoveFileW(L"C:\\Work\\a.txt", L"C:\\Work\\z.txt"), ERROR_FILE_NOT_FOUND);
  // A null target with the delay flag asks for deletion at the next restart, which is refused as
  // unsupported.
  ExpectError(MoveFileExW(L"C:\\Work\\moved.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT), ERROR_NOT_SUPPORTED);
}

TEST_F(FileSystem, FindMatchesWildcardsWithoutCaseInNameOrder) {
  // Created out of name order and in mixed case, so that neither the sorting nor the case-blind
  // match can succeed by chance.
  for (const wchar_t* name : {L"C:\\Work\\lmn45halsvc_0002_0.exe", L"C:\\Work\\LMN45HALSVC_0001_0.EXE",
                              L"C:\\Work\\lmn45halsvc_0003_1.exe", L"C:\\Work\\other.txt", L"C:\\Work\\noext"}) {
    Write(name, "1234");
  }
  std::filesystem::create_directories(Host(L"C:\\Work\\folder"));

  // Walks a listing to its end and returns the names in the order they came; no match gives an
  // empty list. The last error is read before FindClose, which could change it.
  auto find = [](const wchar_t* pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  };
  using V = std::vector<std::wstring>;
  // "*0.exe" takes 0001_0 and 0002_0 whatever their case, and leaves out 0003_1.
  EXPECT_EQ(find(L"C:\\Work\\lmn45halsvc_*0.exe"), (V{L"LMN45HALSVC_0001_0.EXE", L"lmn45halsvc_0002_0.exe"}));
  EXPECT_EQ(find(L"C:\\Work\\lmn45halsvc_000?_1.exe"), (V{L"lmn45halsvc_0003_1.exe"}));
  // Five files and the folder make 6: "*.*" also matches names without a dot, such as noext, and
  // "." and ".." are not listed.
  EXPECT_EQ(find(L"C:\\Work\\*.*").size(), 6u);
  EXPECT_EQ(find(L"C:\\Work\\fold*"), (V{L"folder"}));

  // A name without wildcards finds the entry itself; for a folder that is the folder, not its
  // contents.
  WIN32_FIND_DATAW data;
  ASSERT_NE(FindFirstFileW(L"C:\\Work\\folder", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_NE(FindFirstFileW(L"C:\\Work\\other.txt", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 4u);

  // No match in an existing folder and a folder that does not exist give different codes.
  EXPECT_EQ(FindFirstFileW(L"C:\\Work\\*.ds", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(L"C:\\Nowhere\\*.ds", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

// A link loop planted among the files of a folder hides none of them from a listing.
TEST_F(FileSystem, FindPassesOverAnEntryThatCannotBeFollowed) {
  Write(L"C:\\Work\\a.ds", "1");
  Write(L"C:\\Work\\c.ds", "3");
  const std::string folder = Host(L"C:\\Work");
  ASSERT_EQ(::symlink("loop.ds", (folder + "/loop.ds").c_str()), 0);  // a link to itself: ELOOP
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(L"C:\\Work\\*.ds", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_STREQ(data.cFileName, L"a.ds");
  ASSERT_TRUE(FindNextFileW(find, &data));
  EXPECT_STREQ(data.cFileName, L"c.ds");
  // By name loop.ds would come after c.ds, so this is the call that would return it; the listing
  // has to end here instead.
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_TRUE(FindClose(find));
}

// Files of 4 GiB and more, and times past 2038, in every process, the 32-bit ones included.
static_assert(sizeof(off_t) == 8, "large-file support");
// With glibc a 32-bit build gets the wide types only when _FILE_OFFSET_BITS and _TIME_BITS are set
// to 64; a build without them stops here.
static_assert(sizeof(time_t) == 8, "64-bit time");

TEST_F(FileSystem, FilesOfMoreThanFourGigabytesAreListedWithTheirSize) {
  // 5 GiB and 7 bytes, so that both halves of the reported size are non-zero and the low half
  // alone would be wrong.
  constexpr uint64_t size = (5ull << 30) + 7;  // sparse: no data is written
  int fd = ::open(Host(L"C:\\Work\\large.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
  Write(L"C:\\Work\\small.txt", "12");

  EXPECT_EQ(GetFileAttributesW(L"C:\\Work\\large.bin"), FILE_ATTRIBUTE_NORMAL);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(L"C:\\Work\\*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, L"large.bin");
  // The high half counts whole units of 4 GiB: 5 GiB + 7 splits into 1 of these and a rest of 1
  // GiB + 7.
  EXPECT_EQ(data.nFileSizeHigh, 1u);
  EXPECT_EQ(data.nFileSizeLow, 7u + (1u << 30));
  ASSERT_TRUE(FindNextFileW(find, &data));
  EXPECT_STREQ(data.cFileName, L"small.txt");
  EXPECT_EQ(data.nFileSizeLow, 2u);
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_TRUE(FindClose(find));
}

}  // namespace
