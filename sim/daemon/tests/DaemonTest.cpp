// End to end across processes: a scanner served by an lmn45sim process is found and opened by
// this one, and is gone when the daemon ends.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lld/transport/protocol/CAvisionInterface.h"
#include "lld/transport/usb/Device.h"
#include "lld/transport/usb/ScannerEnum.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/ModelUsbIds.h"

extern char** environ;

namespace {

// One lmn45sim process, started for the test's root and ended with it.
class Daemon {
 public:
  explicit Daemon(const std::string& serial, std::vector<std::string> options = {}) {
    const char* build = std::getenv("LMN45_BUILD_DIR");
    std::string program = std::string(build != nullptr ? build : ".") + "/sim/daemon/lmn45sim";
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {program, "--serial", serial};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    m_out = out[0];
  }
  ~Daemon() {
    Stop(SIGKILL);
    if (m_out >= 0) ::close(m_out);
  }
  // The daemon's first line ("ready SERIAL"), or empty when it ended first. The wait is a guard
  // against a hung daemon, not a time the test depends on.
  std::string FirstLine() {
    std::string line;
    char c;
    while (m_pid > 0) {
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0 || ::read(m_out, &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    return line;
  }
  // Signals the daemon and reaps it: its exit status, or -1 when it was killed by the signal.
  int Stop(int signal) {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, signal);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
};

CScannerEnum ModelScanners() {
  CScannerEnum scanners;
  scanners.m_dwVID = LMN45_USB_VENDOR_ID;
  scanners.m_dwPID = LMN45_USB_PRODUCT_ID;
  return scanners;
}

TEST(DaemonTest, AScannerServedByAnotherProcessIsFoundAndOpened) {
  lmn45::testing::TempRoot root;
  Daemon daemon("DAEMON01");
  ASSERT_EQ(daemon.FirstLine(), "ready DAEMON01");

  CScannerEnum scanners = ModelScanners();
  ASSERT_TRUE(scanners.FindScanners());
  ASSERT_EQ(scanners.m_ScannerPaths.size(), 1u);
  const std::wstring path = scanners.m_ScannerPaths.front();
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

  EXPECT_EQ(daemon.Stop(SIGTERM), 0);
  EXPECT_FALSE(ModelScanners().FindScanners());
  channel.Close();
}

TEST(DaemonTest, AKilledDaemonUnplugsItsScannerAndTheKeyStays) {
  lmn45::testing::TempRoot root;
  {
    Daemon daemon("DAEMON02");
    ASSERT_EQ(daemon.FirstLine(), "ready DAEMON02");
    Daemon twin("DAEMON02");
    EXPECT_EQ(twin.FirstLine(), "");  // the serial is served already
    EXPECT_TRUE(ModelScanners().FindScanners());
    daemon.Stop(SIGKILL);
  }
  EXPECT_FALSE(ModelScanners().FindScanners());
  HANDLE h = CreateFileW(L"\\\\?\\usb#vid_2f45&pid_0145#daemon02#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
                         GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(lmn45::platform::pnp::InstalledDevices().size(), 1u);

  Daemon again("DAEMON02");  // a new daemon after a killed one takes the endpoint over
  ASSERT_EQ(again.FirstLine(), "ready DAEMON02");
  EXPECT_TRUE(ModelScanners().FindScanners());
  EXPECT_EQ(lmn45::platform::pnp::InstalledDevices().size(), 1u);
}

TEST(DaemonTest, AnInvalidSerialIsRefused) {
  lmn45::testing::TempRoot root;
  Daemon daemon("../escape");
  EXPECT_EQ(daemon.FirstLine(), "");
  EXPECT_EQ(daemon.Stop(0), 2);
}

// The daemon's feeder: a host scans duplex pages until the scanner reports no paper.
struct SheetsCase {
  const char* name;
  std::vector<std::string> options;
  unsigned pages;
};

class DaemonSheetsTest : public ::testing::TestWithParam<SheetsCase> {};

TEST_P(DaemonSheetsTest, TheFeederHoldsTheSheetsAsked) {
  const SheetsCase& c = GetParam();
  lmn45::testing::TempRoot root;
  Daemon daemon("DAEMON03", c.options);
  ASSERT_EQ(daemon.FirstLine(), "ready DAEMON03");
  CUSBDevice channel;
  channel.SetUniqueName(L"\\\\?\\usb#vid_2f45&pid_0145#daemon03#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
  ASSERT_TRUE(channel.Open()) << channel.m_dwLastIoError;
  CAvisionInterface scanner;
  scanner.m_bNewProtocol = true;
  scanner.SetDeviceObject(&channel, SCANNER_DEVICE_USB);

  AvisionWindowParams window{};
  window.Data.Length = 62;
  window.Desc.ImageComp = 2;
  window.Desc.ADF = 0x80;
  window.Desc.SetCapEx1 = 0x10;  // both sides
  window.Desc.PixelNum = 32;
  window.Desc.LineNum = 8;
  unsigned pages = 0;
  for (unsigned attempt = 0; attempt < c.pages + 2; ++attempt) {
    BYTE status = 0xEE;
    ASSERT_TRUE(scanner.MediaCheckNew(&status));
    if (status == 0) break;
    ASSERT_TRUE(scanner.SetWindowNew(&window));
    unsigned ends = 0;
    for (int read = 0; read < 4 && ends < 2; ++read) {
      std::vector<BYTE> buffer(4096);
      DWORD delivered = 0, s1 = 0, s2 = 0, s3 = 0, failed = 0;
      BYTE end = 0, second = 0;
      ASSERT_TRUE(scanner.ReadImageData(buffer.data(), 4096, &delivered, &end, &s1, &s2, &s3, &failed, &second));
      EXPECT_EQ(delivered, 4u * 32u) << "a side of 4 lines";
      EXPECT_EQ(buffer[0], ends) << "the front, then the back";
      ends += end;
    }
    ASSERT_EQ(ends, 2u);
    ++pages;
  }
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

INSTANTIATE_TEST_SUITE_P(Sheets, DaemonSheetsTest,
                         ::testing::Values(SheetsCase{"Default", {}, 3}, SheetsCase{"Two", {"--sheets", "2"}, 2},
                                           SheetsCase{"None", {"--sheets", "0"}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DaemonTest, AnInvalidNumberOfSheetsIsRefused) {
  lmn45::testing::TempRoot root;
  const std::vector<std::vector<std::string>> cases = {
      {"--sheets", "x"}, {"--sheets", "-1"}, {"--sheets", "100001"}, {"--sheets", ""}, {"--sheets", "2x"}, {"--sheets"}};
  for (const auto& options : cases) {
    SCOPED_TRACE(options.back());
    Daemon daemon("DAEMON04", options);
    EXPECT_EQ(daemon.FirstLine(), "");
    EXPECT_EQ(daemon.Stop(0), 2);
  }
}

}  // namespace
