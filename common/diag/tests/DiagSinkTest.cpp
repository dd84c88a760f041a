// The diagnostics sink against a server under the test's control.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <regex>
#include <string>

#include "common/diag/DiagSink.h"
#include "common/diag/DiagStarters.h"
#include "common/diag/tests/FakeDiagConfig.h"
#include "common/log/LogInterface.h"
#include "common/trace/FuncTrace.h"
#include "platform/base/Utf.h"
#include "platform/testing/TempRoot.h"
#include "platform/thread/Thread.h"
#include "servers/diagconfig/testing/DiagInstall.h"

namespace {

using lmn45::outside::testing::kEmitterPath;
using lmn45::outside::testing::kNoEmitEmitterPath;
using lmn45::outside::testing::ReadDiagnosticsLog;

// The swap test expects no line in the log while this path is configured.
constexpr wchar_t kMissingEmitterPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\Diagnostics\\Missing.dll";

class TestClient : public CLogClient {
 public:
  explicit TestClient(const wchar_t* name) : CLogClient(name) {}
};

// Reads the whole log again on each call, so text from earlier steps of a test is found too.
bool LogReached(const std::string& text) { return ReadDiagnosticsLog().find(text) != std::string::npos; }

// A root without any server.
class DiagSinkWithoutServer : public ::testing::Test {
 protected:
  // Runs also after a failed ASSERT has left the test body early, so a running sink does not carry
  // over into the next test. A test that already stopped its sink may stop it again here.
  void TearDown() override { StopDiagSinkThread(); }
  lmn45::testing::TempRoot m_root;
};

// A root with the emitters installed and the fake server registered for this process.
class DiagSinkTest : public DiagSinkWithoutServer {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs with a half-made set-up.
  void SetUp() override {
    ASSERT_TRUE(lmn45::outside::testing::InstallDiagnostics());
    // From here on COM creates objects of this class id through m_factory, in this process.
    ASSERT_EQ(CoRegisterClassObject(CLSID_KesDiagConfig, &m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &m_classCookie),
              S_OK);
    SetEmitter(kEmitterPath);
  }
  void TearDown() override {
    // The stop must come first: the count below falls only when the last reference to the server
    // is released, and the server holds a plain pointer to m_config, which goes away with the
    // fixture.
    StopDiagSinkThread();
    EXPECT_EQ(m_config.alive, 0) << "the stopped sink released its server";
    CoRevokeClassObject(m_classCookie);
  }
  void SetEmitter(const std::wstring& path) {
    std::lock_guard<std::mutex> guard(m_config.lock);
    m_config.emitterPath = path;
  }
  // Changes only what the server would answer. A word already bound in the module keeps its value
  // until Announce() or until another client of the same name is set up.
  void SetFlag(const std::wstring& feature, ULONG word) {
    std::lock_guard<std::mutex> guard(m_config.lock);
    m_config.flags[feature] = word;
  }
  // The server announces a change, as its event does.
  void Announce() {
    // Null when no server is alive, so announcing without a started sink fails the test instead of
    // crashing it.
    FakeDiagConfig* server = m_config.last;
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->FireChanged(), 1u) << "the sink is connected to the change event";
  }

  // Declared before m_factory, which keeps its address, and so destroyed after it.
  FakeDiagConfig::Config m_config;
  FakeDiagConfigFactory m_factory{&m_config};
  DWORD m_classCookie = 0;
};

TEST_F(DiagSinkTest, TwoStartsRunOneSinkAndStopWithdrawsIt) {
  StartDiagSinkThread(L"Kestrelon", L"LMN45");
  // Read without waiting: a start is expected to return only once the sink is published.
  CLogInterface* first = g_LogObject.Get();
  ASSERT_NE(first, nullptr) << "a sink with a server is published";
  StartDiagSinkThread(L"Kestrelon", L"LMN45");
  EXPECT_EQ(g_LogObject.Get(), first);
  EXPECT_EQ(m_config.created, 1) << "the second start made no second sink";

  StopDiagSinkThread();
  EXPECT_EQ(g_LogObject.Get(), nullptr);
  EXPECT_EQ(m_config.alive, 0);

  StartDiagSinkThread();  // a later start begins afresh
  EXPECT_NE(g_LogObject.Get(), nullptr);
  // This count never goes down: one server from the first start and one from this start make 2,
  // while the ignored second start added none.
  EXPECT_EQ(m_config.created, 2);
}

TEST_F(DiagSinkTest, StopWithoutStartIsHarmless) {
  StopDiagSinkThread();
  StopDiagSinkThread();
  EXPECT_EQ(g_LogObject.Get(), nullptr);
  // Stops with nothing to stop must not block a later start. The table turns this name into the
  // module name "LMN45HAL".
  StartDeliverableDiagSink(L"lmn45halsvc");
  EXPECT_NE(g_LogObject.Get(), nullptr);
}

TEST_F(DiagSinkWithoutServer, NothingIsPublishedAndNothingLogged) {
  StartDiagSinkThread(L"Kestrelon", L"LMN45");
  EXPECT_EQ(g_LogObject.Get(), nullptr);
  TestClient client(L"LMN45 LLD API");
  // With an empty holder the client binds no word, so this is its default flag rather than an
  // entry of the feature map.
  EXPECT_EQ(client._getFeatureFlag(), 0u);
  EXPECT_EQ(client.GetLogObject(), nullptr);
  StopDiagSinkThread();
  EXPECT_EQ(g_LogObject.Get(), nullptr);
}

TEST_F(DiagSinkTest, LinesReachTheEmitterInTheirFormat) {
  // The warning bit is left out on purpose, so the second log call below must leave no trace.
  SetFlag(L"LMN45 LLD API", LEC_ERROR | LEC_INFO);
  StartDiagSinkThread();
  TestClient client(L"LMN45 LLD API");
  LOG_INFO_OF(client, L"Control failed because %s = %d", L"code", 42);
  LOG_WARN_OF(client, L"not wanted: no warning bit");

  std::string log = ReadDiagnosticsLog();
  // Tab-separated fields: time, process id, a number, the level (4 for an info line), vendor key,
  // module and feature joined by a dot, and the text. regex_match must cover the whole log, so one
  // extra line, such as the unwanted warning, fails the test.
  std::regex line(
      "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}\t" + std::to_string(GetCurrentProcessId()) +
      "\t\\d+\t4\tKestrelon\tLMN45\\.LMN45 LLD API\tControl failed because code = 42\n");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
}

// One configured emitter path and whether a line logged while it is in force must arrive.
struct EmitterStep {
  const wchar_t* emitterPath;
  bool lineExpected;
};

struct EmitterCase {
  const char* name;
  std::vector<EmitterStep> steps;  // the first is the configuration at start
};

// Each case starts a sink with its first path and announces each further one, logging one line per
// step. In the failed-swap case the middle line must be missing, which shows that the old emitter
// does not stay in use when the new one cannot be loaded.
TEST_F(DiagSinkTest, ChangeEventsSwapTheEmitter) {
  const EmitterCase cases[] = {
      {"a bad path, then a good one", {{kMissingEmitterPath, false}, {kEmitterPath, true}}},
      {"an emitter without Emit, then a good one", {{kNoEmitEmitterPath, false}, {kEmitterPath, true}}},
      {"the same path again keeps the emitter", {{kEmitterPath, true}, {kEmitterPath, true}}},
      {"a failed swap, then the old path again", {{kEmitterPath, true}, {kMissingEmitterPath, false}, {kEmitterPath, true}}},
      {"no emitter configured", {{L"", false}, {kEmitterPath, true}, {L"", false}}},
  };
  SetFlag(L"Swap", LEC_INFO);
  // Counts on across the cases because they share one log: a repeated text would be found from an
  // earlier case.
  int lineNumber = 0;
  for (const EmitterCase& c : cases) {
    SetEmitter(c.steps.front().emitterPath);
    StartDiagSinkThread();
    TestClient client(L"Swap");
    for (size_t i = 0; i < c.steps.size(); ++i) {
      if (i > 0) {
        SetEmitter(c.steps[i].emitterPath);
        Announce();
      }
      std::string text = "line " + std::to_string(++lineNumber);
      LOG_INFO_OF(client, L"%S", text.c_str());
      EXPECT_EQ(LogReached(text + "\n"), c.steps[i].lineExpected) << c.name << ", step " << i;
    }
    // Lets the next case start a new sink that begins with its own first path.
    StopDiagSinkThread();
  }
}

TEST_F(DiagSinkTest, ChangeEventRewritesBoundWordsInPlace) {
  SetFlag(L"Late Feature", 0);
  StartDiagSinkThread();
  TestClient client(L"Late Feature");
  // This first read also sets the client up and binds both words. Without it, GetFeatureFlagWord()
  // would return the address of the client's own default flag.
  EXPECT_EQ(client._getFeatureFlag(), 0u);
  const ULONG* word = client.GetFeatureFlagWord();

  SetFlag(L"Late Feature", LEC_WARNING | LEC_INFO);
  // The server had no entry of this name at the start, but the client's set-up already bound the
  // word, so the announcement can fill it.
  SetFlag(L"Late Feature.Data", LEC_INFO);
  Announce();
  EXPECT_EQ(client._getFeatureFlag(), static_cast<ULONG>(LEC_WARNING | LEC_INFO)) << "seen without a new set-up";
  // Clients keep the address of a map entry, so a change has to store into that entry and never
  // replace it.
  EXPECT_EQ(client.GetFeatureFlagWord(), word) << "the same word, rewritten";
  EXPECT_EQ(client._getDataFlag(), static_cast<ULONG>(LEC_INFO));
}

TEST_F(DiagSinkTest, FailedFlagQueryMakesTheWordZero) {
  SetFlag(L"Flaky", LEC_ERROR);
  StartDiagSinkThread();
  TestClient before(L"Flaky");
  EXPECT_EQ(before._getFeatureFlag(), static_cast<ULONG>(LEC_ERROR));
  {
    std::lock_guard<std::mutex> guard(m_config.lock);
    // Nothing is announced after this: the zero comes from the set-up of the second client alone.
    m_config.failingQueries.insert(L"Flaky");
  }
  // Constructing the client asks nothing yet; its set-up, and with it the failing query, happens
  // at the first flag read.
  TestClient after(L"Flaky");
  EXPECT_EQ(after._getFeatureFlag(), 0u) << "the set-up of a class whose query fails writes 0";
  EXPECT_EQ(before._getFeatureFlag(), 0u) << "into the one shared word";
}

// A traced call of the driver's export closes the last device, which stops the sink, and its
// trace then writes the exit line: the trace must not reach the sink that is gone.
class TracedExport : public CLogClient {
 public:
  TracedExport() : CLogClient(L"LMN45 LLD API") {}
  BOOL Control(bool closeLastDevice) {
    // Declared before the trace, which reports its value on leaving: the exit line shows 1
    // although it is still FALSE when the trace is set up.
    BOOL result = FALSE;
    FUNC_TRACE(L"Control");
    FUNC_TRACE_RESULT(SetReturnInt, result, L"close = %d", closeLastDevice ? 1 : 0);
    // Falls between the entry line, already written, and the exit line, which is written after the
    // return.
    if (closeLastDevice) StopDiagSinkThread();
    result = TRUE;
    return result;
  }
};

TEST_F(DiagSinkTest, TracedCallThatStopsTheSinkDropsItsLaterLines) {
  SetFlag(L"LMN45 LLD API", LEC_ERROR | LEC_WARNING | LEC_INFO);
  SetFlag(L"LMN45 LLD API.Data", LEC_INFO);
  StartDiagSinkThread();
  TracedExport driver;
  EXPECT_TRUE(driver.Control(false));
  EXPECT_TRUE(LogReached("\tControl Exited: (1)\n"));
  EXPECT_TRUE(driver.Control(true));  // under AddressSanitizer a use of the freed sink fails here
  EXPECT_EQ(g_LogObject.Get(), nullptr);
  std::string log = ReadDiagnosticsLog();
  size_t entries = 0;
  // Searching on from at + 1 steps past the match just found, so the loop ends.
  for (size_t at = log.find("Control Entered."); at != std::string::npos; at = log.find("Control Entered.", at + 1))
    ++entries;
  EXPECT_EQ(entries, 2u);
  // First and last match are at the same place when there is exactly one. They would also agree if
  // there were none, which the check after the first call rules out.
  EXPECT_EQ(log.rfind("Control Exited"), log.find("Control Exited")) << "the second exit line was dropped";
}

TEST_F(DiagSinkTest, UnloadingAModuleEndsItsSink) {
  // RTLD_LOCAL keeps the module's symbols out of the lookup for other libraries, so its log holder
  // stays apart from this program's.
  void* module = dlopen(LMN45_DIAG_SINK_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto start = reinterpret_cast<void (*)()>(dlsym(module, "StartModuleSink"));
  auto published = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleSinkPublished"));
  ASSERT_TRUE(start && published);
  start();
  EXPECT_TRUE(published());
  EXPECT_EQ(g_LogObject.Get(), nullptr) << "the module's sink is its own, not this program's";
  // The module's sink got its server from the class object registered by this process, so the fake
  // counts it.
  EXPECT_EQ(m_config.alive, 1);
  // No stop is called for the module first; the unloading itself has to do it.
  dlclose(module);
  EXPECT_EQ(m_config.alive, 0) << "the module's detach stopped its sink, which released the server";
}

TEST(DiagStarters, EveryDeliverableWithASinkHasItsModuleName) {
  // The names are written out here rather than taken from the table, so a changed table entry
  // fails the test. The last two deliverables have no entry and must give null.
  const struct {
    const wchar_t* deliverable;
    const wchar_t* moduleName;
  } cases[] = {
      {L"lmn45halsvc", L"LMN45HAL"},  {L"lmn45lld", L"LMN45"},     {L"lmn45halinproc", L"lmn45halinprocHAL"},
      {L"zelfirmtool", L"ZELFWUpdater"}, {L"lmn45cfgui", nullptr}, {L"lmn45cw4hal", nullptr},
  };
  for (const auto& c : cases) {
    const wchar_t* name = DiagModuleNameOf(c.deliverable);
    if (c.moduleName)
      EXPECT_STREQ(name, c.moduleName);
    else
      EXPECT_EQ(name, nullptr);
  }
}

}  // namespace
