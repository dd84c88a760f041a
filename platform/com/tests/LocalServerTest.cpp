// Local servers: activation, class objects and interfaces across processes, apartments,
// rundown, callers, and servers that die or never come.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/testing/HalTestSetup.h"
#include "platform/clock/Clock.h"
#include "platform/com/Channel.h"
#include "platform/module/ProcessBits.h"
#include "platform/process/Process.h"
#include "platform/services/Services.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/sync/Sync.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/OtherUser.h"
#include "platform/testing/PlantedLinks.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"

namespace {

using namespace lmn45::zel::testing;

constexpr CLSID kUnknownClass = {0x5A0E70FF, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xFF}};
constexpr CLSID kNoServerClass = {0x5A0E70FE, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xFE}};
constexpr CLSID kMissingProgramClass = {0x5A0E70FD, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xFD}};

HRESULT Control(IZELHAL* hal, LONG code, VARIANT* out = nullptr, std::wstring* xml = nullptr) {
  VARIANT in, local;
  VariantInit(&in);
  VariantInit(&local);
  BSTR text = nullptr;
  HRESULT hr = hal->raw_Control(code, nullptr, &text, &in, out ? out : &local);
  if (xml) *xml = text ? text : L"";
  SysFreeString(text);
  VariantClear(&local);
  return hr;
}

// The live objects of the test server, as it counts them.
ULONG LiveObjects(IZELHAL* hal) {
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(Control(hal, 9, &out), S_OK);
  return out.ulVal;
}

using LocalServer = CrossProcess;

struct ActivationCase {
  const char* name;
  CLSID clsid;
  HRESULT result;
};

// CoCreateInstance of each class gives its result, and an object only on success.
void ExpectActivations(std::initializer_list<ActivationCase> cases) {
  for (const ActivationCase& c : cases) {
    SCOPED_TRACE(c.name);
    _com_ptr_t<IZELHAL> hal;
    EXPECT_EQ(hal.CreateInstance(c.clsid, nullptr, CLSCTX_LOCAL_SERVER), c.result);
    EXPECT_EQ(static_cast<bool>(hal), c.result == S_OK);
    if (hal) {
      EXPECT_EQ(Control(hal, 3), ZELHAL_RESULT_LLD_FAILED);
    }
  }
}

TEST_F(LocalServer, ActivationByTheRegistry) {
  std::wstring key = L"Software\\Classes\\CLSID\\" + lmn45::com::reg::GuidText(kNoServerClass);
  ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE, key, nullptr, L"no way to start"), ERROR_SUCCESS);
  key = L"Software\\Classes\\CLSID\\" + lmn45::com::reg::GuidText(kMissingProgramClass) + L"\\LocalServer32";
  ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE, key, nullptr, L"C:\\nowhere\\server.exe"), ERROR_SUCCESS);
  ExpectActivations({
      {"apartment server by LocalServer32", kStaHalClass, S_OK},
      {"free-threaded server by LocalServer32", kMtaHalClass, S_OK},
      {"class not in the registry", kUnknownClass, REGDB_E_CLASSNOTREG},
      {"class without LocalServer32 or AppID", kNoServerClass, REGDB_E_CLASSNOTREG},
      {"program that does not exist", kMissingProgramClass, CO_E_SERVER_EXEC_FAILURE},
  });
}

// The class's AppID names a service of the service control manager (lmn45scm of the test's root).
TEST_F(LocalServer, ActivationThroughAService) {
  const std::wstring appId = L"{5A0E7106-0000-4000-8000-000000007106}";
  std::wstring key = L"Software\\Classes\\CLSID\\" + lmn45::com::reg::GuidText(kServiceHalClass);
  ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE, key, L"AppID", appId), ERROR_SUCCESS);
  ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE, key + L"\\LocalServer32", nullptr, L"C:\\nowhere.exe"),
            ERROR_SUCCESS);
  auto serviceIs = [&](const wchar_t* service) {
    ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE, L"Software\\Classes\\AppID\\" + appId,
                                           L"LocalService", service),
              ERROR_SUCCESS);
  };
  serviceIs(L"zelhaltest");
  ExpectActivations({{"no service control manager", kServiceHalClass, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)}});

  lmn45::testing::ProgramProcess manager("platform/services/lmn45scm", {});
  ASSERT_EQ(manager.ReadLine(), "ready");
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(scm, nullptr);
  std::wstring binary = std::wstring(L"\"") + kTestServer + L"\" sta service";
  SC_HANDLE service = CreateServiceW(scm, L"zelhaltest", L"zelhaltest", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr) << GetLastError();
  ExpectActivations({{"the AppID's service, not LocalServer32", kServiceHalClass, S_OK}});
  EXPECT_TRUE(lmn45::testing::WaitForState(service, SERVICE_STOPPED)) << "it stops with its last object";
  {
    _com_ptr_t<IZELHAL> hal = Create(kServiceHalClass);
    EXPECT_EQ(lmn45::testing::QueryStatus(service).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    ExpectActivations({{"while the service runs", kServiceHalClass, S_OK}});
  }
  EXPECT_TRUE(lmn45::testing::WaitForState(service, SERVICE_STOPPED));
  serviceIs(L"nosuchservice");
  ExpectActivations({{"a service that does not exist", kServiceHalClass, HRESULT_FROM_WIN32(ERROR_SERVICE_DOES_NOT_EXIST)}});
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(scm);
  EXPECT_EQ(manager.Stop(SIGTERM), 0);
}

TEST_F(LocalServer, AServerThatNeverOffersItsClassFailsAfterTheBound) {
  lmn45::platform::clock::ManualClock clock;
  clock.SetWaitGrace(std::chrono::milliseconds(300));
  ULONGLONG start = clock.Now();
  _com_ptr_t<IZELHAL> hal;
  EXPECT_EQ(hal.CreateInstance(kSilentHalClass, nullptr, CLSCTX_LOCAL_SERVER), CO_E_SERVER_EXEC_FAILURE);
  EXPECT_GE(clock.Now() - start, ULONGLONG{lmn45::com::kActivationTimeoutMs}) << "waited the whole bound";
}

TEST_F(LocalServer, ClassObjectAcrossTheBoundary) {
  _com_ptr_t<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kStaHalClass, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  _com_ptr_t<IZELHAL> first, second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IZELHAL, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IZELHAL, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_NE(first.GetInterfacePtr(), second.GetInterfacePtr());
  EXPECT_EQ(LiveObjects(first), 2u) << "one server, two objects";
  IUnknown* outer = first;
  void* none = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IZELHAL, &none), CLASS_E_NOAGGREGATION);
  second = nullptr;
  for (int turns = 0; turns < 200 && LiveObjects(first) != 1; ++turns) usleep(10000);
  EXPECT_EQ(LiveObjects(first), 1u) << "the last Release of a proxy releases the object";
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
}

TEST_F(LocalServer, QueryInterfaceOnAProxy) {
  _com_ptr_t<IZELHAL> hal = Create(kStaHalClass);
  ASSERT_TRUE(hal);
  struct Case {
    const char* name;
    IID iid;
    HRESULT result;
  };
  const Case cases[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IDispatch", IID_IDispatch, S_OK},
      {"IZELHAL", IID_IZELHAL, S_OK},
      {"an interface the object does not answer", IID_IZELModule, E_NOINTERFACE},
      {"an interface without marshaling", IID_IConnectionPointContainer, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IUnknown* p = nullptr;
    EXPECT_EQ(hal->QueryInterface(c.iid, reinterpret_cast<void**>(&p)), c.result);
    EXPECT_EQ(p != nullptr, c.result == S_OK);
    if (p) p->Release();
  }
  IUnknownPtr a(hal), b(hal);
  EXPECT_EQ(a.GetInterfacePtr(), b.GetInterfacePtr()) << "one identity";
  _com_ptr_t<IDispatch> dispatch(hal);
  ASSERT_TRUE(dispatch);
  UINT count = 7;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  // IDispatch's calls travel too: names, and a call by id with its arguments.
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"Read"), const_cast<LPOLESTR>(L"lSessionBoundary")};
  DISPID ids[2] = {};
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(ids[1], 2);
  VARIANT args[3];
  for (VARIANT& a : args) VariantInit(&a);
  args[0].vt = VT_I4;
  args[0].lVal = 7;
  DISPPARAMS read{args, nullptr, 3, 0};
  VARIANT result;
  VariantInit(&result);
  UINT argErr = 0;
  EXPECT_EQ(dispatch->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &read, &result, nullptr, &argErr),
            ZELHAL_E_BAD_SESSION_BOUNDARY);
  args[0].lVal = 3;
  EXPECT_EQ(dispatch->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &read, &result, nullptr, &argErr), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(dispatch->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(dispatch->Invoke(42, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST_F(LocalServer, WithoutRegisteredTypeLibrariesTheInterfaceDoesNotTravel) {
  ASSERT_EQ(lmn45::zel::UnregisterZelTypeLibraries(false), S_OK);
  _com_ptr_t<IZELHAL> hal;
  EXPECT_EQ(hal.CreateInstance(kStaHalClass, nullptr, CLSCTX_LOCAL_SERVER), E_NOINTERFACE);
}

// A call arrives while the server's thread waits in a pumping wait inside another call.
TEST_F(LocalServer, AServerTakesASecondClientsCallWhileItWaits) {
  for (REFCLSID clsid : {kStaHalClass, kMtaHalClass}) {
    _com_ptr_t<IZELHAL> first = Create(clsid), second = Create(clsid);
    ASSERT_TRUE(first && second);
    auto waiting = std::async(std::launch::async, [&] { return Control(first, 5); });
    HRESULT ended = S_FALSE;
    for (int turns = 0; turns < 500 && ended == S_FALSE; ++turns) {
      ended = Control(second, 6);
      if (ended == S_FALSE) usleep(10000);
    }
    EXPECT_EQ(ended, S_OK) << "the second call reached the waiting server";
    EXPECT_EQ(waiting.get(), S_OK);
  }
}

// A client thread in an apartment keeps dispatching its own messages while its call is out.
TEST_F(LocalServer, AnApartmentClientDispatchesItsMessagesWhileItsCallIsOut) {
  _com_ptr_t<IZELHAL> first = Create(kStaHalClass), second = Create(kStaHalClass);
  ASSERT_TRUE(first && second);
  HRESULT waited = E_FAIL, ended = E_FAIL;
  std::thread client([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    // Posted before the call, run while it is out: ends the server's wait.
    EXPECT_TRUE(lmn45::platform::PostThreadCall(GetCurrentThreadId(), [&] {
      for (int turns = 0; turns < 500 && (ended = Control(second, 6)) == S_FALSE; ++turns) usleep(10000);
    }));
    waited = Control(first, 5);
    CoUninitialize();
  });
  client.join();
  EXPECT_EQ(ended, S_OK);
  EXPECT_EQ(waited, S_OK);
}

TEST_F(LocalServer, AServerThatDiesInACallDisconnectsItsProxies) {
  for (REFCLSID clsid : {kStaHalClass, kMtaHalClass}) {
    _com_ptr_t<IZELHAL> hal = Create(clsid);
    ASSERT_TRUE(hal);
    EXPECT_EQ(Control(hal, 8), RPC_E_DISCONNECTED);
    EXPECT_EQ(Control(hal, 3), RPC_E_DISCONNECTED) << "later calls fail the same way";
    LONG status = 0;
    EXPECT_EQ(hal->raw_UnlockScanner(&status), RPC_E_DISCONNECTED);
    // The dead server left its class's name behind and gave its registration back with its end.
    _com_ptr_t<IZELHAL> again = Create(clsid);
    ASSERT_TRUE(again) << "a new server serves the class";
    EXPECT_EQ(Control(again, 3), ZELHAL_RESULT_LLD_FAILED);
  }
}

// The activation race: clients in several processes, each with several threads, activate the
// class at once while no server runs. Each round's named objects: "arrived", a semaphore that
// each client thread releases at each step, and the manual-reset events "go", "check" and "done"
// by which the test moves all of them on to the next step together.
constexpr int kRaceProcesses = 4;
constexpr int kRaceThreads = 3;
constexpr int kRaceClients = kRaceProcesses * kRaceThreads;
constexpr DWORD kRaceStepMs = 60000;  // the bound of each step's wait

std::wstring RaceObject(const std::string& round, const char* name) {
  return lmn45::testing::Wide("Global\\lmn45-race-" + round + "-" + name);
}

// A client process of the race: each thread activates the class when told to go, then asks its
// server how many objects it holds when told to check, and releases its object when told the
// end. Exit 0 when every thread found all the race's objects in its server, else 1; each
// thread's result on standard output. (A server it starts gets another standard output, so
// that one left running cannot keep the test waiting for the end of this output.)
LMN45_CHILD_VERB(race_client) {
  const std::string& round = args.at(0);
  int report = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (report < 0 || nothing < 0 || dup2(nothing, STDOUT_FILENO) < 0) return 3;
  HANDLE arrived = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, RaceObject(round, "arrived").c_str());
  HANDLE go = OpenEventW(EVENT_ALL_ACCESS, FALSE, RaceObject(round, "go").c_str());
  HANDLE check = OpenEventW(EVENT_ALL_ACCESS, FALSE, RaceObject(round, "check").c_str());
  HANDLE done = OpenEventW(EVENT_ALL_ACCESS, FALSE, RaceObject(round, "done").c_str());
  if (!arrived || !go || !check || !done) return 3;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kRaceThreads; ++t) {
    threads.emplace_back([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      {
        ReleaseSemaphore(arrived, 1, nullptr);
        WaitForSingleObject(go, kRaceStepMs);
        _com_ptr_t<IZELHAL> hal;
        HRESULT hr = hal.CreateInstance(kStaHalClass, nullptr, CLSCTX_LOCAL_SERVER);
        ReleaseSemaphore(arrived, 1, nullptr);
        WaitForSingleObject(check, kRaceStepMs);
        VARIANT out;
        VariantInit(&out);
        HRESULT asked = SUCCEEDED(hr) ? Control(hal, 9, &out) : hr;
        ReleaseSemaphore(arrived, 1, nullptr);
        WaitForSingleObject(done, kRaceStepMs);
        if (FAILED(asked) || out.ulVal != static_cast<ULONG>(kRaceClients)) ++failures;
        dprintf(report, "activation 0x%08X, objects in its server %u\n", static_cast<unsigned>(hr),
                static_cast<unsigned>(out.ulVal));
      }
      CoUninitialize();
    });
  }
  for (std::thread& thread : threads) thread.join();
  return failures == 0 ? 0 : 1;
}

// Waits (bounded: kRaceStepMs in all) until every client thread of the race has arrived at the
// step.
bool AllArrived(HANDLE arrived) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRaceStepMs);
  for (int i = 0; i < kRaceClients; ++i) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() < 0 || WaitForSingleObject(arrived, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0)
      return false;
  }
  return true;
}

// Whether a server takes connections at the class's name (a name left behind by a server that
// ended without taking it away does not count).
bool ClassOffered(REFCLSID clsid) {
  return lmn45::com::channel::TakesConnections(lmn45::com::channel::ClassSocketPath(clsid));
}

// Every round starts one server, and every client of the round binds there: none is left with
// a server that another server's start made unreachable.
TEST_F(LocalServer, ClientsActivatingAClassAtOnceShareOneServer) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = std::to_string(round);
    HANDLE arrived = CreateSemaphoreW(nullptr, 0, 3 * kRaceClients, RaceObject(name, "arrived").c_str());
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, RaceObject(name, "go").c_str());
    HANDLE check = CreateEventW(nullptr, TRUE, FALSE, RaceObject(name, "check").c_str());
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, RaceObject(name, "done").c_str());
    ASSERT_TRUE(arrived && go && check && done);
    {
      std::vector<std::unique_ptr<lmn45::testing::Child>> clients;
      for (int p = 0; p < kRaceProcesses; ++p)
        clients.push_back(std::make_unique<lmn45::testing::Child>(std::vector<std::string>{"race_client", name}));
      EXPECT_TRUE(AllArrived(arrived)) << "the clients are ready";
      SetEvent(go);
      EXPECT_TRUE(AllArrived(arrived)) << "the clients activated the class";
      SetEvent(check);
      EXPECT_TRUE(AllArrived(arrived)) << "the clients asked their servers";
      SetEvent(done);
      for (auto& client : clients) EXPECT_EQ(client->Wait(), 0) << client->Output();
    }
    for (HANDLE handle : {arrived, go, check, done}) CloseHandle(handle);
    // The server ends with the round's last object (or with its starter); the next round starts
    // without one.
    for (int look = 0; look < 3000 && ClassOffered(kStaHalClass); ++look) usleep(10000);
    ASSERT_FALSE(ClassOffered(kStaHalClass)) << "the round's server ended";
  }
}

// A server started while another one offers its class (by hand, or by a start that overlapped)
// is refused its registration and ends by itself; the class keeps being served by the first.
TEST_F(LocalServer, AServerStartedWhileAnotherOffersTheClassEnds) {
  _com_ptr_t<IZELHAL> first = Create(kStaHalClass);
  ASSERT_TRUE(first);
  std::wstring command = std::wstring(L"\"") + kTestServer + L"\" sta";
  std::vector<wchar_t> text(command.begin(), command.end());
  text.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION second{};
  ASSERT_TRUE(CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &second));
  CloseHandle(second.hThread);
  EXPECT_EQ(WaitForSingleObject(second.hProcess, 60000), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the second server ended by itself";
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeProcess(second.hProcess, &code));
  EXPECT_EQ(code, 1u) << "its registration was refused";
  TerminateProcess(second.hProcess, 9);
  CloseHandle(second.hProcess);
  _com_ptr_t<IZELHAL> next = Create(kStaHalClass);
  ASSERT_TRUE(next);
  EXPECT_EQ(LiveObjects(first), 2u) << "a new client reaches the first server";
}

LMN45_CHILD_VERB(hold_lock) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  _com_ptr_t<IZELHAL> hal;
  if (FAILED(hal.CreateInstance(kStaHalClass, nullptr, CLSCTX_LOCAL_SERVER))) return 1;
  LONG status = 0;
  // The parent takes and drops the lock in turn while it waits for this child to hold it, so a
  // try that meets the parent's hold is tried again.
  HRESULT hr = ZELHAL_RESULT_BUSY;
  for (int turns = 0; turns < 10000 && (hr = hal->raw_LockScanner(static_cast<LONG>(getpid()), &status, 5000)) ==
                                         ZELHAL_RESULT_BUSY;
       ++turns)
    usleep(1000);
  if (hr != S_OK) return 2;
  for (;;) pause();  // until killed
}

// A client process declared 32-bit (whose registry view of classes and interfaces is the 32-bit
// one) reaches the 64-bit server whose class and interfaces are registered in the 64-bit view.
LMN45_CHILD_VERB(client32) {
  if (!lmn45::module::IsProcess32Bit()) return 3;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  _com_ptr_t<IZELHAL> hal;
  HRESULT hr = hal.CreateInstance(kStaHalClass, nullptr, CLSCTX_LOCAL_SERVER);
  if (FAILED(hr)) return 1;
  VARIANT in, out;
  VariantInit(&in);
  VariantInit(&out);
  BSTR xml = nullptr;
  return hal->raw_Control(3, nullptr, &xml, &in, &out) == ZELHAL_RESULT_LLD_FAILED ? 0 : 2;
}

TEST_F(LocalServer, AThirtyTwoBitClientReachesTheServer) {
  setenv("LMN45_PROCESS_BITS", "32", 1);
  lmn45::testing::Child child({"client32"});
  unsetenv("LMN45_PROCESS_BITS");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(LocalServer, AKilledClientsObjectsAreReleased) {
  _com_ptr_t<IZELHAL> keeper = Create(kStaHalClass);
  ASSERT_TRUE(keeper);
  lmn45::testing::Child child({"hold_lock"});
  LONG status = 0;
  HRESULT hr = S_OK;
  for (int turns = 0; turns < 1000 && (hr = keeper->raw_LockScanner(getpid(), &status, 5000)) == S_OK; ++turns) {
    keeper->raw_UnlockScanner(&status);
    usleep(10000);
  }
  ASSERT_EQ(hr, ZELHAL_RESULT_BUSY) << "the child holds the lock";
  EXPECT_EQ(LiveObjects(keeper), 2u);
  child.Kill();
  for (int turns = 0; turns < 500 && (hr = keeper->raw_LockScanner(getpid(), &status, 5000)) != S_OK; ++turns)
    usleep(10000);
  EXPECT_EQ(hr, S_OK) << "the dead client's object got its final Release";
  EXPECT_EQ(LiveObjects(keeper), 1u);
}

// A client process whose call waits in the server (code 5) until the client is killed.
LMN45_CHILD_VERB(wait_in_call) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  _com_ptr_t<IZELHAL> hal;
  if (FAILED(hal.CreateInstance(kStaHalClass, nullptr, CLSCTX_LOCAL_SERVER))) return 1;
  Control(hal, 5);
  return 2;  // the wait ended before the kill
}

// The server's thread waits (pumping) inside a call of a client that is killed meanwhile: the
// wait sees the end of that client's connection, yet the object stays until its call has
// returned (a final Release inside the call ends the test server), and is released then.
TEST_F(LocalServer, AKilledClientsObjectStaysUntilItsCallReturns) {
  _com_ptr_t<IZELHAL> keeper = Create(kStaHalClass);
  ASSERT_TRUE(keeper);
  lmn45::testing::Child child({"wait_in_call"});
  HRESULT hr = S_FALSE;
  for (int turns = 0; turns < 1000 && (hr = Control(keeper, 11)) == S_FALSE; ++turns) usleep(10000);
  ASSERT_EQ(hr, S_OK) << "the child's call waits in the server";
  child.Kill();
  // Taken by the same wait after the child's end, which it saw first.
  EXPECT_EQ(LiveObjects(keeper), 2u) << "the dead client's object stays while its call runs";
  EXPECT_EQ(Control(keeper, 6), S_OK) << "the child's call ends";
  ULONG live = 0;
  for (int turns = 0; turns < 500 && (live = LiveObjects(keeper)) != 1; ++turns) usleep(10000);
  EXPECT_EQ(live, 1u) << "the dead client's object got its final Release once its call returned";
}

TEST_F(LocalServer, CallersTheServersSecurityDoesNotAdmitAreRefused) {
  ExpectActivations({
      {"granted to authenticated users", kGrantingHalClass, S_OK},
      {"denied to the caller's user", kDenyingHalClass, E_ACCESSDENIED},
      {"no descriptor", kStaHalClass, S_OK},
  });
  _com_ptr_t<IClassFactory> factory;
  EXPECT_EQ(CoGetClassObject(kDenyingHalClass, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            E_ACCESSDENIED)
      << "the class object too";
}

TEST_F(LocalServer, TheServerKnowsWhoCalls) {
  _com_ptr_t<IZELHAL> hal = Create(kStaHalClass);
  ASSERT_TRUE(hal);
  std::wstring xml;
  ASSERT_EQ(Control(hal, 7, nullptr, &xml), S_OK);
  EXPECT_EQ(xml, L"<Caller pid=\"" + std::to_wstring(getpid()) + L"\" uid=\"" + std::to_wstring(geteuid()) + L"\"/>");
  lmn45::com::CallerIdentity caller;
  EXPECT_EQ(lmn45::com::GetCallerIdentity(&caller), E_UNEXPECTED) << "this thread serves no call";
}

// ---- other users of the machine ----

std::string Hex(HRESULT hr) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// Whether a socket of this process's user can be bound at path.
bool CanBind(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (bound) unlink(path.c_str());
  close(fd);
  return bound;
}

// Another user, while root's server serves the apartment class: calls it (as every user may),
// then tries to serve a class of the machine, to take a class's name and to open its locks
// (which only those who may serve the class may do). A line for each check that failed.
LMN45_CHILD_VERB(other_user) {
  if (!lmn45::testing::BecomeNobody()) return 90;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::string failed;
  {
    _com_ptr_t<IZELHAL> hal;
    HRESULT hr = hal.CreateInstance(kStaHalClass, nullptr, CLSCTX_LOCAL_SERVER);
    if (hr != S_OK) failed += "activation of root's class: " + Hex(hr) + "\n";
    if (hr == S_OK && Control(hal, 3) != ZELHAL_RESULT_LLD_FAILED) failed += "a call of root's object\n";
  }
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(kMtaHalClass, HalTestFactory(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  if (hr != CO_E_WRONG_SERVER_IDENTITY) failed += "registration of a machine's class: " + Hex(hr) + "\n";
  if (SUCCEEDED(hr)) CoRevokeClassObject(cookie);
  if (CanBind(lmn45::com::channel::ClassSocketPath(kMtaHalClass))) failed += "bound a machine class's name\n";
  for (const char* lock : {".registered", ".starting"}) {
    int fd = open((lmn45::com::channel::ClassSocketPath(kStaHalClass) + lock).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC,
                  0644);
    if (fd >= 0) failed += std::string("opened the lock ") + lock + "\n";
    if (fd >= 0) close(fd);
  }
  CoUninitialize();
  printf("%s", failed.c_str());
  return failed.empty() ? 0 : 1;
}

// The owner and mode of a path, as "uid mode" (mode in octal).
std::string OwnerAndMode(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "missing";
  std::ostringstream text;
  text << status.st_uid << " " << std::oct << (status.st_mode & 07777);
  return text.str();
}

class OtherUsers : public CrossProcess {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run processes as another user";
    CrossProcess::SetUp();
    ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0) << "every user reaches the root";
  }
  // A folder that nobody made and may write, for what nobody's processes show the test.
  std::string NobodysFolder() {
    std::string folder = m_root.Path() + "/nobody";
    EXPECT_TRUE(lmn45::testing::MakeFolderOfNobody(folder));
    return folder;
  }
  // Waits (bounded) for a file that a child makes when it is ready.
  static bool Appears(const std::string& path) {
    struct stat status {};
    for (int turns = 0; turns < 3000; ++turns) {
      if (lstat(path.c_str(), &status) == 0) return true;
      usleep(10000);
    }
    return false;
  }
  std::string ClassFolder() const { return m_root.Path() + "/com"; }
};

TEST_F(OtherUsers, AnotherUserCallsRootsClassButCannotServeItTakeItsNameOrHoldItsLocks) {
  _com_ptr_t<IZELHAL> hal = Create(kStaHalClass);
  ASSERT_TRUE(hal);
  lmn45::testing::Child other({"other_user"});
  EXPECT_EQ(other.Wait(), 0) << other.Output();
  EXPECT_EQ(OwnerAndMode(ClassFolder()), "0 755") << "the machine's class folder is root's alone";
  EXPECT_EQ(OwnerAndMode(lmn45::com::channel::ClassSocketPath(kStaHalClass) + ".registered"), "0 600");
  EXPECT_EQ(Control(hal, 3), ZELHAL_RESULT_LLD_FAILED) << "root's server serves on";
}

// A process of nobody's that listens, and takes the name of a class when the test moves its
// socket there (as a user could when the class folder was open to everyone): it tells how many
// bytes it got on the one connection it takes before that connection ended.
LMN45_CHILD_VERB(squat) {
  if (!lmn45::testing::BecomeNobody()) return 90;
  const std::string staging = args.at(0) + "/staging", ready = args.at(0) + "/ready";
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, staging.c_str(), sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      chmod(staging.c_str(), 0666) != 0 || rename(staging.c_str(), ready.c_str()) != 0)
    return 2;
  int connection = accept(fd, nullptr, nullptr);
  if (connection < 0) return 3;
  std::vector<char> buffer(lmn45::com::channel::kRecordBytes);
  ssize_t n = recv(connection, buffer.data(), buffer.size(), 0);
  printf("received %zd bytes\n", n);
  return n == 0 ? 0 : 1;
}

TEST_F(OtherUsers, AClientRefusesAServerOfAUserWhoMayNotServeTheClass) {
  const std::string folder = NobodysFolder();
  lmn45::testing::Child squatter({"squat", folder});
  ASSERT_TRUE(Appears(folder + "/ready")) << squatter.Output();
  ASSERT_TRUE(mkdir(ClassFolder().c_str(), 0755) == 0 || errno == EEXIST);
  ASSERT_EQ(rename((folder + "/ready").c_str(), lmn45::com::channel::ClassSocketPath(kStaHalClass).c_str()), 0);
  _com_ptr_t<IZELHAL> hal;
  EXPECT_EQ(hal.CreateInstance(kStaHalClass, nullptr, CLSCTX_LOCAL_SERVER), CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(squatter.Wait(), 0) << "the other user's server was told nothing: " << squatter.Output();
  std::ifstream log(m_root.Path() + "/eventlog/DCOM.log");
  std::stringstream lines;
  lines << log.rdbuf();
  EXPECT_NE(lines.str().find("runs as user 65534"), std::string::npos) << "logged: " << lines.str();
}

// Nobody holds the class's locks in the class folder as an earlier version left it (open to
// every user, 01777), with lock files of its own, until it is killed.
LMN45_CHILD_VERB(hold_class_locks) {
  if (!lmn45::testing::BecomeNobody()) return 90;
  for (const char* lock : {".registered", ".starting"}) {
    int fd = open((args.at(0) + lock).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return 2;
  }
  int ready = open((args.at(1) + "/held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (ready < 0) return 3;
  for (;;) pause();
}

TEST_F(OtherUsers, LocksThatAnotherUserHoldsInAnOpenClassFolderHoldUpNoServer) {
  const std::string folder = NobodysFolder();
  ASSERT_EQ(mkdir(ClassFolder().c_str(), 01777), 0);
  ASSERT_EQ(chmod(ClassFolder().c_str(), 01777), 0);
  lmn45::testing::Child holder({"hold_class_locks", lmn45::com::channel::ClassSocketPath(kStaHalClass), folder});
  ASSERT_TRUE(Appears(folder + "/held")) << holder.Output();
  _com_ptr_t<IZELHAL> hal = Create(kStaHalClass);
  ASSERT_TRUE(hal) << "the start and the registration took locks of their own";
  EXPECT_EQ(Control(hal, 3), ZELHAL_RESULT_LLD_FAILED);
  EXPECT_EQ(OwnerAndMode(ClassFolder()), "0 755") << "the folder is closed to others";
  holder.Kill();
}

// Nobody activates the class of its own registration (HKCU), which it serves itself.
LMN45_CHILD_VERB(own_class) {
  if (!lmn45::testing::BecomeNobody()) return 90;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int result = 0;
  {
    _com_ptr_t<IZELHAL> hal;
    HRESULT hr = hal.CreateInstance(kMtaHalClass, nullptr, CLSCTX_LOCAL_SERVER);
    printf("activation %s\n", Hex(hr).c_str());
    result = hr != S_OK ? 1 : Control(hal, 3) == ZELHAL_RESULT_LLD_FAILED ? 0 : 2;
  }
  CoUninitialize();
  return result;
}

TEST_F(OtherUsers, AUsersOwnClassIsServedByThatUserFromAFolderOfItsOwn) {
  _com_ptr_t<IZELHAL> roots = Create(kStaHalClass);
  ASSERT_TRUE(roots);
  const std::wstring key = L"S-1-5-21-0-0-0-65534\\Software\\Classes\\CLSID\\" +
                           lmn45::com::reg::GuidText(kMtaHalClass) + L"\\LocalServer32";
  ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_USERS, key, nullptr, std::wstring(L"\"") + kTestServer + L"\" mta"),
            ERROR_SUCCESS);
  lmn45::testing::Child own({"own_class"});
  EXPECT_EQ(own.Wait(), 0) << own.Output();
  EXPECT_EQ(OwnerAndMode(ClassFolder() + "/users/65534"), "65534 700");
  EXPECT_EQ(Control(roots, 3), ZELHAL_RESULT_LLD_FAILED);
}

}  // namespace
