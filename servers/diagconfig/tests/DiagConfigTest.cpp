/*
 * Checks the configuration parser on its own and the server through COM creation. The parser test
 * feeds one text with valid and malformed lines and compares the words it yields. The server tests
 * share a fixture that installs the modules into a temporary root, then write the file, query the
 * object and wait for its change event. The last test registers other module paths to see which
 * creation error comes back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "interfaces/KesDiagConfig.h"
#include "platform/testing/TempRoot.h"
#include "servers/diagconfig/DiagConfigFile.h"
#include "servers/diagconfig/testing/DiagInstall.h"

namespace {

using lmn45::outside::DiagConfig;
using lmn45::outside::ParseDiagConfig;

TEST(DiagConfigFile, ParsesSectionsWordsAndTheEmitter) {
  DiagConfig config = ParseDiagConfig(
      "# operator file\n"
      "emitter = C:\\Diag\\KesEmit.dll\r\n"
      "Scanner Enumerator=1\n"
      "Shared=2\n"
      "; another comment\n"
      "[LMN45]\n"
      "LMN45 LLD API=0x7\n"
      "Shared=4\n"
      "USB Device.Data=4\n"
      "Broken=seven\n"
      "Negative=-1\n"
      "TooBig=0x100000000\n"
      "no equals sign\n"
      "emitter=7\n"
      "[LMN45HAL]\n"
      "HAL Service Module=5\n");
  EXPECT_EQ(config.emitterPath, L"C:\\Diag\\KesEmit.dll");
  const struct {
    const wchar_t* module;
    const wchar_t* feature;
    ULONG word;
  } cases[] = {
      {L"LMN45", L"LMN45 LLD API", 7},      {L"LMN45", L"Shared", 4} /* the section wins */,
      {L"LMN45HAL", L"Shared", 2},          {L"LMN45", L"Scanner Enumerator", 1},
      {L"LMN45", L"USB Device.Data", 4},    {L"LMN45", L"Broken", 0},
      {L"LMN45", L"Negative", 0},           {L"LMN45", L"TooBig", 0},
      {L"LMN45", L"emitter", 7} /* only before the sections is it the emitter */,
      {L"LMN45HAL", L"LMN45 LLD API", 0},   {L"Other", L"HAL Service Module", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(config.FlagOf(c.module, c.feature), c.word) << c.feature;
  // Shared and Scanner Enumerator come from the lines before the sections and are merged with the
  // module's own feature in string order, so c sorts before h in the last two.
  EXPECT_EQ(config.FeaturesOf(L"LMN45HAL"),
            (std::vector<std::wstring>{L"HAL Service Module", L"Scanner Enumerator", L"Shared"}));
}

// m_root is constructed before SetUp runs and destroyed after TearDown, so installation and COM
// use both happen inside the temporary root.
class DiagConfigServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lmn45::outside::testing::InstallDiagnostics());
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  }
  void TearDown() override { CoUninitialize(); }
  lmn45::testing::TempRoot m_root;
};

TEST_F(DiagConfigServer, WithoutAFileEveryWordIsZero) {
  IKesDiagConfigPtr server;
  ASSERT_EQ(server.CreateInstance(CLSID_KesDiagConfig), S_OK);
  // Starts at a value the server wouldn't answer here, so the check proves that 0 was really
  // written.
  ULONG flags = 9;
  server->SetModuleName(L"LMN45");
  server->QueryFeatureFlag(L"LMN45 LLD API", &flags);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(server->GetEmitterPath(), L"");
  IUnknownPtr list;
  server->GetModuleFeatures(L"LMN45", &list);
  IKesDiagFeatureListPtr features(list);
  ASSERT_TRUE(features);
  EXPECT_EQ(features->GetCount(), 0);
}

TEST_F(DiagConfigServer, AnswersTheFileAndAnnouncesItsChanges) {
  lmn45::outside::testing::WriteDiagConfigFile("emitter=C:\\E.dll\n[LMN45]\nLMN45 LLD API=7\nUSB Device=1\n");
  IKesDiagConfigPtr server;
  ASSERT_EQ(server.CreateInstance(CLSID_KesDiagConfig), S_OK);
  EXPECT_EQ(server->GetEmitterPath(), L"C:\\E.dll");
  IUnknownPtr list;
  server->GetModuleFeatures(L"LMN45", &list);
  IKesDiagFeatureListPtr features(list);
  ASSERT_TRUE(features);
  ASSERT_EQ(features->GetCount(), 2);
  EXPECT_EQ(features->GetItemName(1), L"LMN45 LLD API");
  EXPECT_EQ(features->GetItemName(2), L"USB Device");
  BSTR none = nullptr;
  // The raw_ form gives the HRESULT itself to compare. The list holds two names, so 3 and 0 are
  // the nearest indexes outside its range.
  EXPECT_EQ(features->raw_GetItemName(3, &none), E_INVALIDARG);
  EXPECT_EQ(features->raw_GetItemName(0, &none), E_INVALIDARG);

  // Fulfils a promise on the first change event. OnDispEvent runs on the server's watcher thread,
  // while the test thread waits on the future.
  class ChangeSink : public lmn45::com::DispEventSink {
   public:
    ChangeSink() : DispEventSink(DIID__IKesDiagConfigEvents) {}
    std::promise<void> changed;
    bool seen = false;

   protected:
    HRESULT OnDispEvent(DISPID dispId, DISPPARAMS*, VARIANT*) override {
      // A promise can be set only once and throws on a second attempt, so further change events
      // are ignored.
      if (dispId == DISPID_KESDIAGCONFIG_CHANGED && !seen) {
        seen = true;
        changed.set_value();
      }
      return S_OK;
    }
  } sink;
  ASSERT_EQ(sink.DispEventAdvise(server), S_OK);
  // Written after the server was created and the sink connected, so the new stamp differs from the
  // one the watcher started with.
  lmn45::outside::testing::WriteDiagConfigFile("[LMN45]\nLMN45 LLD API=1\n");
  // The file is polled every 50 ms; the long limit only matters on a slow machine, since the wait
  // ends as soon as the event arrives.
  EXPECT_EQ(sink.changed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the change event was fired";
  ULONG flags = 0;
  server->SetModuleName(L"LMN45");
  server->ReadFeatureFlag(L"LMN45 LLD API", &flags);
  // The word went from 7 to 1, which shows the same object answering from the new file.
  EXPECT_EQ(flags, 1u);
  // The sink is declared after the server and is destroyed first, so it has to be disconnected
  // before the scope ends.
  EXPECT_EQ(sink.DispEventUnadvise(server), S_OK);
}

TEST_F(DiagConfigServer, CreationFailuresOfTheRegisteredModule) {
  const struct {
    const char* name;
    const wchar_t* module;
    HRESULT expected;
  } cases[] = {
      {"module missing", L"C:\\Program Files\\Common Files\\Kestrelon\\Diagnostics\\Gone.dll",
       HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {"module without DllGetClassObject", lmn45::outside::testing::kNoEmitEmitterPath, CO_E_ERRORINDLL},
      {"the server itself", lmn45::outside::testing::kDiagConfigPath, S_OK},
  };
  for (const auto& c : cases) {
    // Each round overwrites the registration of the same class, so only the module path differs
    // between cases.
    ASSERT_TRUE(lmn45::outside::testing::RegisterDiagConfigServerAt(c.module));
    IKesDiagConfigPtr server;
    EXPECT_EQ(server.CreateInstance(CLSID_KesDiagConfig), c.expected) << c.name;
    EXPECT_EQ(static_cast<bool>(server), c.expected == S_OK) << c.name;
  }
  // A class id that the test never registers fails at the registry lookup, before a module is
  // loaded.
  void* object = nullptr;
  constexpr CLSID kUnknown = {0x1F0A3000, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00}};
  EXPECT_EQ(CoCreateInstance(kUnknown, nullptr, CLSCTX_ALL, IKesDiagConfig::kIid, &object), REGDB_E_CLASSNOTREG);
}

}  // namespace
