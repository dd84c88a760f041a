#include "platform/system/ConsoleControl.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Handlers {
  std::mutex lock;
  std::vector<PHANDLER_ROUTINE> routines;
  bool ignoreCtrlC = false;
  bool signalsInstalled = false;
  int pipe[2] = {-1, -1};
};

Handlers& State() {
  static auto* state = new Handlers;  // the dispatch thread outlives static destruction
  return *state;
}

// One byte per signal number, written from static memory: the handler may run on a stack that
// the address sanitizer does not describe (an emulator's signal frame), where it would take a
// byte of the handler's own frame for a bad access.
constexpr auto kSignalBytes = [] {
  std::array<unsigned char, 65> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  return bytes;
}();

void OnSignal(int signal) {
  if (signal <= 0 || static_cast<size_t>(signal) >= kSignalBytes.size()) return;
  int saved = errno;
  [[maybe_unused]] ssize_t written = write(State().pipe[1], &kSignalBytes[static_cast<size_t>(signal)], 1);
  errno = saved;
}

// Runs the handlers for each signal that arrives; a signal that no handler takes ends the
// process as it would have without handlers.
void Dispatch(int readEnd) {
  for (;;) {
    unsigned char signal = 0;
    ssize_t got = read(readEnd, &signal, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return;
    DWORD type = signal == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
    if (!lmn45::system::RaiseConsoleControl(type)) {
      ::signal(signal, SIG_DFL);
      kill(getpid(), signal);
    }
  }
}

// With the state's lock held.
bool InstallSignals(Handlers& state) {
  if (state.signalsInstalled) return true;
  if (pipe2(state.pipe, O_CLOEXEC) != 0) return false;
  fcntl(state.pipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::thread(Dispatch, state.pipe[0]).detach();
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
