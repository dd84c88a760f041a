#include "platform/testing/ChildProgram.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

namespace lmn45::testing {
namespace {

// Whether the process still runs (a zombie or a process that is gone counts as ended).
bool Runs(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return false;
  // The name in parentheses may itself hold spaces or ')', so the last ')' counts: in "12 (sleep)
  // S" it is at 9 and the state at 11.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// Waits (bounded, a short real pause apart) until the process no longer runs.
bool Ends(pid_t pid) {
  // At most 3000 looks 10 ms apart, about 30 seconds.
  for (int look = 0; look < 3000; ++look) {
    if (!Runs(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !Runs(pid);
}

// A stand-in for a test process: it starts a long-running child with the signal (a program,
// or a fork of itself when forked), tells its process id through the pipe and waits to be
// killed.
pid_t StartStandIn(int deathSignal, pid_t* child, bool forked = false) {
  int report[2];
  if (::pipe(report) != 0) return -1;
  const pid_t standIn = ::fork();
  if (standIn == 0) {
    ::close(report[0]);
    pid_t started = -1;
    if (!forked) {
      started = StartChild({.path = "/bin/sleep", .args = {"600"}, .deathSignal = deathSignal});
    } else if ((started = ForkChild(deathSignal)) == 0) {
      for (;;) ::pause();
    }
    if (::write(report[1], &started, sizeof started) != sizeof started) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  *child = -1;
  if (standIn > 0 && ::read(report[0], child, sizeof *child) != sizeof *child) *child = -1;
  ::close(report[0]);
  return standIn;
}

TEST(ChildProgramTest, AChildEndsWithTheProcessThatStartedItWhenThatIsKilled) {
  for (auto [deathSignal, forked] : {std::pair{SIGKILL, false}, {SIGTERM, false}, {SIGKILL, true}}) {
    SCOPED_TRACE(std::to_string(deathSignal) + (forked ? " forked" : " program"));
    pid_t child = -1;
    const pid_t standIn = StartStandIn(deathSignal, &child, forked);
    ASSERT_GT(standIn, 0);
    ASSERT_GT(child, 0);
    // Without this look, a child that had ended by itself would pass the check after the kill.
    EXPECT_TRUE(Runs(child));
    ::kill(standIn, SIGKILL);
    ::waitpid(standIn, nullptr, 0);
    EXPECT_TRUE(Ends(child)) << "the child " << child << " runs on after its parent was killed";
    if (Runs(child)) ::kill(child, SIGKILL);
  }
}

TEST(ChildProgramTest, WithoutTheSignalAChildOutlivesItsParent) {
  pid_t child = -1;
  const pid_t standIn = StartStandIn(0, &child);
  ASSERT_GT(standIn, 0);
  ASSERT_GT(child, 0);
  ::kill(standIn, SIGKILL);
  ::waitpid(standIn, nullptr, 0);
  EXPECT_TRUE(Runs(child));
  ::kill(child, SIGKILL);
}

TEST(ChildProgramTest, TheChildTakesTheDescriptorsAndAProgramThatCannotRunFails) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = StartChild({.path = "/bin/echo", .args = {"hello", "there"}, .out = out[1], .deathSignal = SIGKILL});
  ::close(out[1]);
  ASSERT_GT(pid, 0);
  std::string text;
  char buffer[64];
  // Reads to end of file, which comes only when no write end is open; hence the parent closed its
  // own first.
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text, "hello there\n");

  // Cleared so that an old ENOENT cannot pass for this call's.
  errno = 0;
  EXPECT_EQ(StartChild({.path = "/nonexistent/program", .deathSignal = SIGKILL}), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(ChildProgramTest, AForkedChildTakesTheUserAndKeepsTheSignal) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take another user";
  // Linux clears the death signal when the effective user or group changes, so it has to be set
  // after the switch.
  const pid_t pid = ForkChild(SIGKILL, 65534);
  if (pid == 0) {
    int signal = 0;
    ::prctl(PR_GET_PDEATHSIG, &signal);
    ::_exit(::geteuid() == 65534 && ::getegid() == 65534 && signal == SIGKILL ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the user or the signal was not taken";
}

}  // namespace
}  // namespace lmn45::testing
