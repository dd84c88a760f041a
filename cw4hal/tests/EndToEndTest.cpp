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
#include <fstream>
#include <iterator>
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

std::string Host(const std::string& arguments) {
  return std::string(std::getenv("LMN45_BUILD_DIR")) + "/tools/cw4host/cw4host " + arguments + " 2>&1";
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
  picture->pixels.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

TEST_F(EndToEndTest, HostScansJobsFromTheSource) {
  struct Job {
    const char* what;
    int sheets;
    const char* options;
    int images;
    const char* magic;
    int sides;
  };
  const Job jobs[] = {
      {"three-sheet duplex colour", 3, "--mode colour --duplex", 6, "P6", 2},
      {"grey", 2, "--mode grey", 2, "P5", 1},
  };
  bool registered = false;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.what);
    // A folder that does not exist yet: the host makes it.
    const std::string out = root.Path() + "/pages/" + job.magic;
    int exitCode = -1;
    std::string output = RunHost("LMN45DS_SHEETS=" + std::to_string(job.sheets) + " " +
                                     Host(std::string(registered ? "" : kRegister) + " --scan --resolution 50 " +
                                          job.options + " --out '" + out + "'"),
                                 &exitCode);
    registered = true;
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("scanned: " + std::to_string(job.images) + " pages\n"), std::string::npos) << output;
    for (int image = 0; image < job.images; ++image) {
      const unsigned char sheet = static_cast<unsigned char>(image / job.sides + 1);
      const unsigned char side = static_cast<unsigned char>(image % job.sides + 1);
      char name[64];
      std::snprintf(name, sizeof(name), "/page-%03d.%s", image + 1, job.magic[1] == '6' ? "ppm" : "pgm");
      Picture picture;
      ASSERT_TRUE(ReadPicture(out + name, &picture)) << name;
      EXPECT_EQ(picture.magic, job.magic);
      // A letter page at 50 dpi.
      ASSERT_EQ(picture.width, 425);
      ASSERT_EQ(picture.height, 550);
      const size_t row = static_cast<size_t>(picture.width) * (job.magic[1] == '6' ? 3 : 1);
      ASSERT_EQ(picture.pixels.size(), row * picture.height) << name;
      for (int n = 0; n < picture.height; ++n) {
        const unsigned char* line = picture.pixels.data() + row * n;
        const unsigned char high = static_cast<unsigned char>(n >> 8), low = static_cast<unsigned char>(n & 0xFF);
        if (job.magic[1] == '6') {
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
  // An empty feeder: the failure is named and the exit code says so.
  int exitCode = -1;
  std::string output = RunHost("LMN45DS_SHEETS=0 " + Host("--scan --resolution 50 --out '" + root.Path() + "'"), &exitCode);
  EXPECT_EQ(exitCode, 3) << output;
  EXPECT_NE(output.find("cw4host: START of page 1 failed: ADF_EMPTY (0xC0000001)\n"), std::string::npos) << output;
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
