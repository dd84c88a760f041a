// The sink with the installed diagnostics-configuration server, its operator file and the
// emitter: lines logged by this program reach the diagnostics log, and an edit of the file
// reaches the module's flag words through the server's change event.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/diag/DiagSink.h"
#include "platform/base/Utf.h"
#include "platform/testing/TempRoot.h"
#include "servers/diagconfig/testing/DiagInstall.h"

namespace {

using namespace lmn45::outside::testing;

class Client : public CLogClient {
 public:
  Client() : CLogClient(L"HAL Service Module") {}
};

// Waits (bounded) until the word holds want.
bool WordBecomes(const ULONG* word, ULONG want) {
  for (int i = 0; i < 1000; ++i) {
    if (ReadFlagWord(word) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(DiagSinkEndToEnd, FileEditsReachTheModuleAndLinesReachTheLog) {
  lmn45::testing::TempRoot root;
  ASSERT_TRUE(InstallDiagnostics());
  std::string emitter = lmn45::platform::ToUtf8(kEmitterPath);
  WriteDiagConfigFile("emitter=" + emitter + "\n[LMN45HAL]\nHAL Service Module=5\n[LMN45]\nHAL Service Module=2\n");

  StartDiagSinkThread(L"Kestrelon", L"LMN45HAL");
  ASSERT_NE(g_LogObject.Get(), nullptr);
  Client client;
  EXPECT_EQ(client._getFeatureFlag(), 5u) << "the word of this module's section";
  LOG_ERROR_OF(client, L"Service start failed because %s", L"no device");
  EXPECT_NE(ReadDiagnosticsLog().find("\t1\tKestrelon\tLMN45HAL.HAL Service Module\tService start failed because no device\n"),
            std::string::npos)
      << ReadDiagnosticsLog();

  WriteDiagConfigFile("emitter=" + emitter + "\n[LMN45HAL]\nHAL Service Module=0x4\n");
  EXPECT_TRUE(WordBecomes(client.GetFeatureFlagWord(), 4u)) << "the change event rewrote the word";

  StopDiagSinkThread();
  EXPECT_EQ(g_LogObject.Get(), nullptr);
}

}  // namespace
