// The process's input watcher, each case in a process of its own: it is made once per process,
// and what a case does to it (a module loaded meanwhile, its wait ended) stays with the process.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "platform/sync/Sync.h"
#include "platform/thread/Message.h"
#include "platform/thread/TestPoint.h"
#include "platform/thread/Thread.h"

namespace {

using namespace std::chrono_literals;

// Runs the case in a child process; its exit code (0: passed), or -1 when it had not ended
// after a bound that only a hang reaches (it is killed then).
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  if (child < 0) return -2;
  int status = 0;
  for (int i = 0; i < 1200; ++i) {
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    std::this_thread::sleep_for(50ms);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

// Whether the thread has slept (not run) for a good while: looked at 20 times, 5 ms apart.
bool SleepsStill(pid_t thread) {
  for (int look = 0; look < 20; ++look) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');
    if (end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'S') return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A thread with a queue whose one input is a socket: each record it reads runs a wait with the
// messages pumped, for the event or the next record (the request of a client that waits for its
// device); what that wait answered is noted.
class InputThread {
 public:
  InputThread() {
    socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_ends);
    m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_thread = std::thread([this] { Run(); });
    while (!m_ready) std::this_thread::sleep_for(1ms);
  }
  ~InputThread() {
    lmn45::platform::PostThreadCall(m_id, [] { PostQuitMessage(0); });
    SetEvent(m_event);
    m_thread.join();
    CloseHandle(m_event);
    close(m_ends[0]);
    close(m_ends[1]);
  }
  bool Added() const { return m_added; }
  void Send() { [[maybe_unused]] ssize_t sent = send(m_ends[1], "r", 1, 0); }
  pid_t Tid() const { return m_tid; }
  // The answer of the nested wait of the first record (0 until it has come).
  DWORD Nested() const { return m_nested; }
  bool InCall() const { return m_inCall; }

 private:
  void Run() {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    m_id = GetCurrentThreadId();
    m_tid = gettid();
    m_added = lmn45::platform::AddThreadInput(m_id, m_ends[0], [this] { OnRecord(); }, [] {});
    m_ready = true;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }
  void OnRecord() {
    char record[8];
    if (recv(m_ends[0], record, sizeof record, MSG_DONTWAIT) <= 0 || ++m_records != 1) return;
    m_inCall = true;
    HANDLE handles[1] = {m_event};
    m_nested = MsgWaitForMultipleObjects(1, handles, FALSE, 120000, QS_ALLINPUT);
  }

  int m_ends[2] = {-1, -1};
  HANDLE m_event = nullptr;
  std::thread m_thread;
  DWORD m_id = 0;
  std::atomic<pid_t> m_tid{0};
  std::atomic<bool> m_ready{false}, m_added{false}, m_inCall{false};
  std::atomic<DWORD> m_nested{0};
  int m_records = 0;
};

// A thread whose first wait inside an input's call comes while another thread loads a module
// whose constructor waits on an object: both go on (the watcher is not started under the
// waits' lock, where it would wait for the loader while the loader waits for that lock).
TEST(InputWatcher, AWaitInsideAnInputsCallAndAModuleThatWaitsWhileLoadingBothGoOn) {
  EXPECT_EQ(InChild([] {
              InputThread input;
              if (!input.Added()) return 10;
              lmn45::platform::SetTestPointHandler([&](const char* point) {
                if (std::string(point) != "waiting module loads") return;
                // The loader's lock is held here: the input thread's wait begins meanwhile.
                input.Send();
                while (!input.InCall()) std::this_thread::sleep_for(1ms);
                while (!SleepsStill(input.Tid())) {
                }
              });
              std::atomic<bool> loaded{false};
              std::thread loader([&] { loaded = dlopen(WAITING_MODULE_PATH, RTLD_NOW) != nullptr; });
              for (int i = 0; i < 400 && !loaded; ++i) std::this_thread::sleep_for(50ms);
              if (!loaded) _exit(11);  // the loader and the input thread wait for each other
              loader.join();
              lmn45::platform::SetTestPointHandler(nullptr);
              input.Send();  // the second record ends the nested wait
              for (int i = 0; i < 400 && input.Nested() == 0; ++i) std::this_thread::sleep_for(50ms);
              return input.Nested() == WAIT_OBJECT_0 + 1 ? 0 : 12;
            }),
            0);
}

std::set<int> EpollDescriptors() {
  std::set<int> found;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target) == "anon_inode:[eventpoll]")
      found.insert(std::atoi(entry->d_name));
  }
  closedir(dir);
  return found;
}

// When the watcher's own wait fails, it watches nothing more: a wait inside an input's call
// made afterwards looks at its inputs itself, and the next request still ends it.
TEST(InputWatcher, AfterTheWatchersWaitFailedAWaitInsideAnInputsCallStillTakesTheNextRequest) {
  EXPECT_EQ(InChild([] {
              const std::set<int> before = EpollDescriptors();
              std::atomic<int> broken{-1};
              std::atomic<pid_t> watcher{0};
              lmn45::platform::SetTestPointHandler([&](const char* point) {
                if (std::string(point) != "input watcher waits" || broken < 0 || watcher != 0) return;
                // The number of its set names something that is no set: its wait fails.
                watcher = gettid();
                dup2(eventfd(0, EFD_CLOEXEC), broken);
              });
              {
                InputThread waker;  // its nested wait has the watcher look at its socket
                if (!waker.Added()) return 10;
                waker.Send();
                while (!waker.InCall()) std::this_thread::sleep_for(1ms);
                while (!SleepsStill(waker.Tid())) {
                }
                int set = -1;
                for (int fd : EpollDescriptors())
                  if (before.count(fd) == 0) set = fd;
                if (set < 0) return 11;
                const int saved = dup(set);
                broken = set;
                waker.Send();  // the watcher takes it, then waits again: that wait fails
                for (int i = 0; i < 400 && watcher == 0; ++i) std::this_thread::sleep_for(50ms);
                if (watcher == 0) return 12;
                const std::string task = "/proc/self/task/" + std::to_string(watcher.load());
                for (int i = 0; i < 400 && access(task.c_str(), F_OK) == 0; ++i) std::this_thread::sleep_for(50ms);
                if (access(task.c_str(), F_OK) == 0) return 13;
                dup2(saved, set);  // the number names the set again: arming it would succeed
              }
              lmn45::platform::SetTestPointHandler(nullptr);
              InputThread input;
              input.Send();
              while (!input.InCall()) std::this_thread::sleep_for(1ms);
              while (!SleepsStill(input.Tid())) {
              }
              input.Send();
              for (int i = 0; i < 400 && input.Nested() == 0; ++i) std::this_thread::sleep_for(50ms);
              return input.Nested() == WAIT_OBJECT_0 + 1 ? 0 : 14;
            }),
            0);
}

}  // namespace
