// One user's share of the HAL service, against the running stack: another user opens thousands
// of connections to the scanner's service class, each with a request for a new object, and
// holds them; the service makes that user's share of the objects and refuses the rest, and
// meanwhile root's object is made at once, root's scan completes in about its usual time, the
// service's threads stay bounded and it does not spin. A service that has run out of
// descriptors does not spin either, and takes the waiting connection once they are back.
// Connections that stay idle without an object are closed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "halinproc/testing/RunningStack.h"
#include "interfaces/IZELHAL.h"
#include "platform/base/Utf.h"
#include "platform/com/Com.h"
#include "platform/services/Services.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::halinproc::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uid_t kOtherUser = 65534;
// The other user's connections: far beyond its share (256), cheap enough for two cores.
constexpr int kFloodConnections = 9000;
constexpr auto kHold = 25s;

// The descriptor limit of the stack's processes while it lives: the soft limit a service gets
// in practice (1024, as systemd gives services), whatever the test's own is.
class PracticeDescriptorLimit {
 public:
  PracticeDescriptorLimit() {
    getrlimit(RLIMIT_NOFILE, &m_before);
    rlimit practice = m_before;
    practice.rlim_cur = std::min<rlim_t>(1024, m_before.rlim_max);
    setrlimit(RLIMIT_NOFILE, &practice);
  }
  ~PracticeDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_before); }
  PracticeDescriptorLimit(const PracticeDescriptorLimit&) = delete;
  PracticeDescriptorLimit& operator=(const PracticeDescriptorLimit&) = delete;

 private:
  rlimit m_before{};
};

// The processor time the process has used (user and system).
std::chrono::milliseconds ProcessorTime(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(file, line);
  const size_t name = line.rfind(')');
  if (name == std::string::npos || name + 2 >= line.size()) {
    ADD_FAILURE() << "process " << pid << " is gone";
    return {};
  }
  std::istringstream fields(line.substr(name + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return std::chrono::milliseconds((utime + stime) * 1000 / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
}

int Threads(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(file, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// The idle bound of connections without an object in the stack's services while it lives:
// 3 s (a client asks for its object right after it connects).
class IdleBound {
 public:
  IdleBound() { setenv("LMN45_COM_IDLE_CLOSE_MS", "3000", 1); }
  ~IdleBound() { unsetenv("LMN45_COM_IDLE_CLOSE_MS"); }
  IdleBound(const IdleBound&) = delete;
  IdleBound& operator=(const IdleBound&) = delete;
};

class ServiceShare : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_stack.Started());
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the other user reaches the class socket
    std::string error;
    ASSERT_TRUE(m_stack.Plug("SHARE01", {"--sheets", "20"}, &m_scanner, &error)) << error;
    ASSERT_EQ(CLSIDFromString(m_scanner.halClsid.c_str(), &m_clsid), S_OK);
    ASSERT_GT(m_service = ServicePid(), 0);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  }
  void TearDown() override { CoUninitialize(); }

  pid_t ServicePid() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, m_scanner.serviceName.c_str(), SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    bool known = service && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                                 sizeof status, &needed);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return known ? static_cast<pid_t>(status.dwProcessId) : -1;
  }
  // How long root's object of the class took to be made; S_OK or the failure in *hr.
  Clock::duration TimedBind(HRESULT* hr) {
    const auto start = Clock::now();
    IZELHAL* hal = nullptr;
    *hr = CoCreateInstance(m_clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IZELHAL, reinterpret_cast<void**>(&hal));
    const auto took = Clock::now() - start;
    if (hal) hal->Release();
    return took;
  }
  // One page of root's through lmn45scan: how long it took; its exit code in *code.
  Clock::duration TimedScan(int* code) {
    const std::string out = m_root.Path() + "/out-" + std::to_string(++m_scans);
    std::string output;
    const auto start = Clock::now();
    *code = lmn45::testing::RunProgram("tools/scan/lmn45scan",
                                       {"--scanner", "SHARE01", "--simplex", "--pages", "1", "--out", out}, output);
    const auto took = Clock::now() - start;
    if (*code != 0) ADD_FAILURE() << output;
    return took;
  }
  std::string ServiceLog() {
    std::ifstream file(m_root.Path() + "/scm/log/" + lmn45::platform::ToUtf8(m_scanner.serviceName) + ".log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Before the stack: its processes inherit them.
  PracticeDescriptorLimit m_limit;
  IdleBound m_idle;
  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  RunningStack m_stack;
  StackScanner m_scanner;
  CLSID m_clsid{};
  pid_t m_service = -1;
  int m_scans = 0;
};

TEST_F(ServiceShare, AnotherUsersFloodOfObjectsGetsItsShareAndRootIsServedMeanwhile) {
  int code = -1;
  const auto alone = TimedScan(&code);
  ASSERT_EQ(code, 0);

  lmn45::testing::ProgramProcess flood(
      "halinproc/halinproc_flood",
      {lmn45::platform::ToUtf8(m_scanner.halClsid), std::to_string(kFloodConnections), std::to_string(kOtherUser)});
  std::string answered;
  for (int look = 0; look < 4 && answered.empty(); ++look) answered = flood.ReadLine();
  const auto held = Clock::now();
  unsigned bound = 0, refused = 0, unanswered = 0;
  ASSERT_EQ(std::sscanf(answered.c_str(), "bound %u refused %u unanswered %u", &bound, &refused, &unanswered), 3)
      << answered;
  EXPECT_LE(bound, 256u);
  EXPECT_GE(bound, 200u) << "its share is made";
  EXPECT_EQ(unanswered, 0u);

  // While the other user holds all it got, the service sleeps.
  const auto quietFrom = ProcessorTime(m_service);
  std::this_thread::sleep_for(5s);
  const auto quiet = ProcessorTime(m_service) - quietFrom;
  EXPECT_LT(quiet, 1000ms) << "processor time of the service over 5 s";
  EXPECT_LT(Threads(m_service), 1000);

  HRESULT hr = E_FAIL;
  const auto bind = TimedBind(&hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_LT(bind, 2s);
  const auto loaded = TimedScan(&code);
  EXPECT_EQ(code, 0);
  EXPECT_LE(loaded, 3 * alone + 5s) << "alone it took " << std::chrono::duration_cast<std::chrono::milliseconds>(alone).count()
                                   << " ms";
  EXPECT_LT(Threads(m_service), 1000);
  std::this_thread::sleep_until(held + kHold);
  EXPECT_LT(Threads(m_service), 1000);
  EXPECT_NE(ServiceLog().find("refused a connection of user 65534"), std::string::npos) << ServiceLog();
  flood.Stop(SIGTERM);
}

TEST_F(ServiceShare, AServiceOutOfDescriptorsDoesNotSpinAndTakesTheWaitingClientOnceTheyAreBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime takes descriptors for its own checks (a readable-memory probe "
                  "through a pipe): without any it reports faults that are none";
#endif
  rlimit before{};
  ASSERT_EQ(prlimit(m_service, RLIMIT_NOFILE, nullptr, &before), 0);
  rlimit none = before;
  // The next descriptor it opens is beyond the limit.
  none.rlim_cur = static_cast<rlim_t>(lmn45::testing::LowestFreeDescriptor(m_service));
  ASSERT_EQ(prlimit(m_service, RLIMIT_NOFILE, &none, nullptr), 0);
  const auto from = ProcessorTime(m_service);
  lmn45::testing::ProgramProcess client("halinproc/halinproc_flood",
                                        {lmn45::platform::ToUtf8(m_scanner.halClsid), "1", "0"});
  std::this_thread::sleep_for(3s);
  const auto used = ProcessorTime(m_service) - from;
  ASSERT_EQ(prlimit(m_service, RLIMIT_NOFILE, &before, nullptr), 0);
  EXPECT_LT(used, 1000ms) << "processor time of the service over 3 s without descriptors";
  EXPECT_EQ(client.ReadLine(), "bound 1 refused 0 unanswered 0");
  client.Stop(SIGTERM);
}

// Connections that never ask for anything are closed after the idle bound (set short for the
// stack of these tests), those beyond the user's share at once.
TEST_F(ServiceShare, IdleConnectionsWithoutAnObjectAreClosed) {
  lmn45::testing::ProgramProcess idle("halinproc/halinproc_flood", {lmn45::platform::ToUtf8(m_scanner.halClsid),
                                                                    "300", std::to_string(kOtherUser), "idle"});
  std::string answered;
  for (int look = 0; look < 4 && answered.empty(); ++look) answered = idle.ReadLine();
  EXPECT_EQ(answered, "bound 0 refused 300 unanswered 0");
  HRESULT hr = E_FAIL;
  TimedBind(&hr);
  EXPECT_EQ(hr, S_OK) << "root's are served as before";
  idle.Stop(SIGTERM);
}

}  // namespace
}  // namespace lmn45::halinproc::testing
