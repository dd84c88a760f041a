// End to end across processes: a scanner served by an lmn45sim process is found and opened by
// this one, and is gone when the daemon ends.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lld/transport/protocol/CAvisionInterface.h"
#include "lld/transport/usb/Device.h"
#include "lld/transport/usb/ScannerEnum.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/ModelUsbIds.h"
#include "sim/daemon/testing/DaemonProcess.h"
#include "sim/model/ModelState.h"

namespace {

using Daemon = lmn45::testing::DaemonProcess;

// Sets only the ids to look for; the search itself is FindScanners. A test that calls this again
// therefore looks afresh instead of reading the paths of an earlier search.
CScannerEnum ModelScanners() {
  CScannerEnum scanners;
  scanners.m_dwVID = LMN45_USB_VENDOR_ID;
  scanners.m_dwPID = LMN45_USB_PRODUCT_ID;
  return scanners;
}

TEST(DaemonTest, AScannerServedByAnotherProcessIsFoundAndOpened) {
  // Declared before the daemon so that it outlives it: locals are destroyed in reverse order, and
  // the daemon still works in this root until its destructor has run.
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
  Daemon daemon("DAEMON01");
  // Waiting for this line is what orders the two processes; a search made before it could run
  // ahead of the plug-in.
  ASSERT_EQ(daemon.FirstLine(), "ready DAEMON01");

  CScannerEnum scanners = ModelScanners();
  ASSERT_TRUE(scanners.FindScanners());
  // Ends the test unless there is exactly one path, as front() below needs a list that is not
  // empty.
  ASSERT_EQ(scanners.m_ScannerPaths.size(), 1u);
  const std::wstring path = scanners.m_ScannerPaths.front();
  // The serial stands in lower case in the path: DAEMON01 is served, daemon01 is found.
  EXPECT_EQ(path, L"\\\\?\\usb#vid_2f45&pid_0145#daemon01#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");

  CUSBDevice channel;
  channel.SetUniqueName(path);
  ASSERT_TRUE(channel.Open()) << channel.m_dwLastIoError;
  EXPECT_TRUE(channel.ResetPipe(READ_DATA_PIPE));
  EXPECT_TRUE(channel.CancelPipeIo(WRITE_DATA_PIPE));
  // A second handle on the same device beside the first, as the button thread keeps one.
  HANDLE second = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(second);
  EXPECT_EQ(lmn45::platform::pnp::InstalledDevices().size(), 1u);

  // Stopped while the channel is still open, so the next search shows that an open handle does not
  // keep the scanner listed, and Close then runs with no daemon at the other end.
  EXPECT_EQ(daemon.Stop(SIGTERM), 0);
  EXPECT_FALSE(ModelScanners().FindScanners());
  channel.Close();
}

TEST(DaemonTest, AKilledDaemonUnplugsItsScannerAndTheKeyStays) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
  {
    Daemon daemon("DAEMON02");
    ASSERT_EQ(daemon.FirstLine(), "ready DAEMON02");
    // The twin gets no further than its start: its stdout ends without a line, which FirstLine
    // gives as an empty string. The search after it shows that the failed start did not disturb
    // the first daemon's scanner.
    Daemon twin("DAEMON02");
    EXPECT_EQ(twin.FirstLine(), "");  // the serial is served already
    EXPECT_TRUE(ModelScanners().FindScanners());
    // SIGKILL cannot be caught, so the daemon tidies nothing up. That the scanner is gone below
    // has to come from the side that looks for it. Stop also reaps the process, so it has truly
    // ended by then.
    daemon.Stop(SIGKILL);
  }
  EXPECT_FALSE(ModelScanners().FindScanners());
  // Opened by its path without a search, as a program that remembered the path would do; the error
  // must be that of a missing file.
  HANDLE h = CreateFileW(L"\\\\?\\usb#vid_2f45&pid_0145#daemon02#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
                         GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(lmn45::platform::pnp::InstalledDevices().size(), 1u);

  Daemon again("DAEMON02");  // a new daemon after a killed one takes the endpoint over
  ASSERT_EQ(again.FirstLine(), "ready DAEMON02");
  EXPECT_TRUE(ModelScanners().FindScanners());
  // Still one: the second plug-in of a serial takes up the key that the first one left instead of
  // adding another.
  EXPECT_EQ(lmn45::platform::pnp::InstalledDevices().size(), 1u);
}

// The serial becomes part of file names under the root, such as the device's lock, so one that
// holds a path must be turned down before anything is made from it.
TEST(DaemonTest, AnInvalidSerialIsRefused) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
  Daemon daemon("../escape");
  EXPECT_EQ(daemon.FirstLine(), "");
  // Signal 0 sends nothing and only waits for the end. The exit status is 2 for a bad command
  // line, as here, and 1 for a state file that cannot be used.
  EXPECT_EQ(daemon.Stop(0), 2);
}

// The daemon's feeder: a host scans duplex pages until the scanner reports no paper.
struct SheetsCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits or underscores.
  const char* name;
  std::vector<std::string> options;
  // The duplex pages expected, one for each sheet in the feeder.
  unsigned pages;
};

class DaemonSheetsTest : public ::testing::TestWithParam<SheetsCase> {};

TEST_P(DaemonSheetsTest, TheFeederHoldsTheSheetsAsked) {
  const SheetsCase& c = GetParam();
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
  Daemon daemon("DAEMON03", c.options);
  ASSERT_EQ(daemon.FirstLine(), "ready DAEMON03");
  CUSBDevice channel;
  channel.SetUniqueName(L"\\\\?\\usb#vid_2f45&pid_0145#daemon03#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
  ASSERT_TRUE(channel.Open()) << channel.m_dwLastIoError;
  CAvisionInterface scanner;
  scanner.m_bNewProtocol = true;
  scanner.SetDeviceObject(&channel, SCANNER_DEVICE_USB);

  // A small window keeps each side within one read. With both sides asked for, the 8 lines cover
  // the pair: each side comes as 4 lines of 32 pixels at a byte each, 128 bytes.
  AvisionWindowParams window{};
  window.Data.Length = 62;
  window.Desc.ImageComp = 2;
  window.Desc.ADF = 0x80;
  window.Desc.SetCapEx1 = 0x10;  // both sides
  window.Desc.PixelNum = 32;
  window.Desc.LineNum = 8;
  unsigned pages = 0;
  // Two attempts more than there are pages: one for the check that finds the feeder empty, and one
  // so that a feeder with too many sheets shows up as a wrong count. The bound also ends the loop
  // if the feeder never empties.
  for (unsigned attempt = 0; attempt < c.pages + 2; ++attempt) {
    // Filled with a value other than 0, so that a check that wrote nothing would not read as an
    // empty feeder.
    BYTE status = 0xEE;
    ASSERT_TRUE(scanner.MediaCheckNew(&status));
    if (status == 0) break;
    ASSERT_TRUE(scanner.SetWindowNew(&window));
    unsigned ends = 0;
    // Two reads are enough for a page, one per side; the limit of four stops a scanner that never
    // reports an end.
    for (int read = 0; read < 4 && ends < 2; ++read) {
      std::vector<BYTE> buffer(4096);
      DWORD delivered = 0, s1 = 0, s2 = 0, s3 = 0, failed = 0;
      BYTE end = 0, second = 0;
      ASSERT_TRUE(scanner.ReadImageData(buffer.data(), 4096, &delivered, &end, &s1, &s2, &s3, &failed, &second));
      EXPECT_EQ(delivered, 4u * 32u) << "a side of 4 lines";
      // The image marks its side in the first byte, 0 on the front and 1 on the back, which is
      // also the number of sides ended so far.
      EXPECT_EQ(buffer[0], ends) << "the front, then the back";
      ends += end;
    }
    ASSERT_EQ(ends, 2u);
    ++pages;
  }
  // Checked after the loop because it can end by the break or by running out of attempts.
  EXPECT_EQ(pages, c.pages);
  // The empty feeder: a read of image data fails with no document.
  ASSERT_TRUE(scanner.SetWindowNew(&window));
  std::vector<BYTE> buffer(4096);
  DWORD delivered = 0, s1 = 0, s2 = 0, s3 = 0, failed = 0;
  BYTE end = 0, second = 0;
  EXPECT_FALSE(scanner.ReadImageData(buffer.data(), 4096, &delivered, &end, &s1, &s2, &s3, &failed, &second));
  EXPECT_EQ(scanner.m_dwLastError, 7u);
  channel.Close();
  EXPECT_EQ(daemon.Stop(SIGTERM), 0);
}

// "Default" passes no option and so pins the daemon's own number of sheets, 3. "None" leaves the
// loop at its first check, and its only read is the failing one.
INSTANTIATE_TEST_SUITE_P(Sheets, DaemonSheetsTest,
                         ::testing::Values(SheetsCase{"Default", {}, 3}, SheetsCase{"Two", {"--sheets", "2"}, 2},
                                           SheetsCase{"None", {"--sheets", "0"}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DaemonTest, AnInvalidNumberOfSheetsOrRevisionIsRefused) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
  // 100001 is one past the largest feeder, and an option at the end of the line lacks its value.
  // The revision 1.005 has five characters, one more than the inquiry's revision field holds.
  const std::vector<std::vector<std::string>> cases = {
      {"--sheets", "x"}, {"--sheets", "-1"}, {"--sheets", "100001"}, {"--sheets", ""}, {"--sheets", "2x"}, {"--sheets"},
      {"--revision", ""}, {"--revision", "1.005"}, {"--revision", "1 0"}, {"--revision"}, {"--revision", "abc"},
      {"--revision", "1."}, {"--revision", ".5"}, {"--revision", "1.0."}, {"--revision", "v1"}};
  for (const auto& options : cases) {
    SCOPED_TRACE(options.back());
    Daemon daemon("DAEMON04", options);
    EXPECT_EQ(daemon.FirstLine(), "");
    EXPECT_EQ(daemon.Stop(0), 2);
  }
}

TEST(DaemonTest, AVersionIsTakenAsTheRevision) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
  // From one character up to the four of the field. A letter may stand inside, as in 1a05, though
  // v1 and abc are refused above.
  for (const char* revision : {"2", "1.02", "1a05", "10.5"}) {
    SCOPED_TRACE(revision);
    Daemon daemon("DAEMON07", {"--revision", revision});
    EXPECT_EQ(daemon.FirstLine(), "ready DAEMON07");
    EXPECT_EQ(daemon.Stop(SIGTERM), 0);
  }
}

// A state file that could not be saved when the daemon ends is refused at its start, in one
// line that names the reason; nothing is made in its place.
TEST(DaemonTest, AStateFileInAFolderThatIsNotThereIsRefusedAtStart) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
  const std::string file = root.Path() + "/a-file";
  // A plain file where the second case's path needs a folder. The unnamed stream closes at the end
  // of the statement, so the file is on disk before the daemon starts.
  std::ofstream(file) << "x";
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {root.Path() + "/absent/x.state", "the folder " + root.Path() + "/absent does not exist; make it (mkdir -p " +
                                            root.Path() + "/absent) or name a file in a folder that exists with " +
                                            "--state"},
      {file + "/x.state", file + " is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Daemon daemon("DAEMON08", {"--state", c.path});
    EXPECT_EQ(daemon.FirstLine(), "");
    EXPECT_EQ(daemon.Stop(0), 1);
    // Err is whole only once Stop has returned, so this check has to follow it. The full
    // comparison also proves that nothing else was written.
    EXPECT_EQ(daemon.Err(), "lmn45sim: cannot keep the state in " + c.path + ": " + c.reason + "\n");
    EXPECT_FALSE(ModelScanners().FindScanners()) << "not served";
  }
  EXPECT_FALSE(std::filesystem::exists(root.Path() + "/absent"));
}

TEST(DaemonTest, HelpIsAnsweredOnStdoutWithExitZero) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
  for (const char* option : {"--help", "-h"}) {
    const lmn45::testing::ProgramRun run = lmn45::testing::RunProgram("sim/daemon/lmn45sim", {option});
    EXPECT_EQ(run.exit, 0) << option;
    EXPECT_THAT(run.out, ::testing::StartsWith("usage: lmn45sim [--serial SERIAL]"));
    EXPECT_EQ(run.err, "");
  }
  // An error goes the other way round from help: stdout stays empty for a script that reads it,
  // and stderr gets the text.
  const lmn45::testing::ProgramRun wrong = lmn45::testing::RunProgram("sim/daemon/lmn45sim", {"--colour"});
  EXPECT_EQ(wrong.exit, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err, "lmn45sim: unknown option '--colour'\nlmn45sim: 'lmn45sim --help' shows the usage\n");
}

// A state file that does not read: the daemon names it with the line and the fault, does not
// serve, and leaves the file as it was.
struct StateFileCase {
  const char* name;
  const char* contents;
  const char* message;  // after "state file <path>, "
};

const StateFileCase kBadStateFiles[] = {
    {"Empty", "", "line 1: the file is empty"},
    {"LanguageNotANumber", "nvm 00\nlcd.language x\n", "line 1: nvm: 1 bytes, 128 expected"},
    {"LcdIdOutOfRange", "lcd.99999 00\n", "line 1: lcd.99999: the LCD text id is not a number from 0 to 65535"},
    {"Garbled", "\x7f" "ELF\x02 \x01\n", "line 1: \"\\x7fELF\\x02\" is no entry of the state file"},
    {"CutShort", "nvm 0000", "line 1: the line is cut short"},
};

TEST(DaemonTest, AStateFileThatDoesNotReadIsRefusedAndKept) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
  for (const StateFileCase& c : kBadStateFiles) {
    SCOPED_TRACE(c.name);
    const std::string path = lmn45::sim::DefaultStatePath(L"DAEMON05");
    // No daemon has run in this root before the first row, so the folder may not be there yet.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary, so that the bytes arrive as written, and truncated, so that nothing of the row
    // before remains.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.contents;
    Daemon daemon("DAEMON05");
    EXPECT_EQ(daemon.FirstLine(), "");
    EXPECT_EQ(daemon.Stop(0), 1);
    EXPECT_THAT(daemon.Err(), ::testing::HasSubstr("lmn45sim: state file " + path + ", "));
    EXPECT_THAT(daemon.Err(), ::testing::HasSubstr(c.message));
    EXPECT_FALSE(ModelScanners().FindScanners()) << "not served";
    std::ifstream file(path, std::ios::binary);
    // A daemon that saved its state on the way out of a failed start would replace the user's
    // file; the byte comparison catches that.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), c.contents);
  }
}

TEST(DaemonTest, TheStateOfAStoppedDaemonIsReadByTheNextOne) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
  const std::string path = lmn45::sim::DefaultStatePath(L"DAEMON06");
  {
    Daemon daemon("DAEMON06");
    ASSERT_EQ(daemon.FirstLine(), "ready DAEMON06");
    // The clean stop is what leaves the state file behind, and it must be over before the file is
    // read below.
    EXPECT_EQ(daemon.Stop(SIGTERM), 0);
  }
  lmn45::sim::ModelPersistentState state;
  std::string problem;
  // Read directly first, so that a bad file is reported with its problem here and not only as a
  // second daemon that does not start.
  ASSERT_EQ(lmn45::sim::LoadState(path, state, problem), lmn45::sim::StateLoad::Loaded) << problem;
  Daemon again("DAEMON06");
  // The ready line is proof enough that the file was accepted, as a daemon that cannot read its
  // state ends without one.
  EXPECT_EQ(again.FirstLine(), "ready DAEMON06") << again.Err();
}

}  // namespace
