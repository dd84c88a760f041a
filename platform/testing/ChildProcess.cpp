/*
 * Runs the test program again as a child and collects its output and exit code. Verbs register
 * themselves in a shared map before main, and main looks the asked one up there. In the parent,
 * Child keeps the read end of a pipe, and Wait drains it and then reaps the process.
 */
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "platform/testing/ChildProgram.h"

namespace lmn45::testing {
namespace {

// The map is built on first use, so registrations from other files' static initialisers find it
// ready whatever their order.
std::map<std::string, ChildVerb>& Verbs() {
  static std::map<std::string, ChildVerb> verbs;
  return verbs;
}

}  // namespace

ChildVerbRegistration::ChildVerbRegistration(const char* name, ChildVerb verb) { Verbs()[name] = verb; }

Child::Child(const std::vector<std::string>& verbAndArgs) {
  ChildProgram program{.path = "/proc/self/exe", .args = {"--child"}, .deathSignal = SIGKILL};
  program.args.insert(program.args.end(), verbAndArgs.begin(), verbAndArgs.end());
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  program.out = pipeEnds[1];
  m_pid = StartChild(program);
  // While the parent kept this end open, the read in Wait would never see the end of the output.
  close(pipeEnds[1]);
  m_stdout = pipeEnds[0];
}

Child::~Child() {
  if (m_pid > 0 && m_status < 0) Kill();
  if (m_stdout >= 0) close(m_stdout);
}

int Child::Wait() {
  if (m_pid <= 0) return -1;
  if (m_status < 0) {
    // Output is drained before waitpid, since a child blocked on a full pipe would never end.
    char buffer[512];
    ssize_t n;
    while ((n = read(m_stdout, buffer, sizeof buffer)) > 0) m_output.append(buffer, static_cast<size_t>(n));
    while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
    }
  }
  return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
}

void Child::Kill() {
  if (m_pid > 0 && m_status < 0) kill(m_pid, SIGKILL);
  Wait();
}

int RunTestsOrChild(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    auto it = Verbs().find(argv[2]);
    if (it == Verbs().end()) return 127;
    int result = it->second(std::vector<std::string>(argv + 3, argv + argc));
    fflush(stdout);
    return result;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace lmn45::testing

int main(int argc, char** argv) { return lmn45::testing::RunTestsOrChild(argc, argv); }
