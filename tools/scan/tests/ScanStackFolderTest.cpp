// lmn45scan as a process against the whole stack (ScanStackFixture.h), where a job could lose a
// sheet or mix with another: a folder that holds an earlier job's pages is refused unless
// --replace asks to replace them; a folder that cannot take a file is refused before a sheet is
// fed; SIGINT or SIGTERM in the middle of a page cancels the job through the stack, keeps the
// sides written whole and leaves no part of a file, and the next scan finds the scanner free; a
// scanner whose installation is under way is waited for.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "halinproc/testing/RunningStack.h"
#include "platform/base/Utf.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/registry/Registry.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/testing/ChildProgram.h"
#include "tools/scan/PageFiles.h"
#include "tools/scan/ScanOptions.h"
#include "tools/scan/StopSignals.h"
#include "tools/scan/tests/ImageDecode.h"
#include "tools/scan/tests/ScanStackFixture.h"
#include "sim/scan/TestPattern.h"

namespace lmn45::tools {
namespace {

using lmn45::halinproc::testing::RunningStack;
using lmn45::halinproc::testing::StackScanner;
using testing::ScanStack;

// lmn45scan as a child process, its stdout and stderr in one pipe that the test reads by line.
class ScanProcess {
 public:
  explicit ScanProcess(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    m_pid = lmn45::testing::StartChild({.path = lmn45::testing::ProgramPath("tools/scan/lmn45scan"),
                                        .args = args,
                                        .out = out[1],
                                        .err = out[1],
                                        .deathSignal = SIGKILL});
    ::close(out[1]);
    m_out = out[0];
  }
  ~ScanProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      Wait();
    }
    if (m_out >= 0) ::close(m_out);
  }
  ScanProcess(const ScanProcess&) = delete;
  ScanProcess& operator=(const ScanProcess&) = delete;

  pid_t Pid() const { return m_pid; }
  // Reads lines (a generous bound for each) until one holds text: whether one did.
  bool ReadUntil(const std::string& text) {
    for (std::string line; ReadLine(line);)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Waits for its end: the exit code (128 + the signal that ended it); the rest of the output
  // is in Output().
  int Wait() {
    for (std::string line; ReadLine(line);) {
    }
    int status = 0;
    while (m_pid > 0 && ::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& Output() const { return m_output; }

 private:
  bool ReadLine(std::string& line) {
    line.clear();
    for (char c;;) {
      pollfd p{m_out, POLLIN, 0};
      if (m_out < 0 || ::poll(&p, 1, 60000) <= 0 || ::read(m_out, &c, 1) != 1) return !line.empty();
      m_output.push_back(c);
      if (c == '\n') return true;
      line.push_back(c);
    }
  }

  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_output;
};

// The process id of the simulator of the serial, found by its command line.
pid_t SimulatorPid(const std::string& serial, const std::string& root) {
  // The serial alone is not enough: tests of other roots (another build tree's run) may plug a
  // scanner of the same serial at the same time.
  const std::string rootVariable = "LMN45_ROOT=" + root + '\0';
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (cmdline.find("lmn45sim") == std::string::npos ||
        cmdline.find(std::string("--serial") + '\0' + serial + '\0') == std::string::npos)
      continue;
    std::ifstream environment(entry.path() / "environ");
    const std::string variables((std::istreambuf_iterator<char>(environment)), std::istreambuf_iterator<char>());
    if (('\0' + variables).find('\0' + rootVariable) != std::string::npos)
      return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
  }
  return -1;
}

// The sheet and side stamped on a grey side's first line.
sim::SheetFace FaceOf(const std::string& path) {
  const testing::Decoded d = testing::ReadPng(path, false);
  sim::SheetFace face{};
  DWORD line = 0;
  if (d.ok && d.height > 0) sim::TestPattern::ReadStamp(d.pixels.data(), d.width, face, line);
  return face;
}

// The names of the files in a folder.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST_F(ScanStack, AFolderHoldingAnEarlierJobIsRefusedUnlessItsPagesAreReplaced) {
  Plug("FOLDERJB", 1);
  const std::vector<std::string> scan = {"--scanner", "FOLDERJB", "--mode", "grey", "--simplex", "--resolution", "150",
                                         "--out", outDir};
  // An earlier duplex job of two pages, and a file of the user's own.
  std::filesystem::create_directories(outDir);
  for (const char* name : {"page-001-front.png", "page-001-back.png", "page-002-front.xml", "page-002-back.png"})
    WriteText(outDir + "/" + name, "earlier job");
  WriteText(outDir + "/notes.txt", "mine");

  std::string output;
  EXPECT_EQ(lmn45::testing::RunProgram("tools/scan/lmn45scan", scan, output), kExitLocalFailure);
  EXPECT_NE(output.find("lmn45scan: the folder " + outDir +
                        " holds the pages of an earlier job (page-001-back.png and 3 more): give --replace to "
                        "replace them, or another folder\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(ReadText(outDir + "/page-001-front.png"), "earlier job") << "the earlier job's page stays";

  // Replaced: the earlier job's pages go first, the user's file stays, and the sheet the refused
  // scan did not feed is the one scanned now.
  std::vector<std::string> replacing = scan;
  replacing.push_back("--replace");
  ASSERT_EQ(lmn45::testing::RunProgram("tools/scan/lmn45scan", replacing, output), kExitScanned) << output;
  EXPECT_NE(output.find("lmn45scan: the earlier job's 4 page files in " + outDir + " removed\n"), std::string::npos)
      << output;
  std::vector<std::string> names = Names(outDir);
  std::erase(names, "page-001-front.background");
  EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "page-001-front.png", "page-001-front.xml"}));
  EXPECT_EQ(FaceOf(outDir + "/page-001-front.png").sheet, 1u);
}

TEST_F(ScanStack, AFolderThatTakesNoFileIsRefusedBeforeASheetIsFed) {
  Plug("FOLDERRO", 1);
  const std::string file = root.Path() + "/afile";
  WriteText(file, "not a folder");
  const struct {
    std::string out;
    std::string says;
  } cases[] = {
      {file, "lmn45scan: cannot write into " + file + ": it is not a folder\n"},
      {file + "/pages", "lmn45scan: cannot make the folder " + file + "/pages: Not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::string output;
    EXPECT_EQ(lmn45::testing::RunProgram("tools/scan/lmn45scan",
                                         {"--scanner", "FOLDERRO", "--mode", "grey", "--simplex", "--out", c.out}, output),
              kExitLocalFailure);
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_EQ(output.find("page 1"), std::string::npos) << output;
  }
  EXPECT_EQ(ReadText(file), "not a folder");
  // The one sheet is still in the feeder.
  std::string output;
  ASSERT_EQ(lmn45::testing::RunProgram("tools/scan/lmn45scan",
                                       {"--scanner", "FOLDERRO", "--mode", "grey", "--simplex", "--out", outDir}, output),
            kExitScanned)
      << output;
  EXPECT_EQ(FaceOf(outDir + "/page-001-front.png").sheet, 1u);
}

// The signal comes while the scanner is held in the middle of the second page (its simulator
// stopped): the job is cancelled once the read under way returns.
class StoppedScan : public ScanStack, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedScan, CancelsTheJobKeepsWholeSidesAndFreesTheScanner) {
  const int signal = GetParam();
  const std::string serial = signal == SIGINT ? "STOPINTR" : "STOPTERM";
  Plug(serial, 3);
  const pid_t simulator = SimulatorPid(serial, root.Path());
  ASSERT_GT(simulator, 0);
  {
    ScanProcess scan({"--scanner", serial, "--mode", "grey", "--duplex", "--resolution", "600", "--out", outDir});
    // The progress line of page 2's first read: the rest of the page is still to come.
    ASSERT_TRUE(scan.ReadUntil("lmn45scan: page 2 front: ")) << scan.Output();
    ASSERT_EQ(::kill(simulator, SIGSTOP), 0);
    ::kill(scan.Pid(), signal);
    ASSERT_EQ(::kill(simulator, SIGCONT), 0);
    EXPECT_EQ(scan.Wait(), kExitStopped) << scan.Output();
    const std::string said = std::string("lmn45scan: stopped by ") + StopSignalName(signal) +
                             ": the job is cancelled; 1 page written, the unfinished page 2 dropped\n";
    EXPECT_NE(scan.Output().find(said), std::string::npos) << scan.Output();
  }
  // Page 1 whole, nothing of page 2, no part of a file.
  const std::vector<std::string> names = Names(outDir);
  for (const char* name : {"page-001-back.png", "page-001-back.xml", "page-001-front.png", "page-001-front.xml"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  for (const std::string& name : names) {
    EXPECT_EQ(name.rfind("page-001-", 0), 0u) << name;
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }
  EXPECT_EQ(FaceOf(outDir + "/page-001-front.png").sheet, 1u);
  EXPECT_EQ(FaceOf(outDir + "/page-001-back.png").side, 1u);

  // The scanner is free for the next job at once.
  std::string output;
  EXPECT_EQ(lmn45::testing::RunProgram("tools/scan/lmn45scan",
                                       {"--scanner", serial, "--mode", "grey", "--simplex", "--resolution", "150",
                                        "--pages", "1", "--out", root.Path() + "/next"},
                                       output),
            kExitScanned)
      << output;
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedScan, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(StopSignalName(info.param)); });

// The device key of the scanner of the serial, under HKLM.
std::wstring DeviceKeyOf(const std::string& serial) {
  for (const auto& device : platform::pnp::InstalledDevices()) {
    const std::wstring key = std::wstring(platform::pnp::kImageClassKeyPath) + L"\\" + device.number;
    wchar_t path[520] = {};
    DWORD size = sizeof(path) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"SymbolicName", RRF_RT_REG_SZ, nullptr, path, &size) ==
            ERROR_SUCCESS &&
        PathHasSerial(path, serial))
      return key;
  }
  return {};
}

TEST_F(ScanStack, AScannerWhoseInstallationIsUnderWayIsWaitedFor) {
  StackScanner scanner;
  Plug("INSTWAIT", 1, &scanner);
  // The device key as the installation leaves it before it registered the in-process HAL.
  const std::wstring key = DeviceKeyOf("INSTWAIT");
  ASSERT_FALSE(key.empty());
  HKEY device = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WRITE, &device), ERROR_SUCCESS);
  wchar_t inproc[128] = {};
  DWORD size = sizeof(inproc) - sizeof(wchar_t);
  ASSERT_EQ(RegGetValueW(device, nullptr, L"INPROC_CLSID", RRF_RT_REG_SZ, nullptr, inproc, &size), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(device, L"INPROC_CLSID"), ERROR_SUCCESS);

  ScanProcess scan({"--scanner", "INSTWAIT", "--mode", "grey", "--simplex", "--out", outDir});
  EXPECT_TRUE(scan.ReadUntil("lmn45scan: the scanner's installation is under way (its HAL service instance " +
                             platform::ToUtf8(scanner.serviceName) + " is not installed yet); waiting for it (up to 30 s)"))
      << scan.Output();
  // The installation registers it: the scan goes on.
  const std::wstring value = inproc;
  EXPECT_EQ(RegSetValueExW(device, L"INPROC_CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(device);
  EXPECT_EQ(scan.Wait(), kExitScanned) << scan.Output();
  EXPECT_NE(scan.Output().find("1 page scanned"), std::string::npos) << scan.Output();
}

}  // namespace
}  // namespace lmn45::tools
