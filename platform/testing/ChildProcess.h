// Child processes for tests of objects shared across processes: the test program starts
// itself again with "--child <verb> <args...>" (the child inherits LMN45_ROOT) and the verb,
// registered with LMN45_CHILD_VERB, runs in place of the tests; its result is the exit code.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lmn45::testing {

using ChildVerb = int (*)(const std::vector<std::string>& args);

struct ChildVerbRegistration {
  ChildVerbRegistration(const char* name, ChildVerb verb);
};

#define LMN45_CHILD_VERB(name)                                                       \
  static int ChildVerb_##name(const std::vector<std::string>& args);                \
  static ::lmn45::testing::ChildVerbRegistration g_childVerb_##name(#name, ChildVerb_##name); \
  static int ChildVerb_##name(const std::vector<std::string>& args)

class Child {
 public:
  // Starts the verb in a child; its standard output is kept for Output().
  explicit Child(const std::vector<std::string>& verbAndArgs);
  ~Child();  // kills a child that still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits for the end; the exit code, or 128 + the signal that ended it.
  int Wait();
  // Ends the child with SIGKILL (a crash) and waits for it.
  void Kill();
  // What the child wrote to its standard output (complete after Wait or Kill).
  const std::string& Output() const { return m_output; }

 private:
  pid_t m_pid = -1;
  int m_stdout = -1;
  int m_status = -1;
  std::string m_output;
};

// The test program's main: a child verb when asked for, else the tests.
int RunTestsOrChild(int argc, char** argv);

// Narrow test text to a wide string (ASCII names).
std::wstring Wide(const std::string& text);

}  // namespace lmn45::testing
