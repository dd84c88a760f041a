#include "platform/system/ConsoleControl.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Handlers {
  std::mutex lock;
  std::vector<PHANDLER_ROUTINE> routines;
  bool ignoreCtrlC = false;
  bool signalsInstalled = false;
};

Handlers& State() {
  static auto* state = new Handlers;  // the taking thread outlives static destruction
  return *state;
}

// The thread that takes SIGINT and SIGTERM; 0 until it runs.
std::atomic<pid_t> g_taker{0};

sigset_t ControlSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// Only on a thread that ran before the first handler came and has the signals unblocked: hands
// the signal on to the taking thread.
void OnSignal(int signal) {
  int saved = errno;
  tgkill(getpid(), g_taker.load(), signal);
  errno = saved;
}

// Takes each signal as it comes and runs the handlers for it; a signal that no handler takes
// ends the process as it would have without handlers. Runs with the signals blocked.
void Take(std::promise<void> running) {
  g_taker = gettid();
  running.set_value();
  const sigset_t signals = ControlSignals();
  for (;;) {
    int signal = sigwaitinfo(&signals, nullptr);
    if (signal < 0) continue;  // EINTR
    DWORD type = signal == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
    if (!lmn45::system::RaiseConsoleControl(type)) {
      ::signal(signal, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signal);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(signal);
    }
  }
}

// With the state's lock held. The signals are taken by a thread waiting for them rather than
// by a handler: the calling thread blocks them, and with it every thread it starts from now
// on, the taking thread among them. Threads that already run keep a handler that passes the
// signal on. (Under qemu-user an i386 program's thread that returns from a signal handler gets
// the thread-local storage of the newest thread of the process: the emulator reloads the
// segment from one descriptor table shared by all threads.)
bool InstallSignals(Handlers& state) {
  if (state.signalsInstalled) return true;
  const sigset_t signals = ControlSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  try {
    std::promise<void> running;
    std::future<void> ready = running.get_future();
    std::thread(Take, std::move(running)).detach();
    ready.wait();
  } catch (const std::exception&) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  state.signalsInstalled = true;
  return true;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  Handlers& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (handler == nullptr) {
    state.ignoreCtrlC = add != FALSE;
    return TRUE;
  }
  if (add) {
    if (!InstallSignals(state)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    state.routines.push_back(handler);
    return TRUE;
  }
  auto it = std::find(state.routines.rbegin(), state.routines.rend(), handler);
  if (it == state.routines.rend()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  state.routines.erase(std::next(it).base());
  return TRUE;
}

namespace lmn45::system {

bool RaiseConsoleControl(DWORD ctrlType) {
  std::vector<PHANDLER_ROUTINE> routines;
  {
    Handlers& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (ctrlType == CTRL_C_EVENT && state.ignoreCtrlC) return true;
    routines = state.routines;
  }
  for (auto it = routines.rbegin(); it != routines.rend(); ++it)
    if ((*it)(ctrlType)) return true;
  return false;
}

}  // namespace lmn45::system
