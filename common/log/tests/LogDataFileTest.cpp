// Data files in the LOGDATA folder: names, numbering, the pointer line, empty texts, levels,
// a missing folder and names that are already taken.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/log/LogInterface.h"
#include "common/log/testing/FakeLog.h"
#include "platform/base/WinError.h"
#include "platform/clock/Clock.h"
#include "platform/fs/WinPath.h"
#include "platform/testing/TempRoot.h"

using lmn45::testing::FakeLog;
using lmn45::testing::PublishedLog;

namespace {

// Runs the data-file operations of a logging class and compares the folder's entries, the bytes of
// the files and the lines that reach a FakeLog. The fixture publishes that log in g_LogObject and
// sets a manual clock before a test builds its CDataThing, because the object is set up in its
// constructor. With the clock fixed, the objects expect one time prefix, and only the counter,
// display name, given name and extension tell their files apart.
constexpr wchar_t kUsb[] = L"USB Device";
constexpr wchar_t kUsbData[] = L"USB Device.Data";
constexpr wchar_t kFolder[] = L"C:\\ProgramData\\Kestrelon\\Diagnostics\\LOGDATA\\";
// 2026-03-05 13:07:09 UTC
constexpr int64_t kWallMs = 1772716029000;
// The pointer line is compared as literal text, so the two backslashes between folder and file
// name belong to the expected value. The time is written with dots because a Windows file name
// cannot hold a colon.
constexpr wchar_t kPrefix[] = L"C:\\ProgramData\\Kestrelon\\Diagnostics\\LOGDATA\\\\2026-03-05 13.07.09";

// A logging class set up at construction, as every caller's flag test sets it up before the
// first data file.
class CDataThing : public CLogClient {
 public:
  // The set-up happens here only if a log is published at this moment; an object built earlier
  // stays without it until something asks for its log object or feature flag.
  explicit CDataThing(const wchar_t* name = kUsb) : CLogClient(name) { GetLogObject(); }
};

// Uses EXPECT because the fatal ASSERT forms need a function that returns void.
std::string HostPath(const std::wstring& windowsPath) {
  std::string host;
  EXPECT_EQ(lmn45::platform::fs::WindowsToHostPath(windowsPath, host), static_cast<DWORD>(ERROR_SUCCESS));
  return host;
}

// Binary mode keeps CR LF visible. A file that cannot be opened reads as an empty string, so a
// match with non-empty text also shows that the file exists.
std::string ReadBytes(const std::wstring& windowsPath) {
  std::ifstream in(HostPath(windowsPath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Needs the folder: directory_iterator throws when it is missing. The set makes the order of the
// listing irrelevant.
std::set<std::string> FolderEntries() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(HostPath(kFolder))) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class LogDataFileTest : public ::testing::Test {
 protected:
  // The plain feature gets only the info bit, while the data feature gets all three levels. Tests
  // that need other words overwrite them before they build their object.
  LogDataFileTest() : clock(1000000, kWallMs), published(&log) {
    log.SetFlags(kUsb, LEC_INFO);
    log.SetFlags(kUsbData, LEC_ERROR | LEC_WARNING | LEC_INFO);
  }

  void MakeFolder() { std::filesystem::create_directories(HostPath(kFolder)); }

  // The order of these members matters. They are destroyed in reverse, so published clears
  // g_LogObject before log goes away, and root outlives everything else.
  lmn45::testing::TempRoot root;
  lmn45::platform::clock::ManualClock clock;
  FakeLog log;
  PublishedLog published;
};

TEST_F(LogDataFileTest, FilesOfOneObjectAreNumberedUnderOnePrefixAndPointedAt) {
  MakeFolder();
  CDataThing thing;
  thing._LogDataFileXML(L"ScanWindow", L"<a>\n<b/>\n</a>", LEC_INFO);
  thing._LogDataFile(L"Inquiry", L"line 1\nline 2 \u00e9\u4e2d", LEC_WARNING);

  const std::wstring first = std::wstring(kPrefix) + L"-0000-USB Device-ScanWindow.xml";
  const std::wstring second = std::wstring(kPrefix) + L"-0001-USB Device-Inquiry.txt";
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].text, L"LARGE FILE " + first);
  EXPECT_EQ(log.lines[0].level, static_cast<unsigned>(LEC_INFO));
  EXPECT_EQ(log.lines[0].feature, kUsbData);
  EXPECT_EQ(log.lines[1].text, L"LARGE FILE " + second);
  EXPECT_EQ(log.lines[1].level, static_cast<unsigned>(LEC_WARNING));
  // Single-byte text with CR LF line ends; a character beyond one byte cannot be written.
  EXPECT_EQ(ReadBytes(first), "<a>\r\n<b/>\r\n</a>");
  EXPECT_EQ(ReadBytes(second), "line 1\r\nline 2 \xE9?");
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"2026-03-05 13.07.09-0000-USB Device-ScanWindow.xml",
                                                     "2026-03-05 13.07.09-0001-USB Device-Inquiry.txt"}));
}

// Each object counts from 0 on its own, so a taken name has to push the number on. first takes
// 0000; second also starts at 0000, finds it taken and gets 0001; first then tries 0001 and ends
// at 0002. The other display name makes a different file name, so its 0000 is free.
TEST_F(LogDataFileTest, AnotherObjectNeverOverwritesAFileOfTheSameName) {
  MakeFolder();
  // Two objects of one class set up in the same second, and one of another class.
  CDataThing first;
  CDataThing second;
  CDataThing other(L"Scanner Base");
  first._LogDataFile(L"Dump", L"first", LEC_INFO);
  second._LogDataFile(L"Dump", L"second", LEC_INFO);
  first._LogDataFile(L"Dump", L"third", LEC_INFO);
  other._LogDataFile(L"Dump", L"other", LEC_INFO);

  const std::wstring name0 = std::wstring(kPrefix) + L"-0000-USB Device-Dump.txt";
  const std::wstring name1 = std::wstring(kPrefix) + L"-0001-USB Device-Dump.txt";
  const std::wstring name2 = std::wstring(kPrefix) + L"-0002-USB Device-Dump.txt";
  EXPECT_EQ(ReadBytes(name0), "first");
  EXPECT_EQ(ReadBytes(name1), "second");
  EXPECT_EQ(ReadBytes(name2), "third");
  EXPECT_EQ(ReadBytes(std::wstring(kPrefix) + L"-0000-Scanner Base-Dump.txt"), "other");
  // Each pointer names the file that holds the text.
  EXPECT_EQ(log.Texts(), (std::vector<std::wstring>{L"LARGE FILE " + name0, L"LARGE FILE " + name1,
                                                     L"LARGE FILE " + name2,
                                                     L"LARGE FILE " + std::wstring(kPrefix) +
                                                         L"-0000-Scanner Base-Dump.txt"}));
}

TEST_F(LogDataFileTest, EmptyContentWritesNoFileAndPointsAtNothing) {
  MakeFolder();
  struct Case {
    ULONG featureFlags;
    std::vector<std::wstring> texts;
  };
  // The extra <NULLSTRING> line depends on the info bit of the plain feature, not on the data
  // feature or the level passed in. The pointer line comes in both cases, with no path after it.
  const Case cases[] = {
      {LEC_INFO, {L"<NULLSTRING>", L"LARGE FILE "}},
      {LEC_ERROR, {L"LARGE FILE "}},
  };
  for (const Case& c : cases) {
    log.lines.clear();
    log.SetFlags(kUsb, c.featureFlags);
    CDataThing thing;
    thing._LogDataFile(L"Empty", L"", LEC_ERROR);
    EXPECT_EQ(log.Texts(), c.texts);
    EXPECT_EQ(log.lines.back().level, static_cast<unsigned>(LEC_ERROR));
    EXPECT_EQ(log.lines.back().feature, kUsbData);
    // The counter did not move.
    thing._LogDataFile(L"Full", L"x", LEC_ERROR);
    EXPECT_EQ(log.lines.back().text, L"LARGE FILE " + std::wstring(kPrefix) + L"-0000-USB Device-Full.txt");
    // The next round builds a new object that counts from 0 again; a file left here would push it
    // to 0001. The final check for an empty folder needs the removal too.
    std::filesystem::remove(HostPath(std::wstring(kPrefix) + L"-0000-USB Device-Full.txt"));
  }
  EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(LogDataFileTest, OnlyTheThreeLevelsGetAPointerLine) {
  MakeFolder();
  CDataThing thing;
  // 3 is the error and warning bits together and 8 is outside the level bits, so neither equals a
  // single level. The files are still written and numbered; only the pointer line is dropped.
  thing._LogLargeFile(L"Three", L"3", L"bin", static_cast<LogEntryClass>(3));
  thing._LogLargeFile(L"Eight", L"8", L"bin", static_cast<LogEntryClass>(8));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"2026-03-05 13.07.09-0000-USB Device-Three.bin",
                                                     "2026-03-05 13.07.09-0001-USB Device-Eight.bin"}));
}

TEST_F(LogDataFileTest, WithoutTheFolderNothingIsWrittenButThePointerStillFollows) {
  CDataThing thing;
  thing._LogDataFile(L"Lost", L"text", LEC_ERROR);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].text, L"LARGE FILE " + std::wstring(kPrefix) + L"-0000-USB Device-Lost.txt");
  // The operation must not create missing folders itself, not even the upper ones.
  EXPECT_FALSE(std::filesystem::exists(HostPath(L"C:\\ProgramData\\Kestrelon")));
  // The folder made later (by an installer) receives the next files.
  MakeFolder();
  thing._LogDataFile(L"Found", L"text", LEC_ERROR);
  // The failed file has used up 0000, so the first one that reaches the disk is 0001.
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"2026-03-05 13.07.09-0001-USB Device-Found.txt"}));
}

TEST_F(LogDataFileTest, NothingHappensWithoutNamesOrBeforeTheSetUp) {
  MakeFolder();
  g_LogObject.Set(nullptr);
  CDataThing notSetUp;
  g_LogObject.Set(&log);
  // Publishing a log afterwards is not enough: the data-file operation does not do the set-up
  // itself, so this object still writes nothing.
  notSetUp._LogDataFile(L"Early", L"text", LEC_INFO);
  CDataThing thing;
  thing.GetLogObject();
  // This object is set up, so the null argument alone stops each call: name, content and extension
  // in turn.
  thing._LogLargeFile(nullptr, L"text", L"txt", LEC_INFO);
  thing._LogLargeFile(L"n", nullptr, L"txt", LEC_INFO);
  thing._LogLargeFile(L"n", L"text", nullptr, LEC_INFO);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(LogDataFileTest, TheHelperMakesTheTextOnlyWhenTheDataFeatureWantsTheLevel) {
  MakeFolder();
  log.SetFlags(kUsbData, LEC_ERROR);
  CDataThing thing;
  int made = 0;
  // Returns a temporary string. Its c_str() stays valid through the call because the helper places
  // the whole expression inside the call's argument list.
  auto document = [&made] {
    ++made;
    return std::wstring(L"<Doc/>");
  };
  LOG_DATA_FILE_XML_OF(thing, L"Info", document().c_str(), LEC_INFO);
  EXPECT_EQ(made, 0);
  LOG_DATA_FILE_XML_OF(thing, L"Error", document().c_str(), LEC_ERROR);
  EXPECT_EQ(made, 1);
  LOG_DATA_FILE_OF(thing, L"Text", document().c_str(), LEC_ERROR);
  // The skipped info document took no number, so the error document gets 0000.
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"2026-03-05 13.07.09-0000-USB Device-Error.xml",
                                                     "2026-03-05 13.07.09-0001-USB Device-Text.txt"}));
}

}  // namespace
