// Pages per second and bytes per second through IZELHAL::Read of the running HAL service, from
// this process (the client) into its shared raster blocks, against the driver's Read alone in
// this process, page by page in the same run. Two simulated scanners (lmn45sim processes with
// feeders that do not run out) with the same settings give the same pages: the service reads
// one, the driver alone in this process the other, so that neither side has to give its
// scanner up. Each iteration reads one page through the driver alone, in blocks of the raster
// block's size into one heap buffer, and then one page through the service, with one Read call
// (lSessionBoundary 3) into raster blocks of that size and a metadata buffer: both pages see
// the same load of the machine, and the ratio of the two sums is the figure. Choices named
// ".../opened" have the service open the raster buffer for the client first (code 20), as the
// in-process HAL does for its host's buffers; the others leave the service no hold on the
// buffer between reads.
// Counters: vs_driver (the driver's time per page over the service's; the goal is 0.9 or more),
// driver_ms and service_ms (time per page), blocks_per_page (raster blocks per page) and
// own_us_per_block (the time the service adds per raster block: COM call, memory manager,
// metadata and the Meta block), sw_driver_... and sw_service_... (context switches per raster
// block of each process of the run, voluntary and involuntary, while the driver alone and the
// service read their pages; bench/common/Switches.h). The machine's load still moves the figures: compare runs with
// --benchmark_repetitions=5 and medians.
//
//   ninja -C build/plain bench_halsvc && build/plain/bench/halsvc/bench_halsvc
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Switches.h"
#include "halsvc/InstanceIdentity.h"
#include "halsvc/testing/HalServiceTestSupport.h"
#include "halsvc/testing/ScannerReadClient.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/LLDBoundaryCodes.h"
#include "platform/base/Utf.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/testing/TempRoot.h"
#include "servers/rastermm/RasterMM.h"
#include "servers/rastermm/testing/RasterMMInstall.h"
#include "tools/scan/DriverClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using lmn45::tools::ColourMode;

constexpr wchar_t kDriverPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll";
constexpr char kServiceSerial[] = "HALBENCH";
constexpr char kDriverSerial[] = "HALBENCHD";
// The HAL reads up to a page end.
constexpr LONG kBoundaryEndOfPage = ZELLLD_BOUNDARY_END_OF_PAGE;
constexpr size_t kMetaBufferSize = 0x200000;

struct Choice {
  ColourMode mode;
  bool duplex;
  size_t blockSize;  // of a raster block, and of the driver's reads alone
  ULONG blockCount;  // raster blocks: enough for a page
  // The client has the service open its raster buffer (code 20), as the in-process HAL's
  // memory-manager front does for the buffers of its host; otherwise the service's only hold
  // of the buffer is the read's own.
  bool openedForTheClient;
};

std::string ChoiceName(const Choice& c) {
  const char* mode = c.mode == ColourMode::Colour ? "colour" : c.mode == ColourMode::Grey ? "grey" : "lineart";
  return std::string(mode) + (c.duplex ? "/duplex/" : "/simplex/") + std::to_string(c.blockSize / 1024) + "k" +
         (c.openedForTheClient ? "/opened" : "");
}

bool Settings(const Choice& choice, const std::wstring& current, const std::wstring& supported,
              std::wstring& settings, std::string& error) {
  return lmn45::halsvc::testing::ScanSettings(choice.mode, false, choice.duplex, current, supported, settings, error);
}

// A simulated scanner of the run: its process and its device key.
struct Scanner {
  std::unique_ptr<lmn45::testing::ProgramProcess> simulator;
  std::wstring key;
};

// Starts a simulator and finds the device key that it added.
bool PlugIn(const char* serial, Scanner& scanner, std::string& error) {
  std::vector<std::wstring> before;
  for (const auto& device : lmn45::platform::pnp::InstalledDevices()) before.push_back(device.number);
  scanner.simulator = std::make_unique<lmn45::testing::ProgramProcess>(
      "sim/daemon/lmn45sim", std::vector<std::string>{"--serial", serial, "--sheets", "100000"});
  if (scanner.simulator->ReadLine() != std::string("ready ") + serial)
    return error = std::string("the simulator ") + serial + " did not start", false;
  for (const auto& device : lmn45::platform::pnp::InstalledDevices()) {
    if (std::find(before.begin(), before.end(), device.number) != before.end()) continue;
    scanner.key = lmn45::halsvc::DeviceKeyPath(device.number);
    return true;
  }
  return error = std::string("no device key for ") + serial, false;
}

// The run's root, two simulated scanners, the service object of the one and the driver alone
// on the other, each set up for the choice they read now.
class Rig {
 public:
  bool Up(std::string& error) {
    if (m_up) return true;
    if (!lmn45::rastermm::testing::InstallRasterMemoryManager()) return error = "no raster memory manager", false;
    if (!PlugIn(kServiceSerial, m_serviceScanner, error) || !PlugIn(kDriverSerial, m_driverScanner, error)) return false;
    m_driverDevicePath = lmn45::halsvc::ReadDeviceKeyString(m_driverScanner.key, L"SymbolicName");
    // Each scanner's service runs: it marks its scanner powered on, which the driver alone needs
    // too, and keeps polling its buttons as it does for any client.
    if (!StartService(m_serviceScanner, m_hal, error) || !StartService(m_driverScanner, m_driverScannersService, error))
      return false;
    if (Control(35, nullptr, static_cast<DWORD>(getpid())) != S_OK) return error = "code 35 failed", false;
    m_up = true;
    return true;
  }

  void Down() {
    ReleaseService();
    m_driver.reset();
    m_blocks = nullptr;
    m_meta = nullptr;
    m_hal = nullptr;
    m_driverScannersService = nullptr;
    for (Scanner* scanner : {&m_serviceScanner, &m_driverScanner}) {
      if (scanner->simulator) scanner->simulator->Stop(SIGTERM);
      scanner->simulator.reset();
    }
  }

  // The service object opened, set up for the choice and locked, with raster blocks of the
  // choice and a metadata buffer.
  bool TakeForService(const Choice& choice, std::string& error) {
    if (m_serviceChoice == ChoiceName(choice)) return true;
    ReleaseService();
    if (HRESULT hr = Control(14); hr != S_OK) return error = "open failed: " + std::to_string(hr), false;
    std::wstring current, supported, answer;
    if (Control(7, nullptr, 0, &current) != S_OK || Control(6, nullptr, 0, &supported) != S_OK)
      return error = "no settings", false;
    std::wstring settings;
    if (!Settings(choice, current, supported, settings, error)) return false;
    if (Control(8, settings.c_str(), 0, &answer) != S_OK) return error = "settings refused", false;
    LONG status = 0;
    if (m_hal->raw_LockScanner(static_cast<LONG>(getpid()), &status, 5000) != S_OK) return error = "lock failed", false;
    if (m_blocks.CreateInstance(CLSID_RasterBlocks) != S_OK ||
        m_blocks->raw_Allocate(choice.blockSize, choice.blockCount) != S_OK)
      return error = "no raster blocks", false;
    IUnknown* buffer = nullptr;
    m_blocks->raw_GetBuffer(&buffer);
    IVBufferPtr raster(buffer, 0);
    if (buffer) buffer->Release();
    if (!raster) return error = "no raster buffer", false;
    m_rasterName = raster->GetName();
    if (choice.openedForTheClient) {
      if (Control(20, BufferXml(L"<ReqSize>" + std::to_wstring(choice.blockSize * choice.blockCount) + L"</ReqSize>")
                          .c_str()) != S_OK)
        return error = "code 20 failed", false;
      m_opened = true;
    }
    if (!m_meta) {
      m_metaName = L"HalBenchMeta_" + std::to_wstring(getpid());
      CComBSTR metaName(m_metaName.c_str());
      if (m_meta.CreateInstance(CLSID_VBuffer) != S_OK || m_meta->raw_Create(kMetaBufferSize, metaName) != S_OK)
        return error = "no metadata buffer", false;
    }
    m_serviceChoice = ChoiceName(choice);
    return true;
  }

  // The driver loaded in this process, its scanner opened, set up for the choice and locked.
  bool TakeForDriver(const Choice& choice, std::string& error) {
    if (m_driverChoice == ChoiceName(choice)) return true;
    m_driver.reset();
    m_driverChoice.clear();
    m_driver = lmn45::tools::DriverClient::Load(kDriverPath, error);
    if (!m_driver) return false;
    if (auto opened = m_driver->Open(m_driverDevicePath); !opened.ok)
      return error = "open failed: " + std::to_string(opened.code), false;
    const auto current = m_driver->GetCurrent();
    const auto supported = m_driver->GetSupported();
    std::wstring settings;
    if (!Settings(choice, current.out, supported.out, settings, error)) return false;
    if (!m_driver->SetCurrent(settings).ok) return error = "settings refused", false;
    if (!m_driver->Lock(5000).ok) return error = "lock failed", false;
    m_driverChoice = ChoiceName(choice);
    return true;
  }

  // One page through the service: the time of the Read call; bytes and raster blocks filled.
  bool ServicePage(double* nanos, double* bytes, double* blocks) {
    CComBSTR raster(m_rasterName.c_str()), meta(m_metaName.c_str());
    const auto start = Clock::now();
    const HRESULT hr = m_hal->raw_Read(raster, meta, kBoundaryEndOfPage);
    *nanos = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (hr != S_OK) return false;
    *bytes = 0;
    *blocks = 0;
    for (HRESULT step = m_blocks->raw_FirstBlock(); step == S_OK; step = m_blocks->raw_NextBlock()) {
      ULONGLONG filled = 0;
      LONG boundary = 0;
      m_blocks->raw_GetFilled(&filled);
      m_blocks->raw_GetBoundary(&boundary);
      *bytes += static_cast<double>(filled);
      *blocks += 1;
      if (boundary >= kBoundaryEndOfPage) return true;
    }
    return false;  // the page did not fit the raster blocks
  }

  // One page through the driver alone, in blocks of the buffer's size.
  bool DriverPage(std::vector<BYTE>& buffer, double* nanos) {
    const auto start = Clock::now();
    for (;;) {
      const lmn45::tools::ReadBlock block = m_driver->Read(buffer.data(), buffer.size());
      if (!block.result.ok) return false;
      if (block.boundary >= ZELLLD_BOUNDARY_END_OF_PAGE) break;
    }
    *nanos = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return true;
  }

 private:
  // The service object unlocked and closed (which also clears its read-in-progress mark).
  void ReleaseService() {
    if (!m_hal) return;
    if (m_opened) Control(21, BufferXml().c_str());
    m_opened = false;
    LONG status = 0;
    m_hal->raw_UnlockScanner(&status);
    Control(15);
    m_serviceChoice.clear();
  }

  HRESULT Control(LONG code, const wchar_t* xml = nullptr, DWORD value = 0, std::wstring* out = nullptr) {
    return lmn45::halsvc::testing::ControlWithValue(m_hal.GetInterfacePtr(), code, xml, value, out);
  }

  // The document of codes 20 and 21 for the raster buffer.
  std::wstring BufferXml(const std::wstring& more = L"") const {
    return L"<Parameters><MMFName>" + m_rasterName + L"</MMFName>" + more + L"</Parameters>";
  }

  // Registers the scanner's service instance and runs it with one object of it.
  static bool StartService(const Scanner& scanner, _com_ptr_t<IZELHAL>& object, std::string& error) {
    const std::wstring halPath = lmn45::halsvc::ReadDeviceKeyString(scanner.key, L"HAL_PATH");
    if (lmn45::halsvc::testing::RunInstance(halPath, {"-RegServer"}) != 0) return error = "no service", false;
    lmn45::halsvc::InstanceIdentity identity;
    lmn45::halsvc::ParseInstanceName(halPath, &identity);
    CLSID clsid{};
    CLSIDFromString(identity.clsidText.c_str(), &clsid);
    if (object.CreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER) != S_OK) return error = "no service object", false;
    return true;
  }

  bool m_up = false;
  Scanner m_serviceScanner, m_driverScanner;
  std::string m_serviceChoice, m_driverChoice;
  _com_ptr_t<IZELHAL> m_hal;
  _com_ptr_t<IZELHAL> m_driverScannersService;  // only kept, never called
  std::wstring m_driverDevicePath;
  std::unique_ptr<lmn45::tools::DriverClient> m_driver;
  IRasterBlocksPtr m_blocks;
  IVBufferPtr m_meta;
  std::wstring m_rasterName, m_metaName;
  bool m_opened = false;  // the raster buffer, by code 20
};

Rig* g_rig = nullptr;

// Each iteration: a page through the driver alone, then one through the service; the
// iteration's time is the service's page.
void Read(benchmark::State& state, Choice choice) {
  std::string error;
  if (!g_rig->Up(error) || !g_rig->TakeForDriver(choice, error) || !g_rig->TakeForService(choice, error))
    return state.SkipWithError(error.c_str());
  std::vector<BYTE> buffer(choice.blockSize);
  double driverNanos = 0, serviceNanos = 0, bytes = 0, pages = 0, blocks = 0;
  lmn45::bench::SwitchCounter switches;
  switches.FindProcesses();
  lmn45::bench::SwitchTally driverSwitches, serviceSwitches;
  for (auto _ : state) {
    double driverPage = 0, servicePage = 0, pageBytes = 0, pageBlocks = 0;
    const auto before = switches.Read();
    if (!g_rig->DriverPage(buffer, &driverPage)) return state.SkipWithError("a driver read failed");
    const auto between = switches.Read();
    if (!g_rig->ServicePage(&servicePage, &pageBytes, &pageBlocks)) return state.SkipWithError("a service read failed");
    driverSwitches.Add(before, between);
    serviceSwitches.Add(between, switches.Read());
    state.SetIterationTime(servicePage / 1e9);
    driverNanos += driverPage;
    serviceNanos += servicePage;
    bytes += pageBytes;
    blocks += pageBlocks;
    pages += 1;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["blocks_per_page"] = blocks / pages;
  state.counters["driver_ms"] = driverNanos / pages / 1e6;
  state.counters["service_ms"] = serviceNanos / pages / 1e6;
  state.counters["vs_driver"] = driverNanos / serviceNanos;
  state.counters["own_us_per_block"] = (serviceNanos - driverNanos) / blocks / 1e3;
  // Switches per raster block of each process, while each side read its pages.
  driverSwitches.Report(state, "driver", blocks);
  serviceSwitches.Report(state, "service", blocks);
}

const Choice kChoices[] = {
    {ColourMode::Grey, false, 0x20000, 64, true},    // one driver block per raster block
    {ColourMode::Grey, false, 0x1000000, 1, true},   // the page in one raster block
    {ColourMode::Colour, true, 0x40000, 128, true},  // duplex: one driver block per raster block
    {ColourMode::Grey, false, 0x20000, 64, false},
    {ColourMode::Grey, false, 0x1000000, 1, false},
    {ColourMode::Colour, true, 0x40000, 128, false},
};

void RegisterBenchmarks() {
  for (const Choice& choice : kChoices)
    benchmark::RegisterBenchmark(("read/" + ChoiceName(choice)).c_str(), Read, choice)->UseManualTime();
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("LMN45_BUILD_DIR") == nullptr) setenv("LMN45_BUILD_DIR", LMN45_BENCH_BUILD_DIR, 1);
  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int result = 0;
  {
    Rig rig;
    g_rig = &rig;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rig.Down();
    g_rig = nullptr;
  }
  CoUninitialize();
  return result;
}
