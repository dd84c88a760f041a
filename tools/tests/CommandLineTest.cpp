// The suite's programs, run as processes, follow one convention for their command lines: a
// wrong word is named in one line on stderr with a hint to --help under it and exit code 2,
// nothing on stdout; --help prints the usage on stdout with exit code 0 and nothing on stderr;
// and a program that runs without LMN45_ROOT says which root it uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/program/StagedRoot.h"
#include "platform/testing/TempRoot.h"
#include "sim/daemon/testing/DaemonProcess.h"

namespace lmn45::platform::program {
namespace {

using lmn45::testing::ProgramRun;
using lmn45::testing::RunProgram;
using ::testing::StartsWith;

struct Program {
  const char* name;
  const char* path;  // below the build folder
};

const Program kPrograms[] = {
    {"lmn45scan", "tools/scan/lmn45scan"},         {"lmn45sim", "sim/daemon/lmn45sim"},
    {"lmn45sc", "tools/sc/lmn45sc"},               {"lmn45simctl", "tools/simctl/lmn45simctl"},
    {"lmn45scm", "platform/services/lmn45scm"},    {"lmn45devinstall", "hosts/devinstall/lmn45devinstall"},
};

struct WrongLine {
  const char* program;
  std::vector<std::string> args;
  const char* what;  // the first line on stderr, after "<program>: "
};

const WrongLine kWrongLines[] = {
    {"lmn45scan", {"--colour"}, "unknown option --colour"},
    {"lmn45scan", {"scan.png"}, "unexpected argument scan.png"},
    {"lmn45sim", {"--foo"}, "unknown option '--foo'"},
    {"lmn45sim", {"--sheets"}, "--sheets needs a value"},
    {"lmn45sim", {"stray"}, "unexpected word 'stray'"},
    {"lmn45sim", {"--sheets", "2x"}, "--sheets takes a number of sheets from 0 to 100000, not '2x'"},
    {"lmn45sim", {"--serial", "../x"}, "--serial takes letters, digits, '.', '_' and '-', not '../x'"},
    {"lmn45sc", {}, "no command: query, start, stop, config, delete, power or session"},
    {"lmn45sc", {"frob"}, "unknown command 'frob'"},
    {"lmn45sc", {"stop"}, "stop needs one service name"},
    {"lmn45sc", {"query", "a", "b"}, "query takes at most one service name, not 'a b'"},
    {"lmn45sc", {"power", "sleep"}, "power takes suspend|resume|resume-critical|status-change, not 'sleep'"},
    {"lmn45simctl", {"fly"}, "unknown request \"fly\""},
    {"lmn45scm", {"--foo"}, "unknown option '--foo'"},
    {"lmn45devinstall", {}, "no device interface path"},
    {"lmn45devinstall", {"--register-32"}, "--register-32 needs a module path"},
};

const char* PathOf(const std::string& name) {
  for (const Program& program : kPrograms)
    if (name == program.name) return program.path;
  return "";
}

TEST(CommandLine, AWrongWordIsNamedWithAHintToHelp) {
  lmn45::testing::TempRoot root;
  for (const WrongLine& c : kWrongLines) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.what);
    const ProgramRun run = RunProgram(PathOf(c.program), c.args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    const std::string program = c.program;
    EXPECT_EQ(run.err, program + ": " + c.what + "\n" + program + ": '" + program + " --help' shows the usage\n");
  }
}

// The environment variable for the life of the object.
class Variable {
 public:
  Variable(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    m_had = std::getenv(name) != nullptr;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Variable() {
    if (m_had)
      setenv(m_name, m_old.c_str(), 1);
    else
      unsetenv(m_name);
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

// An option word where an option's value belongs means that the value was left out: it is
// refused in one line, not taken for a folder, a file or a name.
struct OptionAsValue {
  const char* program;
  const char* path;  // below the build folder
  std::vector<std::string> args;
  const char* what;  // the first line on stderr, after "<program>: "
};

const OptionAsValue kOptionsAsValues[] = {
    {"lmn45scan", "tools/scan/lmn45scan", {"--out", "--simplex"}, "--out needs a value, not the option '--simplex'"},
    {"lmn45scan", "tools/scan/lmn45scan", {"--scanner", "-h"}, "--scanner needs a value, not the option '-h'"},
    {"lmn45sim", "sim/daemon/lmn45sim", {"--state", "--sheets", "2"},
     "--state needs a value, not the option '--sheets'"},
    {"lmn45simctl", "tools/simctl/lmn45simctl", {"--serial", "--help"},
     "--serial needs the serial number, not the option '--help'"},
    {"lmn45devinstall", "hosts/devinstall/lmn45devinstall", {"--register-32", "--remove"},
     "--register-32 needs a module path, not the option '--remove'"},
    {"lmn45devinstall", "hosts/devinstall/lmn45devinstall", {"--remove", "--help"},
     "--remove needs a service name, not the option '--help'"},
    {"lmn45scanapp", "hosts/scanapp/lmn45scanapp", {"--profiles", "--profiles-updated", "X"},
     "--profiles needs a value, not the option '--profiles-updated'"},
    {"lmn45qthost", "hosts/qthost/lmn45qthost", {"--screenshot", "-h"},
     "--screenshot needs a value, not the option '-h'"},
    {"lmn45sheethost", "hosts/sheethost/lmn45sheethost", {"--device", "--screenshot", "shot"},
     "--device needs a value, not the option '--screenshot'"},
};

TEST(CommandLine, AnOptionWordInPlaceOfAValueIsRefused) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  // The Qt hosts without a display, and without Qt's word on a missing runtime folder.
  const Variable offscreen("QT_QPA_PLATFORM", "offscreen");
  const Variable runtime("XDG_RUNTIME_DIR", root.Path().c_str());
  for (const OptionAsValue& c : kOptionsAsValues) {
    std::string line = c.program;
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE(line);
    const ProgramRun run = RunProgram(c.path, c.args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), std::string(c.program) + ": " + c.what + "\n") << run.err;
  }
  // A negative number is a value, not an option word.
  const ProgramRun run = RunProgram("tools/scan/lmn45scan", {"--pages", "-1"});
  EXPECT_THAT(run.err, StartsWith("lmn45scan: --pages needs a whole number, not \"-1\"\n"));
}

TEST(CommandLine, HelpIsTheUsageOnStdoutWithExitZero) {
  lmn45::testing::TempRoot root;
  for (const Program& program : kPrograms) {
    // -h is --help for every program; one of them stands for all.
    for (const char* option : {"--help", "-h"}) {
      if (std::string(option) == "-h" && std::string(program.name) != "lmn45sc") continue;
      SCOPED_TRACE(std::string(program.name) + " " + option);
      const ProgramRun run = RunProgram(program.path, {option});
      EXPECT_EQ(run.exit, 0);
      EXPECT_THAT(run.out, StartsWith(std::string("usage: ") + program.name));
      EXPECT_EQ(run.err, "");
    }
  }
}


TEST(CommandLine, WithoutARootNamedTheToolsSayWhichRootTheyUse) {
  lmn45::testing::TempRoot home;
  const Variable data("XDG_DATA_HOME", nullptr);
  const Variable homeFolder("HOME", home.Path().c_str());
  const std::string said = "LMN45_ROOT is not set; using the root " + home.Path() + "/.local/share/lmn45\n";
  {
    const Variable unset("LMN45_ROOT", nullptr);
    ProgramRun run = RunProgram("tools/sc/lmn45sc", {"query"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_THAT(run.err, StartsWith("lmn45sc: " + said)) << run.err;
    run = RunProgram("tools/simctl/lmn45simctl", {"press", "simplex"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_THAT(run.err, StartsWith("lmn45simctl: " + said)) << run.err;
    run = RunProgram("tools/scan/lmn45scan", {"--stack", "driver"});
    EXPECT_THAT(run.err, StartsWith("lmn45scan: " + said)) << run.err;
    // A wrong command line is only that.
    run = RunProgram("tools/sc/lmn45sc", {"stop"});
    EXPECT_THAT(run.err, StartsWith("lmn45sc: stop needs one service name\n")) << run.err;
  }
  // A root that LMN45_ROOT names is not talked about, but for its lack of a staged drive tree.
  const ProgramRun named = RunProgram("tools/sc/lmn45sc", {"query"});
  EXPECT_EQ(named.err, "lmn45sc: EnumServicesStatus failed: 1722 (no lmn45scm serves this root; start lmn45scm first)\n"
                       "lmn45sc: " + lmn45::platform::program::NoStagedDriveTreeText() + "\n");
}

TEST(CommandLine, TheSimulatorNamesItsRootBesideItsReadyLine) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  lmn45::testing::DaemonProcess daemon("CLIROOT1");
  ASSERT_EQ(daemon.FirstLine(), "ready CLIROOT1");
  EXPECT_EQ(daemon.Stop(SIGTERM), 0);
  EXPECT_EQ(daemon.Err(), "lmn45sim: serving CLIROOT1 in the root " + root.Path() + " (LMN45_ROOT)\n");
}

// A root without the staged drive tree (made by hand, or a typo in LMN45_ROOT) is named, with
// the way to make one, by the programs that would otherwise answer without a word; the service
// manager and the simulator, which cannot serve such a root, refuse it in that one line and make
// nothing in it. A staged root is not talked about.
TEST(CommandLine, ARootWithoutTheStagedDriveTreeIsNamedWithHowToMakeOne) {
  lmn45::testing::TempRoot top;
  const std::string typo = top.Path() + "/lmn45-rooot";
  for (const char* kind : {"mistyped", "empty"}) {
    SCOPED_TRACE(kind);
    const std::string root = kind == std::string("mistyped") ? typo : top.Path();
    const Variable named("LMN45_ROOT", root.c_str());
    const std::string refusal = "the root " + root + " has no staged drive tree; make one with: mkdir -p " + root +
                                " && cp -a build/plain/stage/. " + root + "/ (or set LMN45_ROOT to the root that "
                                "has one)\n";
    for (const Program& program : {Program{"lmn45scm", "platform/services/lmn45scm"},
                                   Program{"lmn45sim", "sim/daemon/lmn45sim"}}) {
      SCOPED_TRACE(program.name);
      const ProgramRun run = RunProgram(program.path, {});
      EXPECT_EQ(run.exit, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string(program.name) + ": " + refusal);
    }
    // Nothing made: no root where the name was mistyped, nothing in the empty one.
    EXPECT_FALSE(std::filesystem::exists(typo));
    EXPECT_TRUE(std::filesystem::is_empty(top.Path()));
    const ProgramRun query = RunProgram("tools/sc/lmn45sc", {"query"});
    EXPECT_EQ(query.err, "lmn45sc: EnumServicesStatus failed: 1722 (no lmn45scm serves this root; start lmn45scm "
                         "first)\nlmn45sc: " + NoStagedDriveTreeText() + "\n");
  }
  lmn45::testing::TempRoot staged(lmn45::testing::TempRoot::Staged);
  {
    lmn45::testing::TestProcess manager("platform/services/lmn45scm", {});
    ASSERT_EQ(manager.FirstLine(), "ready");
    const ProgramRun query = RunProgram("tools/sc/lmn45sc", {"query"});
    EXPECT_EQ(query.exit, 0);
    EXPECT_EQ(query.out, "");
    EXPECT_EQ(query.err, "");
    EXPECT_EQ(manager.Stop(SIGTERM), 0);
    EXPECT_EQ(manager.Err(), "lmn45scm: serving the root " + staged.Path() + " (LMN45_ROOT)\n");
  }
  lmn45::testing::DaemonProcess daemon("CLIROOT2");
  ASSERT_EQ(daemon.FirstLine(), "ready CLIROOT2");
  EXPECT_EQ(daemon.Stop(SIGTERM), 0);
  EXPECT_EQ(daemon.Err(), "lmn45sim: serving CLIROOT2 in the root " + staged.Path() + " (LMN45_ROOT)\n");
}

TEST(CommandLine, ARootWhoseNameTheShellWouldSplitIsQuoted) {
  // The line can be pasted.
  lmn45::testing::TempRoot top;
  const std::string spaced = top.Path() + "/my root's";
  const Variable named("LMN45_ROOT", spaced.c_str());
  const ProgramRun query = RunProgram("tools/sc/lmn45sc", {"query"});
  const std::string quoted = "'" + top.Path() + "/my root'\\''s'";
  EXPECT_THAT(query.err, ::testing::EndsWith("lmn45sc: the root " + quoted + " has no staged drive tree; make one with: mkdir -p " +
                                             quoted + " && cp -a build/plain/stage/. " + quoted + "/\n"));
}

}  // namespace
}  // namespace lmn45::platform::program
