// The scanning application's side in a process of its own: in a fresh root where the 64-bit
// simulator serves the scanner, cw4host finds the hardware module by its category, creates it
// by its ProgID, finds the device installed and initialises the stand-in source; it scans jobs
// from the stand-in source into files whose every line is checked.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "outside/devinstall/DeviceInstall.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

namespace {

// The simulator as a child process, until the object goes.
class Simulator {
 public:
  explicit Simulator(const char* program) {
    int fds[2];
    if (pipe(fds) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execl(program, program, "--sheets", "1", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    m_out = fds[0];
  }
  ~Simulator() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
  }
  // Waits (at most 60 s) for its "ready" line.
  bool WaitReady() {
    std::string seen;
    for (int waited = 0; waited < 600 && m_out >= 0; ++waited) {
      pollfd fd{m_out, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char chunk[256];
      ssize_t got = read(m_out, chunk, sizeof(chunk));
      if (got <= 0) return false;
      seen.append(chunk, static_cast<size_t>(got));
      if (seen.find("ready ") != std::string::npos && seen.find('\n') != std::string::npos) return true;
    }
    return false;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
};

std::string RunHost(const std::string& command, int* exitCode) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char chunk[512];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
  int status = pclose(pipe);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// What the installations do: the source where the device key names it (the device's) and the
// two class values the HAL service's registration writes into the device key.
void InstallDevice() {
  ASSERT_EQ(lmn45::outside::PlaceTwainSource(L"0000"), static_cast<DWORD>(ERROR_SUCCESS));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000", 0,
                          KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  for (const wchar_t* name : {L"INPROC_CLSID", L"HAL_CLSID"}) {
    const wchar_t clsid[] = L"{00000000-0000-0000-0000-000000000001}";
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid), sizeof(clsid));
  }
  RegCloseKey(key);
}

const char kRegister[] = "--register 'C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45cw4hal.dll'";

// The host's command line; its stderr joins stdout unless errors says otherwise.
std::string Host(const std::string& arguments, const char* errors = "2>&1") {
  return std::string(std::getenv("LMN45_BUILD_DIR")) + "/tools/cw4host/cw4host " + arguments + " " + errors;
}

// A fresh root where the 64-bit simulator serves the scanner and the device is installed.
class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string simulator = LMN45_SIM64;
    if (simulator.empty()) GTEST_SKIP() << "no 64-bit simulator named (LMN45_SIM64)";
    sim = std::make_unique<Simulator>(simulator.c_str());
    ASSERT_TRUE(sim->WaitReady()) << simulator << " did not report ready";
    InstallDevice();
  }
  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  std::unique_ptr<Simulator> sim;
};

// A PNM file: its magic, size and pixel bytes.
struct Picture {
  std::string magic;
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

bool ReadPicture(const std::string& path, Picture* picture) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file >> picture->magic >> picture->width >> picture->height;
  if (picture->magic != "P4") {
    int maximum = 0;
    file >> maximum;
  }
  file.get();
  // The pixels in one piece of their exact size (a 32-bit test process has little room).
  const std::streamoff start = file.tellg();
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (start < 0 || end < start) return false;
  picture->pixels.resize(static_cast<size_t>(end - start));
  file.seekg(start);
  return static_cast<bool>(file.read(reinterpret_cast<char*>(picture->pixels.data()), end - start));
}

// The pages of a job in out: each the size asked, every line where the source put it.
void CheckPages(const std::string& out, int images, int sides, const std::string& magic, int width, int height) {
  for (int image = 0; image < images; ++image) {
    const unsigned char sheet = static_cast<unsigned char>(image / sides + 1);
    const unsigned char side = static_cast<unsigned char>(image % sides + 1);
    char name[64];
    std::snprintf(name, sizeof(name), "/page-%03d.%s", image + 1, magic[1] == '6' ? "ppm" : "pgm");
    Picture picture;
    ASSERT_TRUE(ReadPicture(out + name, &picture)) << name;
    EXPECT_EQ(picture.magic, magic);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    const size_t row = static_cast<size_t>(picture.width) * (magic[1] == '6' ? 3 : 1);
    ASSERT_EQ(picture.pixels.size(), row * picture.height) << name;
    for (int n = 0; n < picture.height; ++n) {
      const unsigned char* line = picture.pixels.data() + row * n;
      const unsigned char high = static_cast<unsigned char>(n >> 8), low = static_cast<unsigned char>(n & 0xFF);
      if (magic[1] == '6') {
        // Red first again: sheet, side and line number where the source put them.
        const unsigned char expected[9] = {sheet, side, high, low, 0x11, 0x22, 0xC0, 0x80, 0x40};
        ASSERT_EQ(std::memcmp(line, expected, 9), 0) << name << " line " << n;
        ASSERT_EQ(line[row - 3], 0xC0) << name << " line " << n;
      } else {
        const unsigned char expected[5] = {sheet, side, high, low, 0x80};
        ASSERT_EQ(std::memcmp(line, expected, 5), 0) << name << " line " << n;
      }
    }
  }
}

TEST_F(EndToEndTest, HostScansJobsFromTheSource) {
  struct Job {
    const char* what;
    int sheets;
    const char* options;
    int images;
    const char* magic;
    int sides;
    int width, height;
    const char* adjusted;  // the line that says what the source adjusted, or null for none
  };
  const Job jobs[] = {
      {"three-sheet duplex colour", 3, "--resolution 150 --mode colour --duplex", 6, "P6", 2, 1275, 1650, nullptr},
      // 160 dpi is in the module's range but not offered: the source scans at the next above.
      {"grey at a resolution the source adjusts", 1, "--resolution 160 --mode grey", 1, "P5", 1, 1700, 2200,
       "cw4host: the source adjusted the resolution: 160 -> 200 dpi\n"},
  };
  bool registered = false;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.what);
    // A folder that does not exist yet: the host makes it.
    const std::string out = root.Path() + "/pages/" + job.magic;
    int exitCode = -1;
    std::string output = RunHost("LMN45DS_SHEETS=" + std::to_string(job.sheets) + " " +
                                     Host(std::string(registered ? "" : kRegister) + " --scan " + job.options +
                                          " --out '" + out + "'"),
                                 &exitCode);
    registered = true;
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("scanned: " + std::to_string(job.images) + " pages\n"), std::string::npos) << output;
    if (job.adjusted)
      EXPECT_NE(output.find(job.adjusted), std::string::npos) << output;
    else
      EXPECT_EQ(output.find("adjusted"), std::string::npos) << output;
    CheckPages(out, job.images, job.sides, job.magic, job.width, job.height);
  }
  // An empty feeder: the failure is named and the exit code says so.
  int exitCode = -1;
  std::string output = RunHost("LMN45DS_SHEETS=0 " + Host("--scan --out '" + root.Path() + "'"), &exitCode);
  EXPECT_EQ(exitCode, 3) << output;
  EXPECT_NE(output.find("cw4host: START of page 1 failed: ADF_EMPTY (0xC0000001)\n"), std::string::npos) << output;
}

// What the host cannot scan is refused with what is wrong, and no page file is left behind.
TEST_F(EndToEndTest, HostRefusesWhatCannotBeScanned) {
  int exitCode = -1;
  std::string output = RunHost(Host(kRegister), &exitCode);
  ASSERT_EQ(exitCode, 0) << output;
  const std::string hint = "cw4host: 'cw4host --help' shows the usage\n";
  const struct {
    const char* arguments;
    int exitCode;
    std::string says;
  } cases[] = {
      {"--scan --resolution 100000", 2,
       "cw4host: --resolution 100000 is out of the module's range: 150 to 600 dpi (SupportedResolutions "
       "150,200,300,400,500,600)\n"},
      {"--scan --resolution 7", 2, "cw4host: --resolution 7 is out of the module's range: 150 to 600 dpi"},
      {"--scan --jpeg 80 --mode bitonal", 2, "cw4host: --jpeg needs --mode grey or colour"},
      {"--scan --jpeg 101", 2, "cw4host: --jpeg takes a JPEG quality from 0 to 100, not '101'\n" + hint},
      {"--scan --pages 0", 2, "cw4host: --pages takes a number of pages from 1, not '0'\n" + hint},
      {"--scan --resolution 300dpi", 2,
       "cw4host: --resolution takes a whole number of dots per inch from 1, not '300dpi'\n" + hint},
      {"--scan --resolution", 2, "cw4host: --resolution needs a value\n" + hint},
      {"--scan --mode sepia", 2, "cw4host: --mode is bitonal, grey or colour, not 'sepia'\n" + hint},
      {"--scan --colour", 2, "cw4host: unknown option '--colour'\n" + hint},
      {"--scan pages", 2, "cw4host: unexpected word 'pages'\n" + hint},
      {"--resolution 300", 2, "cw4host: --resolution is a scan option: it needs --scan\n" + hint},
      // The stand-in source makes no JPEG data of its own: a page without data makes no file.
      {"--scan --jpeg 80 --mode grey", 3, "cw4host: page 1 came without image data (0 bytes); no file written\n"},
  };
  const std::string out = root.Path() + "/refused";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    output = RunHost(Host(std::string(c.arguments) + " --out '" + out + "'"), &exitCode);
    EXPECT_EQ(exitCode, c.exitCode) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_EQ(output.find("page: "), std::string::npos) << output;
    std::error_code none;
    EXPECT_TRUE(std::filesystem::is_empty(out, none) || none) << "a page file was left in " << out;
  }
  // The usage goes to stdout with exit code 0.
  output = RunHost(Host("--help", "2>/dev/null"), &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(output.rfind("usage: cw4host [--register MODULE]", 0), 0u) << output;
  EXPECT_NE(output.find("  --resolution DPI"), std::string::npos) << output;
}

TEST_F(EndToEndTest, HostInitialisesTheSourceOfTheSimulatedScanner) {
  int exitCode = -1;
  std::string output = RunHost(Host(kRegister), &exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  EXPECT_NE(output.find("register: 0x00000000\n"), std::string::npos) << output;
  EXPECT_NE(output.find("module: {63BCC72B-5320-4D12-9396-C1590E197874} KesCW4.Hardware.LMN45\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("FriendlyName: Kestrelon Lumerin N45\n"), std::string::npos) << output;
  EXPECT_NE(output.find("IsInstalled: 1\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Initialize: 0x00000000\n"), std::string::npos) << output;
  EXPECT_NE(output.find("ADFStatus: 0x00000001\n"), std::string::npos) << output;
}

}  // namespace
