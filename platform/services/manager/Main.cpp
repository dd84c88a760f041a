// lmn45scm: the service control manager of the root ($LMN45_ROOT), until SIGTERM or SIGINT.
//
//   lmn45scm
//
// A root without a staged drive tree is refused in one line on stderr (exit code 1).
// It takes over the service processes that a previous manager of the root started and that
// still run, starts the automatic services, names its root on stderr and prints "ready" on a
// line of its own once it serves. On SIGTERM or SIGINT it sends SHUTDOWN to the services, gives them 20 s to stop,
// ends the rest and exits. Run by systemd, it tells it READY and STOPPING ($NOTIFY_SOCKET).
#include <signal.h>

#include <cstdio>
#include <string>

#include "platform/program/CommandLine.h"
#include "platform/program/StagedRoot.h"
#include "platform/services/UnitNotify.h"
#include "platform/services/manager/ServiceControlManager.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string word = argv[1];
    if (lmn45::platform::program::IsHelp(word)) {
      return lmn45::platform::program::Help(
          "usage: lmn45scm\n"
          "  serves the service control manager of the root ($LMN45_ROOT) until SIGTERM or SIGINT;\n"
          "  it names its root on stderr and prints \"ready\" on stdout once it serves\n");
    }
    return lmn45::platform::program::WrongCommandLine(
        "lmn45scm", (word.rfind('-', 0) == 0 ? "unknown option '" : "unexpected word '") + word + "'");
  }
  // Stop requests are taken by sigwait below; every thread of the manager has them blocked.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  // The manager can install no scanner's service in a root without a staged drive tree (made
  // by hand, or a mistyped LMN45_ROOT): it is refused before anything is made there.
  if (!lmn45::platform::program::RefuseWhenUnstaged("lmn45scm")) return 1;
  std::string error;
  auto manager = lmn45::platform::services::ServiceControlManager::Start(&error);
  if (manager == nullptr) {
    std::fprintf(stderr, "lmn45scm: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "lmn45scm: serving the root %s\n", lmn45::platform::program::RootText().c_str());
  std::printf("ready\n");
  std::fflush(stdout);
  lmn45::platform::services::NotifySystemd("READY=1");
  int signal = 0;
  sigwait(&stops, &signal);
  lmn45::platform::services::NotifySystemd("STOPPING=1");
  manager.reset();
  return 0;
}
