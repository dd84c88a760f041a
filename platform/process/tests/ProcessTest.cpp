/*
 * Tests starting, finding, waiting for, ending and listing processes through the Windows calls,
 * against a small program in the drive tree of a staged root. The fixture starts programs through
 * CreateProcessW and keeps every one that started in a list, which its destructor ends and closes.
 * Run waits for the exit code, while StartWaiting returns as soon as the program reports itself
 * through a named event. What a program saw comes back in files under C:\Out. Child verbs supply
 * processes that CreateProcessW did not start, or that run as another user.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/clock/Clock.h"
#include "platform/fs/Environment.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/process/Process.h"
#include "platform/process/ProgramPath.h"
#include "platform/process/Toolhelp.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/OtherUser.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::Wide;

// The spaces in this path matter: an unquoted command line that begins with it can be split in
// several places. It has to stand before kProgram, which is built from it when the file's
// constants are initialised in order.
const std::wstring kFolder = L"C:\\Program Files\\Kestrelon\\Test Tools";
const std::wstring kProgram = kFolder + L"\\lmn45proctest.exe";
// A wait bound that a working machine never reaches.
constexpr DWORD kBound = 30000;

// A path that cannot be mapped reads as "<bad path>" and a file that cannot be opened as empty
// text, so either shows up as a failed comparison in the test instead of stopping it.
std::wstring ReadWindowsFile(const std::wstring& path) {
  std::string host;
  if (lmn45::platform::fs::WindowsToHostPath(path, host) != ERROR_SUCCESS) return L"<bad path>";
  std::ifstream in(host, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return lmn45::platform::FromUtf8(text.str());
}

// Owns the process and thread handles of everything started through Start. A test must not close
// those itself, or the destructor would close them a second time; handles it gets from OpenProcess
// are its own to close.
class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() : root(lmn45::testing::TempRoot::Staged) {
    // C:\Out takes the files the started programs write, and C:\Work serves as a working folder
    // that is not the default one.
    CreateDirectoryW(L"C:\\Out", nullptr);
    CreateDirectoryW(L"C:\\Work", nullptr);
  }
  ~ProcessTest() override {
    // Programs that Run has already seen end are in the list too: terminating them fails, and the
    // wait returns at once because their handles stay signalled. Waiting before closing means that
    // no started program is still running when the root, a member, is destroyed after this body.
    for (PROCESS_INFORMATION& info : started) {
      TerminateProcess(info.hProcess, 1);
      WaitForSingleObject(info.hProcess, kBound);
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
    }
  }

  // Starts a command line; the process information, or hProcess null with the error in error.
  PROCESS_INFORMATION Start(const std::wstring& commandLine, const wchar_t* folder = nullptr,
                            const wchar_t* application = nullptr) {
    // CreateProcessW takes a writable command line, so the text is copied into a buffer of its own
    // with a terminator added.
    std::vector<WCHAR> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, folder, &startup,
                        &info)) {
      // Read straight after the failure, before another call can replace the last error.
      error = GetLastError();
      return PROCESS_INFORMATION{};
    }
    started.push_back(info);
    return info;
  }

  // Runs a command line to its end; its exit code, or the start error + 1000000.
  uint64_t Run(const std::wstring& commandLine, const wchar_t* folder = nullptr, const wchar_t* application = nullptr) {
    PROCESS_INFORMATION info = Start(commandLine, folder, application);
    // The offset keeps a start failure apart from the exit codes these tests expect: a missing
    // program, error 2, gives 1000002.
    if (info.hProcess == nullptr) return 1000000 + error;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, kBound), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    return code;
  }

  // Starts the test program waiting until it is killed; returns once it runs.
  PROCESS_INFORMATION StartWaiting() {
    // The number of programs started so far makes the name differ within a test: the first waiting
    // program gets ready-0, the next ready-1. The event has to exist before the start, because the
    // program opens it by name and ends with 97 if it cannot.
    std::wstring name = L"Global\\lmn45proctest-ready-" + std::to_wstring(started.size());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    PROCESS_INFORMATION info = Start(L"\"" + kProgram + L"\" wait " + name);
    EXPECT_NE(info.hProcess, nullptr) << error;
    // The process is waited for along with the event, so a program that ends early gives
    // WAIT_OBJECT_0 + 1 at once instead of using up the whole bound.
    HANDLE both[2] = {ready, info.hProcess};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kBound), WAIT_OBJECT_0) << "the program did not start";
    CloseHandle(ready);
    return info;
  }

  lmn45::testing::TempRoot root;
  std::vector<PROCESS_INFORMATION> started;
  // Set only by a failed Start; a later success leaves the old value in place, so look at it only
  // when hProcess is null.
  DWORD error = 0;
};

// One call of FindProgram and what it must answer. The arguments are compared only in rows that
// expect ERROR_SUCCESS.
struct FindCase {
  const wchar_t* commandLine;
  const wchar_t* application;
  bool onPath;  // the test folder on "Path"
  DWORD error;
  std::vector<std::wstring> arguments;
};

TEST_F(ProcessTest, TheProgramIsFoundThroughTheDriveTree) {
  // A file that is there but no program, and one beside the program's folder.
  FILE* text = _wfopen(L"C:\\Windows\\notes.txt", L"wb");
  ASSERT_NE(text, nullptr);
  fclose(text);
  // Unquoted paths with spaces must resolve to the whole program path, with the remaining words as
  // arguments. A missing ".exe" is supplied for a name from the command line but not for the
  // application parameter, where the same name gives ERROR_FILE_NOT_FOUND. A missing folder has a
  // code of its own, ERROR_PATH_NOT_FOUND. The text file is found as well: whether a file can run
  // is not decided here.
  const FindCase cases[] = {
      {L"\"C:\\Program Files\\Kestrelon\\Test Tools\\lmn45proctest.exe\" -UnregServer", nullptr, false, ERROR_SUCCESS,
       {L"-UnregServer"}},
      {L"C:\\Program Files\\Kestrelon\\Test Tools\\lmn45proctest.exe -UnregServer", nullptr, false, ERROR_SUCCESS,
       {L"-UnregServer"}},
      {L"C:\\Program Files\\Kestrelon\\Test Tools\\lmn45proctest a \"b c\"", nullptr, false, ERROR_SUCCESS, {L"a", L"b c"}},
      {L"c:\\Program Files\\Kestrelon\\Test Tools\\LMN45PROCTEST.EXE", nullptr, false, ERROR_SUCCESS, {}},
      {L"  \"C:\\Program Files\\Kestrelon\\Test Tools\\lmn45proctest.exe\"x y", nullptr, false, ERROR_SUCCESS, {L"x", L"y"}},
      {L"lmn45proctest.exe /Service", nullptr, true, ERROR_SUCCESS, {L"/Service"}},
      {L"lmn45proctest", nullptr, true, ERROR_SUCCESS, {}},
      {L"lmn45proctest.exe", nullptr, false, ERROR_FILE_NOT_FOUND, {}},
      {L"anything -x", L"C:\\Program Files\\Kestrelon\\Test Tools\\lmn45proctest.exe", false, ERROR_SUCCESS, {L"-x"}},
      {L"anything", L"C:\\Program Files\\Kestrelon\\Test Tools\\lmn45proctest", false, ERROR_FILE_NOT_FOUND, {}},
      {L"C:\\Program Files\\Kestrelon\\Test Tools\\other.exe", nullptr, false, ERROR_FILE_NOT_FOUND, {}},
      {L"\"C:\\Program Files\\Kestrelon\\Missing\\lmn45proctest.exe\"", nullptr, false, ERROR_PATH_NOT_FOUND, {}},
      {L"notes.txt", nullptr, false, ERROR_SUCCESS, {}},
      {nullptr, nullptr, false, ERROR_INVALID_PARAMETER, {}},
  };
  for (const FindCase& c : cases) {
    // Made anew for each row, since Path must not carry over: the row that expects
    // lmn45proctest.exe not to be found comes after two that put its folder on Path.
    lmn45::platform::fs::EnvironmentSnapshot environment;
    if (c.onPath) SetEnvironmentVariableW(L"Path", (L"C:\\Windows;" + kFolder).c_str());
    lmn45::process::Program program;
    std::string what = c.commandLine ? lmn45::platform::ToUtf8(c.commandLine) : "(none)";
    ASSERT_EQ(lmn45::process::FindProgram(c.application, c.commandLine, &program), c.error) << what;
    // Failing rows stop here, which also keeps the row with a null command line from reaching the
    // string built from it below.
    if (c.error != ERROR_SUCCESS) continue;
    bool isText = std::wstring(c.commandLine) == L"notes.txt";
    EXPECT_EQ(program.windowsPath, isText ? L"C:\\Windows\\notes.txt" : kProgram) << what;
    EXPECT_EQ(program.arguments, c.arguments) << what;
  }
}

TEST_F(ProcessTest, StartFailuresHaveTheWindowsCodes) {
  // The same path is tried twice: absent it gives ERROR_FILE_NOT_FOUND, and once an empty file
  // lies there it is found but cannot be run, which gives ERROR_ACCESS_DENIED.
  EXPECT_EQ(Run(L"C:\\Windows\\notes.exe"), 1000000u + ERROR_FILE_NOT_FOUND);
  FILE* text = _wfopen(L"C:\\Windows\\notes.exe", L"wb");
  ASSERT_NE(text, nullptr);
  fclose(text);
  EXPECT_EQ(Run(L"C:\\Windows\\notes.exe"), 1000000u + ERROR_ACCESS_DENIED);
  // The program exists here, so the error can only come from the working folder.
  EXPECT_EQ(Run(L"\"" + kProgram + L"\" exit 0", L"C:\\Nowhere"), 1000000u + ERROR_DIRECTORY);
  std::vector<WCHAR> line{L'x', 0};
  PROCESS_INFORMATION info{};
  // The written null and the literal's own one together make the double null that ends an
  // environment block. These calls go round Start because it passes neither a block nor other
  // creation flags; as both must fail, info never holds handles to close.
  WCHAR block[] = L"A=1\0";
  EXPECT_FALSE(CreateProcessW(kProgram.c_str(), line.data(), nullptr, nullptr, FALSE, 0, block, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(CreateProcessW(kProgram.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                              nullptr, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(ProcessTest, TheProgramSeesTheNameItWasStartedBy) {
  // Started in capitals and without ".exe", the program must still report the path as it is
  // spelled in the drive tree.
  ASSERT_EQ(Run(L"C:\\Program Files\\Kestrelon\\Test Tools\\LMN45PROCTEST name C:\\Out\\name.txt"), 0u);
  EXPECT_EQ(ReadWindowsFile(L"C:\\Out\\name.txt"), kProgram);
  ASSERT_EQ(Run(L"\"" + kProgram + L"\" folder C:\\Out\\folder.txt", L"C:\\Work"), 0u);
  EXPECT_EQ(ReadWindowsFile(L"C:\\Out\\folder.txt"), L"C:\\Work");
}

TEST_F(ProcessTest, TheProgramGetsItsWordsByTheRulesOfTheCommandLine) {
  struct Case {
    const wchar_t* arguments;
    const wchar_t* seen;
  };
  const Case cases[] = {
      {L"a b", L"[a][b]"},
      {L"\"a b\" c", L"[a b][c]"},
      {L"a\\\"b \"c\"\"d\"", L"[a\"b][c\"d]"},
      {L"\"\" \"C:\\dir\\\\\"", L"[][C:\\dir\\]"},
      {L"ünïcödé €", L"[ünïcödé][€]"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(L"\"" + kProgram + L"\" args C:\\Out\\args.txt " + c.arguments), 0u) << c.seen;
    EXPECT_EQ(ReadWindowsFile(L"C:\\Out\\args.txt"), c.seen);
  }
}

TEST_F(ProcessTest, ExitCodesReachTheWaiter) {
  struct Case {
    const wchar_t* verb;
    DWORD code;
  };
  // The large codes are the point: a POSIX exit status keeps only the low 8 bits, which would turn
  // 256 into 0 and 4294967295 into 255. The last row is a verb the program does not know, which it
  // answers with 99.
  const Case cases[] = {
      {L"return 0", 0},         {L"return 7", 7},           {L"exit 3", 3},
      {L"exit 2147500037", 0x80004005u}, {L"exit 4294967295", 0xFFFFFFFFu}, {L"exit 256", 256},
      {L"unknown", 99},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(L"\"" + kProgram + L"\" " + c.verb), c.code) << lmn45::platform::ToUtf8(c.verb);
  }
}

TEST_F(ProcessTest, HandlesAreSignalledWhenTheProcessEnds) {
  PROCESS_INFORMATION killed = StartWaiting();
  PROCESS_INFORMATION terminated = StartWaiting();
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(killed.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(GetProcessId(killed.hProcess), killed.dwProcessId);
  HANDLE both[2] = {killed.hProcess, terminated.hProcess};
  {
    // Both processes are still running, so this wait must time out. The manual clock lives only in
    // this block; the waits below run without it.
    lmn45::platform::clock::ManualClock clock;
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_TIMEOUT);
  }
  // Killed from outside (a crash): signalled, with 128 + the signal.
  ASSERT_EQ(kill(static_cast<pid_t>(killed.dwProcessId), SIGKILL), 0);
  // The lowest signalled index is returned, and only the killed process, at index 0, has ended.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kBound), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(killed.hThread, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(killed.hProcess, &code));
  // SIGKILL is signal 9, and 128 + 9 = 137.
  EXPECT_EQ(code, 137u);
  EXPECT_EQ(WaitForSingleObject(terminated.hProcess, 0), WAIT_TIMEOUT);
  // Terminated: the code asked for, whole, also through a handle opened by id.
  HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, terminated.dwProcessId);
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(TerminateProcess(terminated.hProcess, 0xFFFFFFFF));
  EXPECT_EQ(WaitForSingleObject(opened, kBound), WAIT_OBJECT_0);
  // Reading the code needs the query right that opened was given, just as the wait above needed
  // SYNCHRONIZE.
  ASSERT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, 0xFFFFFFFFu);
  // A process that has ended cannot be ended again; the attempt fails with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(TerminateProcess(terminated.hProcess, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // This handle also lacks PROCESS_TERMINATE, so the same error is expected for either reason.
  EXPECT_FALSE(TerminateProcess(opened, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(opened);
}

TEST_F(ProcessTest, OpenProcessChecksTheProcessAndTheRights) {
  struct Case {
    DWORD pid;
    DWORD access;
    DWORD error;
  };
  const Case cases[] = {
      {0, SYNCHRONIZE, ERROR_INVALID_PARAMETER},
      {0x7FFFFFF0, SYNCHRONIZE, ERROR_INVALID_PARAMETER},
      {0xFFFFFFFF, PROCESS_ALL_ACCESS, ERROR_INVALID_PARAMETER},
      {static_cast<DWORD>(getpid()), PROCESS_ALL_ACCESS, ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    // Cleared first because the row that succeeds expects ERROR_SUCCESS afterwards, which an error
    // left by an earlier row would spoil.
    SetLastError(ERROR_SUCCESS);
    HANDLE process = OpenProcess(c.access, FALSE, c.pid);
    EXPECT_EQ(process != nullptr, c.error == ERROR_SUCCESS) << c.pid;
    EXPECT_EQ(GetLastError(), c.error) << c.pid;
    if (process) CloseHandle(process);
  }
  // A handle without the right to wait or to query.
  HANDLE self = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(getpid()));
  ASSERT_NE(self, nullptr);
  // The missing right must show as WAIT_FAILED; WAIT_TIMEOUT would mean that the handle had been
  // accepted for waiting.
  EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(self, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(self);
  ASSERT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
}

// A process that this one did not start: ends with 5 once its event is set.
LMN45_CHILD_VERB(exit_on_event) {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, Wide(args.at(0)).c_str());
  // Separate codes tell the failures apart: 90 for an event that cannot be opened, 91 for one not
  // set within the bound.
  if (event == nullptr) return 90;
  printf("ready\n");
  fflush(stdout);
  return WaitForSingleObject(event, kBound) == WAIT_OBJECT_0 ? 5 : 91;
}

LMN45_CHILD_VERB(wait_for_kill) {
  // pause returns after a handled signal, so it is called again; the process ends only when a
  // signal kills it.
  for (;;) pause();
}

TEST_F(ProcessTest, ProcessesStartedElsewhereAreWaitedForToo) {
  // Made before the children, since exit_on_event opens it by name and gives up if it is not
  // there.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, L"Global\\lmn45proctest-go");
  lmn45::testing::Child ending({"exit_on_event", "Global\\lmn45proctest-go"});
  lmn45::testing::Child killed({"wait_for_kill"});
  // The ids of the two children: the newest children of this process.
  auto childIds = [] {
    // Picks the processes whose parent is this one. The test holds only while it has no other
    // children, which the count of two below checks.
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
      if (entry.th32ParentProcessID == static_cast<DWORD>(getpid())) ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
  };
  std::vector<DWORD> ids = childIds();
  ASSERT_EQ(ids.size(), 2u);
  std::vector<HANDLE> handles;
  for (DWORD id : ids) handles.push_back(OpenProcess(PROCESS_ALL_ACCESS, FALSE, id));
  ASSERT_TRUE(handles[0] && handles[1]);
  ASSERT_TRUE(SetEvent(go));
  // One ends by itself with 5 (or 91 if it never saw the event), the other is terminated.
  DWORD first = WaitForMultipleObjects(2, handles.data(), FALSE, kBound);
  // Rules out a timeout and a failed wait, so that first can be used as an index below.
  ASSERT_LT(first, WAIT_OBJECT_0 + 2);
  // The ids do not tell which child is which. The one that ends first has to be exit_on_event,
  // because the other never ends by itself, and its code 5 confirms that.
  size_t other = first == WAIT_OBJECT_0 ? 1 : 0;
  ASSERT_TRUE(TerminateProcess(handles[other], 0xFFFFFFFF));
  ASSERT_EQ(WaitForSingleObject(handles[other], kBound), WAIT_OBJECT_0);
  DWORD firstCode = 0, otherCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(handles[first - WAIT_OBJECT_0], &firstCode));
  ASSERT_TRUE(GetExitCodeProcess(handles[other], &otherCode));
  EXPECT_EQ(firstCode, 5u);
  EXPECT_EQ(otherCode, 0xFFFFFFFFu);
  // The parent's own view of the same two ends: the terminated child died of SIGKILL, 137 here,
  // while its process handle reported the 0xFFFFFFFF that was asked for.
  EXPECT_EQ(ending.Wait(), 5);
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  for (HANDLE handle : handles) CloseHandle(handle);
  CloseHandle(go);
}

// As nobody: which rights open a process of root.
LMN45_CHILD_VERB(open_as_nobody) {
  if (!lmn45::testing::BecomeNobody()) return 90;
  auto target = static_cast<DWORD>(std::stoul(args.at(0)));
  HANDLE wait = OpenProcess(SYNCHRONIZE, FALSE, target);
  // Cleared so that the number printed belongs to the second OpenProcess.
  SetLastError(ERROR_SUCCESS);
  HANDLE terminate = OpenProcess(PROCESS_TERMINATE, FALSE, target);
  printf("%d %d %u", wait != nullptr, terminate != nullptr, GetLastError());
  return 0;
}

TEST_F(ProcessTest, AnotherUserMayWaitForAProcessButNotEndIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  PROCESS_INFORMATION target = StartWaiting();
  lmn45::testing::Child child({"open_as_nobody", std::to_string(target.dwProcessId)});
  ASSERT_EQ(child.Wait(), 0);
  // The handle for waiting was opened, the one for terminating was not, and 5 is
  // ERROR_ACCESS_DENIED.
  EXPECT_EQ(child.Output(), "1 0 5");
}

TEST_F(ProcessTest, SnapshotsNameEachProcessByItsWindowsExecutable) {
  PROCESS_INFORMATION info = StartWaiting();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry{};
  // One byte short of the structure: the call must refuse it rather than fill in an entry.
  entry.dwSize = sizeof entry - 1;
  EXPECT_FALSE(Process32FirstW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  entry.dwSize = sizeof entry;
  std::wstring started, self;
  DWORD startedParent = 0;
  size_t count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    ++count;
    if (entry.th32ProcessID == info.dwProcessId) {
      started = entry.szExeFile;
      startedParent = entry.th32ParentProcessID;
      EXPECT_EQ(entry.cntThreads, 1u);
    }
    if (entry.th32ProcessID == static_cast<DWORD>(getpid())) self = entry.szExeFile;
  }
  // Tells a list walked to its end from a walk that broke off with another error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_GE(count, 2u);
  EXPECT_EQ(started, L"lmn45proctest.exe");
  EXPECT_EQ(startedParent, static_cast<DWORD>(getpid()));
  EXPECT_EQ(self, L"platform_process_test");
  // A second pass from the start sees the same list.
  size_t again = 0;
  // Process32FirstW goes back to the start of the snapshot, and processes that come or go
  // meanwhile must not change the count.
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) ++again;
  EXPECT_EQ(again, count);
  CloseHandle(snapshot);
  EXPECT_FALSE(Process32FirstW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
