// The service control manager run in the test's process, with the test service as its
// service processes: installing, starting, controls and their event data, status and
// configuration, deletion, faults of service processes and the manager's time-outs.
#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/services/ScmWire.h"
#include "platform/services/manager/ServiceControlManager.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/testing/TempRoot.h"

using namespace lmn45::platform::services;
using namespace lmn45::testing;

namespace {

// Drives a service control manager living in the test process through the Win32 service calls,
// while the services it starts are real child processes. The fixture lays down the test service in
// a fresh root, starts the manager and keeps opened handles for TearDown to close. A test then
// installs a service under a mode name, which goes into its command line and decides how it
// behaves. Results are read from three sides: return value with last error, the reported status,
// and the log the service process writes. Since those processes run on their own, state changes
// and log lines are waited for, and where a time-out is tested a manual clock is advanced after
// the log shows the service has reached the right spot.
constexpr DWORD kTestAccepted = 0xE7;

class ServiceManagerTest : public ::testing::Test {
 protected:
  // The service program has to be in the root before a manager runs, as a start resolves the image
  // path there. m_root already exists by now, being a member built before SetUp runs.
  void SetUp() override {
    ASSERT_TRUE(PlaceTestService());
    StartManager();
  }
  // Handles are closed while a manager normally still runs to answer. A test may have reset the
  // manager itself, in which case the second reset does nothing.
  void TearDown() override {
    for (SC_HANDLE handle : m_handles) CloseServiceHandle(handle);
    m_manager.reset();
  }
  // Tests also call this for a restart and reset m_manager first: the assignment would otherwise
  // start the new manager while the old one is still alive, destroying the old one afterwards. A
  // failed ASSERT leaves this helper but not its caller.
  void StartManager() {
    std::string error;
    m_manager = ServiceControlManager::Start(&error);
    ASSERT_NE(m_manager, nullptr) << error;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value, so a failure
  // comes back as null and callers must check it. Null is not put in m_handles.
  SC_HANDLE Install(const std::wstring& name, const std::string& mode, DWORD startType = SERVICE_DEMAND_START) {
    SC_HANDLE service = InstallTestService(name, mode, startType);
    EXPECT_NE(service, nullptr) << "CreateServiceW failed with " << GetLastError();
    if (service) m_handles.push_back(service);
    return service;
  }
  // Gives a second handle with just the rights asked for, which is how tests get a handle that may
  // query but not start. Null means failure, with the reason in the last error.
  SC_HANDLE Open(const std::wstring& name, DWORD access) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), access);
    // Saved here because closing the manager handle may overwrite the last error, and callers
    // check the code OpenServiceW left.
    DWORD error = GetLastError();
    CloseServiceHandle(manager);
    SetLastError(error);
    if (service) m_handles.push_back(service);
    return service;
  }
  // Starts the service and waits for RUNNING.
  void StartRunning(SC_HANDLE service, std::vector<LPCWSTR> args = {}) {
    // Without arguments the call gets count 0 and a null pointer, not the data pointer of an empty
    // vector.
    ASSERT_TRUE(StartServiceW(service, static_cast<DWORD>(args.size()), args.empty() ? nullptr : args.data()))
        << GetLastError();
    ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING)) << "the service never reported RUNNING";
  }

  // Declared first so that it is destroyed last: the manager, if still running then, goes before
  // the folder its database and the service logs live in.
  TempRoot m_root;
  // Null while a test has the manager down.
  std::unique_ptr<ServiceControlManager> m_manager;
  std::vector<SC_HANDLE> m_handles;
};

// Takes one service through start, plain controls, power and session events, stop and a second
// start. The steps build on each other: the controls and events need the process started at the
// top, and the last check needs its old process id.
TEST_F(ServiceManagerTest, LifeOfAServiceThroughEveryControlItAccepts) {
  SC_HANDLE service = Install(L"svcLife", "normal");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(QueryStatus(service).dwCurrentState, SERVICE_STOPPED);
  StartRunning(service, {L"first", L"second arg"});
  SERVICE_STATUS_PROCESS running = QueryStatus(service);
  EXPECT_EQ(running.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(running.dwControlsAccepted, kTestAccepted);
  ASSERT_NE(running.dwProcessId, 0u);
  EXPECT_TRUE(ProcessAlive(static_cast<pid_t>(running.dwProcessId)));
  ASSERT_TRUE(WaitForLogLine("svcLife", "notification registered"));
  // Two arguments are passed but the service sees three: its own name comes first, so {first,
  // second arg} arrives as svcLife,first,second arg.
  EXPECT_TRUE(WaitForLogLine("svcLife", "servicemain thread=own argv=svcLife,first,second arg"));
  // The program sees the Windows name it was started by, as a service's identity needs.
  EXPECT_TRUE(WaitForLogLine("svcLife", "main module=C:\\Services\\lmn45testsvc.exe"));

  // One row is a control to send, the error expected from the call, and the state expected in the
  // status it fills in.
  struct ControlCase {
    DWORD control;
    DWORD result;
    DWORD stateAfter;
  };
  // The order matters, as each row starts from the state the row before left: INTERROGATE reports
  // PAUSED in the third row because the second one paused the service. The control 200 lies in the
  // 128 to 255 range that Windows leaves to services, so the handler's own refusal reaches the
  // caller.
  const ControlCase cases[] = {
      {SERVICE_CONTROL_INTERROGATE, ERROR_SUCCESS, SERVICE_RUNNING},
      {SERVICE_CONTROL_PAUSE, ERROR_SUCCESS, SERVICE_PAUSED},
      {SERVICE_CONTROL_INTERROGATE, ERROR_SUCCESS, SERVICE_PAUSED},
      {SERVICE_CONTROL_CONTINUE, ERROR_SUCCESS, SERVICE_RUNNING},
      {200, ERROR_CALL_NOT_IMPLEMENTED, SERVICE_RUNNING},  // the handler's own answer
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE("control " + std::to_string(c.control));
    SERVICE_STATUS status{};
    BOOL ok = ControlService(service, c.control, &status);
    // Success is expected exactly when the row names ERROR_SUCCESS. The status is checked either
    // way, since the call fills it in even when the handler refuses, as for 200.
    EXPECT_EQ(ok != FALSE, c.result == ERROR_SUCCESS);
    if (!ok) {
      EXPECT_EQ(GetLastError(), c.result);
    }
    // The control has reached the handler, on the dispatcher thread, before the call returns.
    EXPECT_EQ(status.dwCurrentState, c.stateAfter);
    // Plain controls carry no event type and no data, so just the number varies: 200 gives
    // "handler control=200 type=0x0 thread=dispatcher data=null".
    std::string line = "handler control=" + std::to_string(c.control) + " type=0x0 thread=dispatcher data=null";
    EXPECT_TRUE(WaitForLogLine("svcLife", line)) << line;
  }

  // A row with power set ignores its session number; data is the text the service logs for the
  // event record it received.
  struct EventCase {
    bool power;
    DWORD type;
    DWORD session;
    std::string data;
  };
  // Session events hand the handler a record of two DWORDs, its size and the session id, hence
  // size=8. Power events here come with no record, so their data is null.
  const EventCase events[] = {
      {true, PBT_APMSUSPEND, 0, "null"},
      {true, PBT_APMRESUMECRITICAL, 0, "null"},
      {true, PBT_APMRESUMEAUTOMATIC, 0, "null"},
      {false, WTS_CONSOLE_CONNECT, 1, "session size=8 id=1"},
      {false, WTS_CONSOLE_DISCONNECT, 1, "session size=8 id=1"},
      {false, WTS_REMOTE_CONNECT, 2, "session size=8 id=2"},
      {false, WTS_REMOTE_DISCONNECT, 2, "session size=8 id=2"},
      {false, WTS_SESSION_LOGON, 3, "session size=8 id=3"},
      {false, WTS_SESSION_LOGOFF, 3, "session size=8 id=3"},
      {false, WTS_SESSION_LOCK, 1, "session size=8 id=1"},
      {false, WTS_SESSION_UNLOCK, 1, "session size=8 id=1"},
  };
  for (const EventCase& e : events) {
    DWORD delivered = 0;
    DWORD error = e.power ? InjectPowerEvent(e.type, &delivered) : InjectSessionChange(e.type, e.session, &delivered);
    EXPECT_EQ(error, ERROR_SUCCESS);
    // The count is of services reached, and svcLife is the one service this test has running.
    EXPECT_EQ(delivered, 1u);
    char line[160];
    // A lock of session 1, for instance, becomes "handler control=14 type=0x7 thread=dispatcher
    // data=session size=8 id=1". The type is printed in hexadecimal and the control in decimal, to
    // match the service's log.
    std::snprintf(line, sizeof(line), "handler control=%u type=0x%X thread=dispatcher data=%s",
                  e.power ? SERVICE_CONTROL_POWEREVENT : SERVICE_CONTROL_SESSIONCHANGE, e.type, e.data.c_str());
    EXPECT_TRUE(WaitForLogLine("svcLife", line)) << line;
  }

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // Both are right: the service may or may not have got from STOP_PENDING to STOPPED by the time
  // the answer is made up. The wait below settles it.
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING || status.dwCurrentState == SERVICE_STOPPED);
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  SERVICE_STATUS_PROCESS stopped = QueryStatus(service);
  EXPECT_EQ(stopped.dwWin32ExitCode, 0u);
  EXPECT_EQ(stopped.dwProcessId, 0u);
  EXPECT_TRUE(WaitForLogLine("svcLife", "stopped"));
  EXPECT_TRUE(WaitForLogLine("svcLife", "handler control=1 type=0x0 thread=dispatcher data=null"));
  // Stopped again: a second start runs it anew.
  StartRunning(service);
  // The earlier status is a copy, so the old process id is still at hand; a differing one shows
  // that a new process was made. This run is left going and ends when TearDown drops the manager.
  EXPECT_NE(QueryStatus(service).dwProcessId, running.dwProcessId);
}

// Reads a service's configuration back twice, through the service call and straight from the
// registry, so a change to how the manager stores it shows up in either view.
TEST_F(ServiceManagerTest, ConfigurationRoundTripsThroughTheDatabase) {
  SC_HANDLE service = Install(L"svcConfig", "normal", SERVICE_DEMAND_START);
  ASSERT_NE(service, nullptr);
  DWORD needed = 0;
  // The usual first call with no buffer: it fails, but leaves in needed the bytes that the strings
  // and the structure take together.
  EXPECT_FALSE(QueryServiceConfigW(service, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Elements of 8 bytes give the alignment the structure's pointers need. The division rounds down
  // and the extra element makes up for it: 100 bytes needed give 13 elements, which is 104 bytes.
  std::vector<uint64_t> buffer(needed / 8 + 1);
  auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
  // One byte too few must fail too, not yield a cut-off string.
  EXPECT_FALSE(QueryServiceConfigW(service, config, needed - 1, &needed));
  ASSERT_TRUE(QueryServiceConfigW(service, config, needed, &needed)) << GetLastError();
  EXPECT_EQ(config->dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(config->dwStartType, SERVICE_DEMAND_START);
  EXPECT_EQ(config->dwErrorControl, SERVICE_ERROR_NORMAL);
  EXPECT_EQ(std::wstring(config->lpBinaryPathName), L"\"C:\\Services\\lmn45testsvc.exe\" --mode normal");
  EXPECT_EQ(std::wstring(config->lpDependencies), L"RPCSS");
  // The dependencies are a list of strings ended by an empty one. RPCSS fills indexes 0 to 4, its
  // terminator is at 5, and the null at 6 ends the list.
  EXPECT_EQ(config->lpDependencies[6], L'\0');
  EXPECT_EQ(std::wstring(config->lpDisplayName), L"svcConfig");
  EXPECT_EQ(std::wstring(config->lpServiceStartName), L"LocalSystem");

  // The database is the registry key that other components read directly.
  HKEY key = nullptr;
  // Spelt in capitals on purpose although the service was created as svcConfig: key names are
  // looked up without regard to case.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\services\\SVCCONFIG", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD start = 0, size = sizeof(start), type = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"Start", nullptr, &type, reinterpret_cast<BYTE*>(&start), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(start, SERVICE_DEMAND_START);
  WCHAR image[128];
  // Counted in bytes, not characters, and set anew because the query before left the size of a
  // DWORD in it.
  size = sizeof(image);
  EXPECT_EQ(RegQueryValueExW(key, L"ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(image), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  RegCloseKey(key);
  // Opened by another spelling of the name.
  EXPECT_NE(Open(L"SVCconfig", SERVICE_QUERY_STATUS), nullptr);
}

// Goes through refused requests and the error code of each. First come those that need a stopped
// service, then those that need it running, so the order of the two parts must stay.
TEST_F(ServiceManagerTest, RequestsAnswerTheWindowsCodes) {
  SC_HANDLE service = Install(L"svcCodes", "normal");
  ASSERT_NE(service, nullptr);
  // The right to start is judged by what this handle was opened with, so a start through it is
  // refused even though the same caller holds a full handle on the same service.
  SC_HANDLE queryOnly = Open(L"svcCodes", SERVICE_QUERY_STATUS);
  ASSERT_NE(queryOnly, nullptr);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  m_handles.push_back(manager);
  SERVICE_STATUS status{};
  // Varies just the fields the table tests. A handle made is appended to m_handles, which the
  // disabled-service check further down relies on; the result is a plain yes or no to fit the
  // table.
  auto create = [&](LPCWSTR name, DWORD type, DWORD start, LPCWSTR path) {
    SC_HANDLE made = CreateServiceW(manager, name, nullptr, SERVICE_ALL_ACCESS, type, start, SERVICE_ERROR_NORMAL, path,
                                    nullptr, nullptr, nullptr, nullptr, nullptr);
    if (made) m_handles.push_back(made);
    return made != nullptr;
  };
  // The call returns true if the request went through, which is a failure for each row. The row
  // about a closed handle passes the address of a local status, a valid pointer that no open call
  // returned as a handle.
  struct Case {
    const char* what;
    std::function<bool()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"control of a stopped service", [&] { return ControlService(service, SERVICE_CONTROL_STOP, &status) != 0; },
       ERROR_SERVICE_NOT_ACTIVE},
      {"open of a missing service", [&] { return Open(L"svcMissing", SERVICE_QUERY_STATUS) != nullptr; },
       ERROR_SERVICE_DOES_NOT_EXIST},
      {"create of an existing one", [&] { return create(L"SVCCODES", SERVICE_WIN32_OWN_PROCESS, 3, L"C:\\x.exe"); },
       ERROR_SERVICE_EXISTS},
      {"a name with a backslash", [&] { return create(L"a\\b", SERVICE_WIN32_OWN_PROCESS, 3, L"C:\\x.exe"); },
       ERROR_INVALID_NAME},
      {"an empty name", [&] { return create(L"", SERVICE_WIN32_OWN_PROCESS, 3, L"C:\\x.exe"); }, ERROR_INVALID_NAME},
      {"a kernel driver", [&] { return create(L"svcDriver", SERVICE_KERNEL_DRIVER, 3, L"C:\\x.sys"); },
       ERROR_INVALID_PARAMETER},
      {"a boot start", [&] { return create(L"svcBoot", SERVICE_WIN32_OWN_PROCESS, 0, L"C:\\x.exe"); },
       ERROR_INVALID_PARAMETER},
      {"a start without the right", [&] { return StartServiceW(queryOnly, 0, nullptr) != 0; }, ERROR_ACCESS_DENIED},
      {"SHUTDOWN from a client", [&] { return ControlService(service, SERVICE_CONTROL_SHUTDOWN, &status) != 0; },
       ERROR_INVALID_PARAMETER},
      {"a device event from a client",
       [&] { return ControlService(service, SERVICE_CONTROL_DEVICEEVENT, &status) != 0; }, ERROR_INVALID_PARAMETER},
      {"a closed handle", [&] { return QueryServiceConfigW(reinterpret_cast<SC_HANDLE>(&status), nullptr, 0, nullptr) != 0; },
       ERROR_INVALID_HANDLE},
      {"a session event outside 1..8", [&] { return InjectSessionChange(9, 1, nullptr) == ERROR_SUCCESS; },
       ERROR_INVALID_PARAMETER},
      {"another database", [&] { return OpenSCManagerW(nullptr, L"Other", SC_MANAGER_CONNECT) != nullptr; },
       ERROR_DATABASE_DOES_NOT_EXIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that a code left by the row before cannot pass for this row's answer.
    SetLastError(0);
    bool ok = c.call();
    EXPECT_FALSE(ok);
    // The injection answers its error itself, not through the last error.
    if (std::string(c.what) != "a session event outside 1..8") {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  // The table could show just that this call fails. Its code comes as the return value, so it is
  // compared here.
  EXPECT_EQ(InjectSessionChange(9, 1, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  SERVICE_STATUS_PROCESS process{};
  DWORD needed = 0;
  // Short by one byte, the call fails but still reports the full size needed.
  EXPECT_FALSE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&process),
                                    sizeof(process) - 1, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, sizeof(SERVICE_STATUS_PROCESS));
  // The buffer is large enough this time, so the refusal can come from nothing but the unknown
  // level 1.
  EXPECT_FALSE(QueryServiceStatusEx(service, 1, reinterpret_cast<BYTE*>(&process), sizeof(process), &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

  // Running: a second start, and a control it does not accept.
  StartRunning(service);
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  // The accepted mask 0xE7 lacks bit 0x08, the one Windows uses for accepting PARAMCHANGE. The
  // manager therefore refuses with its own code, unlike the handler's refusal of 200 in the first
  // test, and still fills in the current state.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PARAMCHANGE, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);

  // A disabled service does not start.
  ASSERT_TRUE(create(L"svcDisabled", SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED, L"C:\\x.exe"));
  // The handle create made just now is the last in m_handles, so nothing may be added between the
  // two lines.
  EXPECT_FALSE(StartServiceW(m_handles.back(), 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DISABLED));
}

// A start that fails this way fails within StartServiceW itself, so the status can be read right
// after it without waiting.
TEST_F(ServiceManagerTest, ABinaryThatIsMissingOrEndsAtOnceLeavesTheServiceStopped) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  m_handles.push_back(manager);
  // The error is expected twice, from the start call and later as the service's exit code. The
  // specific field holds the exit code of a process that did run, 3 in exit-now mode, and 0 where
  // none could be started.
  struct Case {
    const wchar_t* name;
    const wchar_t* image;
    DWORD startError;
    DWORD specific;
  };
  const Case cases[] = {
      {L"svcNoFile", L"\"C:\\Services\\missing.exe\"", ERROR_FILE_NOT_FOUND, 0},
      {L"svcNoFolder", L"\"C:\\Nowhere\\missing.exe\"", ERROR_PATH_NOT_FOUND, 0},
      {L"svcExits", L"\"C:\\Services\\lmn45testsvc.exe\" --mode exit-now", ERROR_PROCESS_ABORTED, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::wcslen(c.name)));
    SC_HANDLE service = CreateServiceW(manager, c.name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, c.image, nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    m_handles.push_back(service);
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), c.startError);
    SERVICE_STATUS_PROCESS status = QueryStatus(service);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status.dwWin32ExitCode, c.startError);
    EXPECT_EQ(status.dwServiceSpecificExitCode, c.specific);
    EXPECT_EQ(status.dwProcessId, 0u);
  }
}

// One service is started and lost twice, which also shows that a crash does not keep it from being
// started again and that the exit code of the first run is replaced: 7 from the handler, then 137
// for the kill, 128 plus signal 9.
TEST_F(ServiceManagerTest, AServiceProcessThatDiesIsStoppedWithItsExitCode) {
  SC_HANDLE service = Install(L"svcDies", "normal");
  ASSERT_NE(service, nullptr);
  struct Case {
    const char* what;
    std::function<void(pid_t)> end;
    DWORD specific;
  };
  const Case cases[] = {
      {"exits in its handler",
       [&](pid_t) {
         SERVICE_STATUS status{};
         // Control 128 makes the handler exit, so the process is gone before it can answer and the
         // waiting caller learns that the service is not active.
         EXPECT_FALSE(ControlService(service, 128, &status));
         EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
       },
       7},
      {"killed", [](pid_t pid) { ::kill(pid, SIGKILL); }, 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartRunning(service);
    pid_t pid = static_cast<pid_t>(QueryStatus(service).dwProcessId);
    c.end(pid);
    // A process killed from outside is noticed by the manager a little later, so the status must
    // not be read before this.
    ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
    SERVICE_STATUS_PROCESS status = QueryStatus(service);
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
    EXPECT_EQ(status.dwServiceSpecificExitCode, c.specific);
    EXPECT_EQ(status.dwProcessId, 0u);
  }
}

TEST_F(ServiceManagerTest, AServiceThatIgnoresStopStaysStopPending) {
  SC_HANDLE service = Install(L"svcStubborn", "ignore-stop");
  ASSERT_NE(service, nullptr);
  StartRunning(service);
  SERVICE_STATUS status{};
  // The call succeeds because the control was delivered, which says nothing about whether the
  // service will ever stop.
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  EXPECT_EQ(QueryStatus(service).dwCurrentState, SERVICE_STOP_PENDING);
  // A second stop while it is stop-pending.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  pid_t pid = static_cast<pid_t>(QueryStatus(service).dwProcessId);
  // Must come before the kill: a process id of 0 would send the signal to the test's own process
  // group. Without the kill, TearDown would have to sit out the shutdown time-out on a service
  // that ignores requests to stop.
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(ProcessAlive(pid));
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
}

// Compares deleting a stopped service, gone at once, with deleting a running one, which is marked
// and goes when it stops.
TEST_F(ServiceManagerTest, DeletionWaitsForTheServiceToStop) {
  SC_HANDLE running = Install(L"svcDelRunning", "normal");
  SC_HANDLE stopped = Install(L"svcDelStopped", "normal");
  ASSERT_TRUE(running && stopped);
  StartRunning(running);
  // Looks in the registry and not through the manager, so it tells a service that is marked but
  // still stored from one really removed.
  auto keyExists = [](const wchar_t* name) {
    HKEY key = nullptr;
    std::wstring path = std::wstring(L"SYSTEM\\CurrentControlSet\\services\\") + name;
    bool exists = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (exists) RegCloseKey(key);
    return exists;
  };
  ASSERT_TRUE(DeleteService(stopped));
  // The key goes even though the handle from Install is still open; it is the running process, not
  // an open handle, that delays a removal.
  EXPECT_FALSE(keyExists(L"svcDelStopped"));
  EXPECT_EQ(Open(L"svcDelStopped", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

  ASSERT_TRUE(DeleteService(running));
  EXPECT_TRUE(keyExists(L"svcDelRunning"));
  EXPECT_FALSE(DeleteService(running));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(running, SERVICE_CONTROL_STOP, &status));
  // Removal follows the stop at a moment the test cannot see, so it looks up to 5000 times, 2 ms
  // apart, about 10 s in all.
  for (int look = 0; look < 5000 && keyExists(L"svcDelRunning"); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(keyExists(L"svcDelRunning")) << "the marked service was not removed when it stopped";
  SERVICE_STATUS_PROCESS gone{};
  DWORD needed = 0;
  // The handle outlives the service and stays usable as a handle: the answer is that the service
  // does not exist, not that the handle is invalid.
  EXPECT_FALSE(QueryServiceStatusEx(running, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&gone), sizeof(gone),
                                    &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceManagerTest, DependenciesStartFirstAndBadOnesAreRefused) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  m_handles.push_back(manager);
  const std::wstring image = L"\"" + std::wstring(kTestServicePath) + L"\" --mode normal";
  // The dependencies are given as a list ended by an empty string. The literals write one null
  // after each name and the compiler's own terminator supplies the second, so a name without its
  // \0 would leave the list unended.
  auto create = [&](const wchar_t* name, const wchar_t* dependencies, DWORD startType = SERVICE_DEMAND_START) {
    SC_HANDLE service = CreateServiceW(manager, name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, startType,
                                       SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, dependencies, nullptr,
                                       nullptr);
    EXPECT_NE(service, nullptr) << GetLastError();
    if (service) m_handles.push_back(service);
    return service;
  };
  SC_HANDLE base = create(L"svcBase", L"RPCSS\0");
  SC_HANDLE top = create(L"svcTop", L"svcBase\0RPCSS\0");
  // Names svcLoopB before that service exists: creation takes dependencies as they are, and
  // missing or circular ones come to light at the start.
  SC_HANDLE loopA = create(L"svcLoopA", L"svcLoopB\0");
  create(L"svcLoopB", L"svcLoopA\0");
  SC_HANDLE orphan = create(L"svcOrphan", L"svcNowhere\0");
  create(L"svcOff", nullptr, SERVICE_DISABLED);
  SC_HANDLE needsOff = create(L"svcNeedsOff", L"svcOff\0");
  ASSERT_TRUE(base && top && loopA && orphan && needsOff);

  struct Case {
    SC_HANDLE service;
    DWORD error;
  };
  const Case refused[] = {
      {loopA, ERROR_CIRCULAR_DEPENDENCY},
      {orphan, ERROR_SERVICE_DEPENDENCY_DELETED},
      {needsOff, ERROR_SERVICE_DEPENDENCY_FAIL},
  };
  // None of the refusals may leave the service half started, so it has to be STOPPED still.
  for (const Case& c : refused) {
    EXPECT_FALSE(StartServiceW(c.service, 0, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(QueryStatus(c.service).dwCurrentState, SERVICE_STOPPED);
  }
  // The dependency is started for the service that needs it.
  StartRunning(top);
  // Nobody starts svcBase here; it runs because svcTop lists it. Each is a service with its own
  // process, hence the differing ids below.
  EXPECT_TRUE(WaitForState(base, SERVICE_RUNNING));
  EXPECT_NE(QueryStatus(base).dwProcessId, QueryStatus(top).dwProcessId);
}

TEST_F(ServiceManagerTest, AMalformedRequestGetsAnErrorAndTheManagerGoesOn) {
  // Raw packets, as the client library would not build them. In the second, the last four bytes,
  // low byte first, claim a length of 0x7FFFFFFF with nothing behind them; the third is a
  // well-formed request with a number too many.
  const std::vector<std::vector<uint8_t>> requests = {
      {0x63, 0, 0, 0},            // an unknown request
      {7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},  // a name longer than the message
      WireWriter(ScmMessage::OpenManager).U32(1).U32(2).Data(),  // more than the request holds
  };
  for (const auto& request : requests) {
    // A new connection for each packet, so one bad request cannot affect how the next is answered.
    int fd = ConnectToManager();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendPacket(fd, request));
    std::vector<uint8_t> reply;
    ASSERT_TRUE(ReceivePacket(fd, reply));
    WireReader fields(reply.data(), reply.size());
    EXPECT_EQ(fields.U32(), static_cast<uint32_t>(ScmMessage::Reply));
    EXPECT_EQ(fields.U32(), 1783u);  // RPC_X_BAD_STUB_DATA
    ::close(fd);
  }
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  EXPECT_NE(manager, nullptr);
  CloseServiceHandle(manager);
}

TEST_F(ServiceManagerTest, AutomaticServicesStartWithTheManagerAndGetShutdownWhenItStops) {
  SC_HANDLE automatic = Install(L"svcAuto", "normal", SERVICE_AUTO_START);
  ASSERT_NE(automatic, nullptr);
  m_manager.reset();
  // 0 is no service state (STOPPED is 1), so it tells a failed query from a stopped service.
  EXPECT_EQ(QueryStatus(automatic).dwCurrentState, 0u) << "no manager: the query fails";
  StartManager();
  // The handle was opened under the manager before and still works with the new one, which knew of
  // the service from the database.
  ASSERT_TRUE(WaitForState(automatic, SERVICE_RUNNING));
  pid_t pid = static_cast<pid_t>(QueryStatus(automatic).dwProcessId);
  m_manager.reset();  // returns once the service has stopped
  EXPECT_TRUE(WaitForLogLine("svcAuto", "handler control=5 type=0x0 thread=dispatcher data=null"));
  EXPECT_TRUE(WaitForLogLine("svcAuto", "stopped"));
  EXPECT_FALSE(ProcessAlive(pid));
  StartManager();
}

// The manager's time-outs count on the platform clock: the test moves it on.
TEST_F(ServiceManagerTest, StartHandlerAndShutdownTimeOutsRunOnTheClock) {
  // The manager has to be down while the clock is replaced, so that the new one counts on the
  // manual clock from its start. The clock is local to the test, and the last step takes the
  // manager down while it still exists.
  m_manager.reset();
  lmn45::platform::clock::ManualClock clock;
  StartManager();
  SC_HANDLE silent = Install(L"svcSilent", "no-dispatcher");
  SC_HANDLE hanging = Install(L"svcHangs", "normal");
  ASSERT_TRUE(silent && hanging);

  // The start blocks until the service connects or time runs out, so it needs a thread of its own
  // while this one moves the clock. The last error is read on the calling thread, as Windows keeps
  // it per thread.
  auto start = std::async(std::launch::async, [&] {
    BOOL ok = StartServiceW(silent, 0, nullptr);
    return ok ? 0u : GetLastError();
  });
  // Shows that the process runs and is merely silent. The clock must not move before that, or the
  // time could pass before the start had begun to wait.
  ASSERT_TRUE(WaitForLogLine("svcSilent", "main"));
  EXPECT_EQ(start.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "answered before its time";
  clock.Advance(kServiceStartTimeoutMs);
  EXPECT_EQ(start.get(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
  EXPECT_EQ(QueryStatus(silent).dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(QueryStatus(silent).dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));

  StartRunning(hanging);
  auto control = std::async(std::launch::async, [&] {
    SERVICE_STATUS status{};
    BOOL ok = ControlService(hanging, 129, &status);
    return ok ? 0u : GetLastError();
  });
  // Control 129 is one the handler does not return from. Its log line proves that the handler has
  // it, so the advance hits the wait for an answer.
  ASSERT_TRUE(WaitForLogLine("svcHangs", "handler control=129"));
  clock.Advance(kServiceControlTimeoutMs);
  EXPECT_EQ(control.get(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
  // The manager still answers.
  EXPECT_EQ(QueryStatus(hanging).dwCurrentState, SERVICE_RUNNING);
  ::kill(static_cast<pid_t>(QueryStatus(hanging).dwProcessId), SIGKILL);
  ASSERT_TRUE(WaitForState(hanging, SERVICE_STOPPED));

  // A client that takes none of its replies: once one waits for room, it has the bound to take
  // it, and is closed after that (long before its queue would fill). One that connects and
  // sends nothing is closed after the bound too.
  {
    // Opened before the loop so that the clock advances made there count against it as well.
    int mute = ConnectToManager();
    ASSERT_GE(mute, 0);
    const std::vector<uint8_t> query = WireWriter(ScmMessage::QueryStatus).String(L"svcHangs").Data();
    // A full round trip on another connection. As one thread serves them all, its answer proves
    // that the manager has moved past what was asked before; the helper is used as a fence, not
    // for the reply.
    auto answered = [&] {
      int other = ConnectToManager();
      std::vector<uint8_t> reply;
      bool ok = other >= 0 && SendPacket(other, query) && ReceivePacket(other, reply);
      if (other >= 0) ::close(other);
      return ok;
    };
    int reader = ConnectToManager();
    ASSERT_GE(reader, 0);
    size_t asked = 0;
    // Ends when a send fails because the manager closed the connection; the 5000 is a stop in case
    // it never does. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a fatal
    // signal.
    while (asked < 5000 &&
           ::send(reader, query.data(), query.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(query.size())) {
      ++asked;
      // The manager has taken the request...
      int unread = 1;
      // SIOCOUTQ tells how much of what was sent the peer has not taken yet. Starting from 1 makes
      // a failing ioctl count as unread, so the check after the loop catches it.
      for (int look = 0; look < 5000 && ::ioctl(reader, SIOCOUTQ, &unread) == 0 && unread != 0; ++look) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ASSERT_EQ(unread, 0) << "the manager does not read";
      // ...and has finished with it once it answers another (its loop has one thread). Then the
      // bound passes, and two turns of its loop later it has looked at its deadlines.
      ASSERT_TRUE(answered());
      // A whole bound passes in each turn. Turns whose reply found room leave the connection open,
      // so it is the first reply stuck for that long that ends it.
      clock.Advance(kConnectionStallTimeoutMs);
      ASSERT_TRUE(answered());
      ASSERT_TRUE(answered());
    }
    size_t replies = 0;
    std::vector<uint8_t> reply;
    while (ReceivePacketNow(reader, reply) == Received::Packet) ++replies;
    ::close(reader);
    EXPECT_LT(asked, 5000u) << "never closed";
    // Replies already in the socket can still be read after the close. With 10 requests sent and 9
    // replies read, the one missing is the reply that waited: 10 = 9 + 1. A larger gap would mean
    // the manager went on queueing.
    EXPECT_EQ(asked, replies + 1) << "closed only with " << asked - replies << " replies waiting";
    EXPECT_EQ(ReceivePacketNow(mute, reply), Received::Closed) << "the connection that sends nothing was kept";
    ::close(mute);
  }

  // A service that does not stop on SHUTDOWN has its time, then it is killed.
  SC_HANDLE stubborn = Install(L"svcLingers", "ignore-stop");
  ASSERT_NE(stubborn, nullptr);
  StartRunning(stubborn);
  pid_t pid = static_cast<pid_t>(QueryStatus(stubborn).dwProcessId);
  // Dropping the manager blocks until its services are gone, so it runs aside. This thread must
  // leave m_manager alone until get() returns; it is null from then on.
  auto stop = std::async(std::launch::async, [&] { m_manager.reset(); });
  // SHUTDOWN has to have reached the service before the clock moves, so that what runs out is the
  // time it is given to stop.
  ASSERT_TRUE(WaitForLogLine("svcLingers", "handler control=5 type=0x0 thread=dispatcher data=null"));
  EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "stopped before its time";
  EXPECT_TRUE(ProcessAlive(pid));
  clock.Advance(kServiceShutdownTimeoutMs);
  stop.get();
  EXPECT_FALSE(ProcessAlive(pid));
}

// Run by systemd instead of the manager: SIGTERM is the STOP control, and systemd hears of
// RUNNING and STOP_PENDING.
TEST(ServiceUnitTest, UnderSystemdSigtermStopsTheService) {
  // No manager here: the test service is started directly and itself plays the part that talks to
  // systemd.
  TempRoot root;
  NotifySocket notify;
  ::setenv("NOTIFY_SOCKET", notify.Path().c_str(), 1);
  ::setenv("INVOCATION_ID", "0123456789abcdef", 1);
  // The child takes its environment at this point, so the variables are set just around it and
  // removed after, lest programs started later by this test process inherit them.
  ProgramProcess service("platform/services/lmn45_test_service", {"--mode", "normal"});
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("INVOCATION_ID");
  EXPECT_EQ(notify.Next(), "READY=1");
  // Nobody passes start arguments in this case, so the service sees nothing but its name.
  ASSERT_TRUE(WaitForLogLine("lmn45testsvc", "servicemain thread=own argv=lmn45testsvc"));
  ::kill(service.Pid(), SIGTERM);
  EXPECT_EQ(notify.Next(), "STOPPING=1");
  EXPECT_TRUE(WaitForLogLine("lmn45testsvc", "handler control=1 type=0x0 thread=dispatcher data=null"));
  EXPECT_TRUE(WaitForLogLine("lmn45testsvc", "stopped"));
  EXPECT_EQ(service.Stop(0), 0) << "the process ends by itself once the service has stopped";
}

}  // namespace
