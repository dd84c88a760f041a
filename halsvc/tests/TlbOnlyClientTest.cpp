// The service as a client that carries no interface binding reaches it (tlbonlyclient): COM
// marshals IZELHAL from the registered type library alone, every kind of argument both ways and
// a page read into this process's raster blocks; a client whose type library does not describe
// what the service implements is refused before anything is called.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "halsvc/InstanceIdentity.h"
#include "halsvc/testing/HalServiceTestSupport.h"
#include "halsvc/tests/ScannerReadFixture.h"
#include "interfaces/ZelTypeLibraries.h"
#include "platform/base/Utf.h"
#include "platform/com/TypeLib.h"
#include "platform/fs/WinPath.h"
#include "platform/pnp/DeviceKeys.h"

namespace lmn45::halsvc::testing {
namespace {

constexpr LONG kBoundaryEndOfJob = 6;

class TlbOnlyClient : public ScannerReadTest {
 protected:
  // The simulator with one sheet and the registered service, kept running by an object of this
  // process (neither opened nor locked).
  void StartService() {
    const std::string serial = platform::ToUtf8(kReadSerial);
    m_simulator = std::make_unique<lmn45::testing::ProgramProcess>(
        "sim/daemon/lmn45sim", std::vector<std::string>{"--serial", serial, "--sheets", "1"});
    ASSERT_EQ(m_simulator->ReadLine(), "ready " + serial);
    auto devices = platform::pnp::InstalledDevices();
    ASSERT_EQ(devices.size(), 1u);
    const std::wstring halPath =
        ReadDeviceKeyString(DeviceKeyPath(devices[0].number), L"HAL_PATH");
    ASSERT_EQ(RunInstance(halPath, {"-RegServer"}), 0);
    InstanceIdentity identity;
    ASSERT_EQ(ParseInstanceName(halPath, &identity), 0);
    m_clsidText = platform::ToUtf8(identity.clsidText);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(identity.clsidText.c_str(), &clsid), S_OK);
    ASSERT_EQ(m_hal.CreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER), S_OK);
  }

  // Runs the client to its end: its steps' lines by step name.
  std::map<std::string, std::string> RunClient() {
    std::string output;
    EXPECT_EQ(lmn45::testing::RunProgram("interfaces/tlbonlyclient",
                                         {m_clsidText, platform::ToUtf8(m_rasterName), platform::ToUtf8(m_metaName)},
                                         output),
              0)
        << output;
    std::map<std::string, std::string> steps;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      size_t hex = line.find(" 0x");
      if (hex != std::string::npos) steps[line.substr(0, hex)] = line.substr(hex + 1);
    }
    return steps;
  }

  std::string m_clsidText;
};

TEST_F(TlbOnlyClient, CallsEveryArgumentKindAndReadsAPageThroughTheTypeLibrary) {
  StartService();
  MakeBuffers(0x400000, 1);
  const std::map<std::string, std::string> steps = RunClient();
  const std::pair<const char*, const char*> expected[] = {
      {"create", "0x00000000"},
      {"process", "0x00000000"},
      {"open", "0x00000000"},
      {"lock", "0x00000000 status=0"},
      {"empty", "0x00000000 root=ZELScanner"},
      {"i4", "0x80004005"},  // the process id's type travels: VT_I4 is refused
      {"ui4", "0x00000000"},
      {"enable", "0x00000000"},
      {"bstr", "0x00000000"},  // the current settings, out and back in
      {"bytes", "0x0000000C"},  // reached the driver, which writes to no LCD of this model
      {"not bytes", "0x80004005"},
      {"array out", "0x0000000C vt=8209 count=0"},  // a byte array back, holding what the failed driver call gave
      {"null out", "0x80004005"},
      {"read", "0x00000000"},
      {"unlock", "0x00000000 status=0"},
  };
  for (const auto& [step, answer] : expected) {
    auto it = steps.find(step);
    ASSERT_NE(it, steps.end()) << step;
    EXPECT_EQ(it->second, answer) << step;
  }
  ASSERT_EQ(steps.count("current"), 1u);
  EXPECT_EQ(steps.at("current").rfind("0x00000000 root=Scanner length=", 0), 0u) << steps.at("current");
  // The page is in this process's raster block, described in the metadata buffer.
  const std::vector<ClientBlock> blocks = Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].boundary, kBoundaryEndOfJob);  // the one sheet's page ends the job
  EXPECT_GT(blocks[0].filled, 0u);
  const DecodedMeta meta = Meta();
  ASSERT_TRUE(meta.valid) << meta.fault;
  EXPECT_EQ(meta.rootName, L"Operation");
  EXPECT_FALSE(meta.results.empty());
}

// The service has read the type library when its first object was made; the client then finds
// another library under the same registration.
TEST_F(TlbOnlyClient, AClientWhoseTypeLibraryDiffersFromTheServiceIsRefusedBeforeAnyCall) {
  struct Case {
    const char* name;
    void (*change)(lmn45::com::InterfaceInfo& hal);
    HRESULT result;
  };
  const Case cases[] = {
      // the service checks the shape of the client's proxy
      {"Control's out VARIANT described as in only",
       [](lmn45::com::InterfaceInfo& hal) { hal.methods[2].params[4].flags = PARAMFLAG_FIN; }, TYPE_E_TYPEMISMATCH},
      {"LockScanner without its time-out", [](lmn45::com::InterfaceInfo& hal) { hal.methods[0].params.pop_back(); },
       TYPE_E_TYPEMISMATCH},
      {"a method added", [](lmn45::com::InterfaceInfo& hal) { hal.methods.push_back(hal.methods[1]); },
       TYPE_E_TYPEMISMATCH},
      // the client cannot make a proxy of a type its slots do not carry
      {"Read's boundary as a 64-bit number",
       [](lmn45::com::InterfaceInfo& hal) { hal.methods[3].params[2].vt = VT_I8; }, E_NOINTERFACE},
  };
  StartService();
  MakeBuffers(0x10000, 1);
  std::string host;
  ASSERT_EQ(platform::fs::WindowsToHostPath(zel::ZelTypeLibraryPath(L"ZELHAL.tlb"), host), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lmn45::com::LibraryInfo library = zel::ZelTypeLibraries()[0].library;
    ASSERT_EQ(library.interfaces[0].iid, IID_IZELHAL);
    c.change(library.interfaces[0]);
    // A new file in place of the staged one (which links to the build's).
    ASSERT_EQ(unlink(host.c_str()), 0);
    std::ofstream(host, std::ios::binary) << lmn45::com::SerializeTypeLibrary(library);
    const std::map<std::string, std::string> steps = RunClient();
    char created[16];
    std::snprintf(created, sizeof created, "0x%08X", static_cast<unsigned>(c.result));
    EXPECT_EQ(steps.count("create") ? steps.at("create") : "", created);
    EXPECT_EQ(steps.size(), 1u) << "nothing called after the refusal";
  }
  // The service still serves its own client.
  VARIANT in, out;
  VariantInit(&in);
  VariantInit(&out);
  EXPECT_EQ(m_hal->raw_Control(4, nullptr, nullptr, &in, &out), E_FAIL);
}

}  // namespace
}  // namespace lmn45::halsvc::testing
