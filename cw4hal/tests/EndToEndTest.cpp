// The scanning application's side in a process of its own: in a fresh root where the 64-bit
// simulator serves the scanner, cw4host finds the hardware module by its category, creates it
// by its ProgID, finds the device installed and initialises the stand-in source.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

TEST(EndToEndTest, HostInitialisesTheSourceOfTheSimulatedScanner) {
  const std::string simulator = LMN45_SIM64;
  if (simulator.empty()) GTEST_SKIP() << "no 64-bit simulator named (LMN45_SIM64)";
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  Simulator sim(simulator.c_str());
  ASSERT_TRUE(sim.WaitReady()) << simulator << " did not report ready";

  // What the installations do: the source where the device key names it (the device's), the
  // module registered (the application's, cw4host --register).
  ASSERT_EQ(lmn45::outside::PlaceTwainSource(L"0000"), static_cast<DWORD>(ERROR_SUCCESS));
  // The two class values the HAL service's registration writes into the device key.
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
  int exitCode = -1;
  std::string output = RunHost(std::string(std::getenv("LMN45_BUILD_DIR")) +
                                   "/tools/cw4host/cw4host --register "
                                   "'C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45cw4hal.dll' 2>&1",
                               &exitCode);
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
