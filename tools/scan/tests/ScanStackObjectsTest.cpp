// Root's named objects in another user's hands while root's stack runs: another user (nobody)
// cuts the files of the scanner's objects, holds the namespace's lock or an object's file, or
// plants a link or a folder under the scanner's fixed names while it is unplugged. Root's
// service lives on with its process id, its scans end within a bound, and the scans after work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "halinproc/testing/RunningStack.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ChildProgram.h"
#include "tools/scan/PageFiles.h"
#include "tools/scan/RootState.h"
#include "tools/scan/tests/ScanStackFixture.h"

namespace lmn45::tools {
namespace {

using testing::ScanStack;

using lmn45::halinproc::testing::RunningStack;

constexpr uid_t kNobody = 65534;

// The service instance's process id as the manager answers a query of its status (what
// `lmn45sc query` asks); 0 when it does not answer, or the service does not run.
pid_t ServicePid(const std::wstring& name) {
  SERVICE_STATUS_PROCESS status = {};
  if (!QueryServiceProcess(name, &status) || status.dwCurrentState != SERVICE_RUNNING) return 0;
  return static_cast<pid_t>(status.dwProcessId);
}

// The file in the folder whose name starts and ends so (and does not start with the other
// start); empty when there is none.
std::string FileNamed(const std::string& folder, const std::string& start, const std::string& end,
                      const std::string& notStart = "\x01") {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(start) && name.ends_with(end) && !name.starts_with(notStart)) return entry.path().string();
  }
  return std::string();
}

// The file of an object that root's service holds, looked for within 10 s: the service lets its
// handle of the device semaphore go when its button worker's lock finds the scanner in use, and
// makes it again at the worker's next lock, so a scan that just ended may have left no holder
// for a moment.
std::string FileHeldNamed(const std::string& folder, const std::string& start, const std::string& end,
                          const std::string& notStart = "\x01") {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string file = FileNamed(folder, start, end, notStart);
  for (; file.empty() && std::chrono::steady_clock::now() < until; file = FileNamed(folder, start, end, notStart))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return file;
}

// One of the scanner's four objects that root's service holds: how its file is found.
struct ObjectOfScanner {
  const char* what;
  const char* start;
  const char* end;
  const char* notStart;
};
const ObjectOfScanner kObjects[] = {
    {"the device semaphore", "LMN45LLD_", "", "LMN45LLD_WakeupTransaction"},
    {"the wake event", "LMN45LLD_WakeupTransaction", "", "\x01"},
    {"the power-on event", "ZEL_", "_ON", "\x01"},
    {"the button event", "", "_ButtonThreadEvent", "\x01"},
};

// Runs the function as nobody in a child: whether it answered true.
template <class Act>
bool AsNobody(Act act) {
  const pid_t child = lmn45::testing::ForkChild(SIGKILL, kNobody);
  if (child == 0) _exit(act() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A scan of one duplex page as a process, ended within the bound: its exit code (-1 when it
// had to be killed) and output.
int ScanWithin(const std::string& serial, const std::string& dir, std::string& output,
               std::chrono::seconds bound = std::chrono::seconds(30), unsigned pages = 1) {
  const std::string log = dir + ".log";
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  lmn45::testing::ChildProgram program{std::string(std::getenv("LMN45_BUILD_DIR")) + "/tools/scan/lmn45scan",
                                       {"--scanner", serial, "--mode", "colour", "--duplex", "--resolution", "150",
                                        "--pages", std::to_string(pages), "--out", dir},
                                       -1,
                                       out,
                                       out,
                                       SIGKILL};
  const pid_t child = lmn45::testing::StartChild(program);
  close(out);
  int status = 0, code = -1;
  const auto end = std::chrono::steady_clock::now() + bound;
  while (child > 0) {
    if (waitpid(child, &status, WNOHANG) == child) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= end) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream text(log);
  output.assign(std::istreambuf_iterator<char>(text), {});
  return code;
}

class ObjectsOfRoot : public ScanStack {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the stack as root and another user";
    ScanStack::SetUp();
    ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  }
  // Plugs the scanner in; its service's process id.
  pid_t PlugScanner(const std::string& serial) {
    Plug(serial, 40, &scanner);
    return ServicePid(scanner.serviceName);
  }
  std::string Dir(const std::string& what) { return root.Path() + "/" + what + std::to_string(m_dirs++); }

  halinproc::testing::StackScanner scanner;

 private:
  int m_dirs = 0;
};

// Each of the four files cut to nothing, while the service idles and in the middle of a scan of
// several pages: the scan ends (with its pages or a message), the service runs on with the same
// process id, and the next scan gets its page.
TEST_F(ObjectsOfRoot, CutFilesKillNoServiceAndTheNextScanWorks) {
  const pid_t service = PlugScanner("STACKCUT");
  ASSERT_GT(service, 0);
  for (const ObjectOfScanner& object : kObjects) {
    for (bool midScan : {false, true}) {
      SCOPED_TRACE(std::string(object.what) + (midScan ? ", cut mid-scan" : ", cut while idle"));
      const std::string file = FileHeldNamed(root.GlobalObjects(), object.start, object.end, object.notStart);
      ASSERT_FALSE(file.empty()) << "no file of it";
      std::string output;
      std::thread scan;
      if (midScan) {
        const std::string dir = Dir("long");
        scan = std::thread([dir, &output] { ScanWithin("STACKCUT", dir, output, std::chrono::seconds(30), 4); });
        for (int look = 0; look < 3000 && !std::filesystem::exists(dir + "/page-001-back.xml"); ++look)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(AsNobody([&] { return truncate(file.c_str(), 0) == 0; })) << "nobody could not cut " << file;
      if (scan.joinable()) scan.join();
      EXPECT_EQ(ServicePid(scanner.serviceName), service) << "the service ended: " << output;
      EXPECT_EQ(ScanWithin("STACKCUT", Dir("next"), output), kExitScanned) << output;
      EXPECT_EQ(ServicePid(scanner.serviceName), service);
    }
  }
}

// nobody holds, as long as it takes to show it, the namespace's lock file and then the device
// semaphore's file (taken when its holders had let go, as when the service ended): root's scan
// ends within 30 s with its page, the manager answers a query of the service meanwhile, and
// scans work after the lock is let go.
TEST_F(ObjectsOfRoot, LocksAnotherUserHoldsHoldUpNoScan) {
  ASSERT_GT(PlugScanner("STACKLCK"), 0);
  struct Case {
    const char* what;
    bool semaphore;  // the device semaphore's file (else the namespace's lock); the service is
                     // killed, so that nobody's lock is granted
  };
  const Case cases[] = {{"the namespace's lock", false}, {"the device semaphore's file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Looked for now, and again while it cannot be opened: the scans of the case before may
    // have made the semaphore afresh, and the last of them may be letting the old one go.
    // (Root's folder of objects is named here: the holder runs as another user.)
    auto find = [&c, objects = root.GlobalObjects(), lock = root.Path() + "/kernel/.lock"] {
      return c.semaphore ? FileHeldNamed(objects, "LMN45LLD_", "", "LMN45LLD_WakeupTransaction") : lock;
    };
    ASSERT_FALSE(find().empty());
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = lmn45::testing::ForkChild(SIGKILL, kNobody);
    if (holder == 0) {
      close(release[1]);
      int fd = -1;
      for (int look = 0; look < 100 && fd < 0; ++look) {
        if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fd = open(find().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      }
      const char got = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(held[1], &got, 1) != 1) _exit(2);
      char done = 0;
      [[maybe_unused]] ssize_t n = read(release[0], &done, 1);  // until the test lets go
      _exit(0);
    }
    ASSERT_GT(holder, 0);
    close(held[1]);
    close(release[0]);
    if (c.semaphore) kill(ServicePid(scanner.serviceName), SIGKILL);
    char got = 0;
    EXPECT_EQ(read(held[0], &got, 1), 1);
    close(held[0]);
    EXPECT_EQ(got, 'y') << "nobody could not take the lock";
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const int code = ScanWithin("STACKLCK", Dir("held"), output);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << output;
    EXPECT_EQ(code, kExitScanned) << output;
    EXPECT_GT(ServicePid(scanner.serviceName), 0) << "the manager does not answer for the service";
    close(release[1]);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(ScanWithin("STACKLCK", Dir("after"), output), kExitScanned) << output;
  }
}

// While the scanner is unplugged, nobody plants a link, and then a folder, under its device
// semaphore's name in the shared namespace (root's own folder takes nothing of theirs): after
// it is plugged in again root's scans get their pages.
TEST_F(ObjectsOfRoot, NamesPlantedWhileUnpluggedKeepNoScanFromRoot) {
  ASSERT_GT(PlugScanner("STACKPLT"), 0);
  const std::string semaphore = FileHeldNamed(root.GlobalObjects(), "LMN45LLD_", "", "LMN45LLD_WakeupTransaction");
  ASSERT_FALSE(semaphore.empty());
  const std::string name = std::filesystem::path(semaphore).filename().string();
  const std::string target = root.Path() + "/nobody";
  struct Case {
    const char* what;
    std::function<bool(const std::string& path)> plant;
  };
  const Case cases[] = {
      {"a link", [&](const std::string& path) { return symlink(target.c_str(), path.c_str()) == 0; }},
      {"a folder", [&](const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RunningStack::SimCtl("STACKPLT", {"unplug"}), 0);
    for (int look = 0; look < 1000 && std::filesystem::exists(semaphore); ++look)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(std::filesystem::exists(semaphore)) << "the unplugged scanner's semaphore stayed";
    for (const std::string& folder : {root.Path() + "/kernel/Global", root.GlobalObjects()}) {
      const std::string path = folder + "/" + name;
      const bool planted = AsNobody([&] { return c.plant(path); });
      EXPECT_EQ(planted, folder != root.GlobalObjects()) << path;
    }
    ASSERT_EQ(RunningStack::SimCtl("STACKPLT", {"replug"}), 0);
    std::string output;
    int code = -1;
    // The service has the scanner again a moment after it is back.
    for (int round = 0; round < 10 && code != kExitScanned; ++round) {
      code = ScanWithin("STACKPLT", Dir("planted"), output);
      if (code != kExitScanned) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(code, kExitScanned) << output;
    std::error_code ignored;
    std::filesystem::remove_all(root.Path() + "/kernel/Global/" + name, ignored);
  }
}

}  // namespace
}  // namespace lmn45::tools
