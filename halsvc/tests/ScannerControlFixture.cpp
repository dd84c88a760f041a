/*
 * Brings up one running service for each test and gives the tests a client process to drive it.
 * SetUp lays out the files first, then starts the manager, the simulator and the client in that
 * order, because each later step needs what an earlier one produced: a ready line, the device key,
 * the class id. Control sends one command line to the client and splits its answer line. Tests and
 * scripted driver meet through two files in the scripted folder: answers, written here, and calls,
 * read and removed here.
 */
#include "halsvc/tests/ScannerControlFixture.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "halsvc/InstanceIdentity.h"
#include "halsvc/tests/InstanceRegistration.h"
#include "platform/base/Utf.h"
#include "platform/fs/Root.h"
#include "platform/fs/WinPath.h"
#include "platform/pnp/DeviceKeys.h"
#include "servers/diagconfig/testing/DiagInstall.h"
#include "servers/rastermm/testing/RasterMMInstall.h"
#include "servers/testing/InstallModule.h"

namespace lmn45::halsvc::testing {
namespace {

constexpr char kManagerProgram[] = "platform/services/lmn45scm";
constexpr char kSimulatorProgram[] = "sim/daemon/lmn45sim";
constexpr wchar_t kDriverPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll";

// Asked anew on each call, not kept in a constant, because each fixture object has its own
// temporary root.
std::string ScriptedFolder() { return lmn45::platform::fs::Root() + "/scripted-lld"; }

}  // namespace

// A failed ASSERT leaves SetUp early with the later members still null. gtest runs TearDown all
// the same, which is why that checks its pointers.
void ControlServiceFixture::SetUp() {
  // Without the device installation the manager installs nothing on an arrival: the test
  // registers the instance itself.
  std::string installer;
  ASSERT_EQ(lmn45::platform::fs::WindowsToHostPath(L"C:\\Program Files\\Kestrelon\\Installer\\lmn45devinstall.exe",
                                                   installer),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::error_code error;
  std::filesystem::remove(installer, error);
  std::filesystem::create_directories(ScriptedFolder());
  if (m_scripted) {
    ASSERT_TRUE(lmn45::outside::testing::PlaceModule(LMN45_SCRIPTED_LLD_MODULE, kDriverPath));
  }
  ASSERT_TRUE(lmn45::rastermm::testing::InstallRasterMemoryManager());
  ASSERT_TRUE(lmn45::outside::testing::InstallDiagnostics());
  lmn45::outside::testing::WriteDiagConfigFile("emitter=" + lmn45::platform::ToUtf8(lmn45::outside::testing::kEmitterPath) +
                                               "\n[LMN45HAL]\nCZELHALScannerBase Interface=7\n"
                                               "CZELHALScannerBase Interface.Data=7\n");

  m_manager = std::make_unique<lmn45::testing::ProgramProcess>(kManagerProgram, std::vector<std::string>{});
  ASSERT_EQ(m_manager->ReadLine(), "ready");
  m_simulator = std::make_unique<lmn45::testing::ProgramProcess>(kSimulatorProgram,
                                                                 std::vector<std::string>{"--serial", kSimulatorSerial});
  ASSERT_EQ(m_simulator->ReadLine(), std::string("ready ") + kSimulatorSerial);
  // Read straight after the simulator's ready line with no retry, so the device must be installed
  // by then. Requiring exactly one also makes devices[0] valid.
  auto devices = lmn45::platform::pnp::InstalledDevices();
  ASSERT_EQ(devices.size(), 1u);
  std::wstring deviceKey = DeviceKeyPath(devices[0].number);
  std::wstring halPath = ReadDeviceKeyString(deviceKey, L"HAL_PATH");
  m_symbolicName = ReadDeviceKeyString(deviceKey, L"SymbolicName");
  ASSERT_FALSE(halPath.empty());
  InstanceIdentity identity;
  ASSERT_EQ(RegisterPlacedInstance(halPath, &identity), S_OK);
  m_clsid = identity.clsidText;
  m_client = NewClient();
}

void ControlServiceFixture::TearDown() {
  // The reverse of the start order: the client goes before the simulator and the manager it
  // depends on.
  m_client.reset();
  if (m_simulator) m_simulator->Stop(SIGTERM);
  if (m_manager) {
    EXPECT_EQ(m_manager->Stop(SIGTERM), 0);
  }
}

// Needs m_clsid to be set. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::unique_ptr<ClientProcess> ControlServiceFixture::NewClient() {
  auto client = std::make_unique<ClientProcess>(m_clsid);
  EXPECT_EQ(client->Run("create"), "create 0x00000000");
  EXPECT_EQ(client->Run("pid"), "pid 0x00000000");
  return client;
}

ControlAnswer ControlServiceFixture::Control(const std::string& word, const std::string& in, const std::string& out,
                                             const std::string* xml) {
  return ParseControlAnswer(m_client->Run(ControlCommand(word, in, out, xml)));
}

std::string ControlServiceFixture::ControlCommand(const std::string& word, const std::string& in,
                                                  const std::string& out, const std::string* xml) {
  return "ctl " + word + " " + in + " " + out + (xml ? " " + EscapeText(*xml) : "");
}

ControlAnswer ControlServiceFixture::ParseControlAnswer(const std::string& line) {
  ControlAnswer answer;
  const std::string head = "ctl 0x";
  // Eight digits must follow the head: "ctl 0x80004005 out=empty xml=null" gives hr 0x80004005 and
  // rest " out=empty xml=null", leading blank kept. A bad line returns hr 0, but the failure is
  // already recorded.
  if (line.rfind(head, 0) != 0 || line.size() < head.size() + 8) {
    ADD_FAILURE() << "no answer to ctl: " << line;
    return answer;
  }
  answer.hr = static_cast<unsigned>(std::stoul(line.substr(head.size(), 8), nullptr, 16));
  answer.rest = line.substr(head.size() + 8);
  return answer;
}

// A missing file reads as no lines, so after ClearCalls an empty result means the driver was not
// called.
std::vector<std::string> ControlServiceFixture::Calls() const {
  std::ifstream file(ScriptedFolder() + "/calls");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) lines.push_back(line);
  return lines;
}

void ControlServiceFixture::ClearCalls() const {
  std::error_code error;
  std::filesystem::remove(ScriptedFolder() + "/calls", error);
}

void ControlServiceFixture::SetAnswers(const std::vector<ScriptedAnswer>& answers) const {
  std::string text;
  for (const ScriptedAnswer& answer : answers) text += FormatScriptedAnswer(answer) + "\n";
  std::string path = ScriptedFolder() + "/answers";
  // The temporary stream closes at the end of this statement, so the text is complete before the
  // rename puts it in place. A reader finds the old list or the new one, not half of one; the new
  // list replaces the old entirely.
  std::ofstream(path + ".new") << text;
  std::filesystem::rename(path + ".new", path);
}

std::string ControlServiceFixture::Log() const { return lmn45::outside::testing::ReadDiagnosticsLog(); }

void ControlServiceFixture::StopSimulator() {
  if (m_simulator) m_simulator->Stop(SIGTERM);
  m_simulator.reset();
}

}  // namespace lmn45::halsvc::testing
