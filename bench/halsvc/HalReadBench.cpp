// Pages per second and bytes per second through IZELHAL::Read of the running HAL service, from
// this process (the client) into its shared raster blocks, against the driver's Read alone in
// this process, in the same run, on the same simulated scanner (lmn45sim as a process, a feeder
// that does not run out) and the same settings. Each iteration is one page; the driver's pages
// are read in blocks of the raster block's size into one heap buffer, the service's with one
// Read call per page (lSessionBoundary 3) into raster blocks of that size and a metadata buffer.
// Counters of the service's benchmarks: vs_driver (the service's pages per second over the
// driver's alone; the goal is 0.9 or more), blocks_per_page (raster blocks per page) and
// own_us_per_block (the time the service adds per raster block: COM call, memory manager,
// metadata copies and the Meta block, over the driver's time for the same page). The machine's
// load moves these figures a lot: compare runs with --benchmark_repetitions=3 and medians.
//
//   ninja -C build/plain bench_halsvc && build/plain/bench/halsvc/bench_halsvc
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "halsvc/InstanceIdentity.h"
#include "halsvc/tests/HalServiceTestSupport.h"
#include "halsvc/tests/ScannerReadClient.h"
#include "interfaces/IZELHAL.h"
#include "outside/rastermm/RasterMM.h"
#include "outside/rastermm/testing/RasterMMInstall.h"
#include "platform/base/Utf.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/services/tests/ServiceTestSupport.h"
#include "platform/testing/TempRoot.h"
#include "tools/scan/DriverClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using lmn45::tools::ColourMode;

constexpr wchar_t kDriverPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll";
constexpr char kSerial[] = "HALBENCH";
constexpr LONG kBoundaryEndOfPage = 3;
constexpr size_t kMetaBufferSize = 0x200000;

struct Choice {
  ColourMode mode;
  bool duplex;
  size_t blockSize;  // of a raster block, and of the driver's reads alone
  ULONG blockCount;  // raster blocks: enough for a page
};

std::string ChoiceName(const Choice& c) {
  const char* mode = c.mode == ColourMode::Colour ? "colour" : c.mode == ColourMode::Grey ? "grey" : "lineart";
  return std::string(mode) + (c.duplex ? "/duplex/" : "/simplex/") + std::to_string(c.blockSize / 1024) + "k";
}

// The run's root, simulator and service object; which side holds the scanner now.
class Rig {
 public:
  bool Up(std::string& error) {
    if (m_up) return true;
    if (!lmn45::rastermm::testing::InstallRasterMemoryManager()) return error = "no raster memory manager", false;
    m_simulator = std::make_unique<lmn45::testing::ProgramProcess>(
        "sim/daemon/lmn45sim", std::vector<std::string>{"--serial", kSerial, "--sheets", "100000"});
    if (m_simulator->ReadLine() != std::string("ready ") + kSerial) return error = "the simulator did not start", false;
    auto devices = lmn45::platform::pnp::InstalledDevices();
    if (devices.size() != 1) return error = "no device key", false;
    const std::wstring key = std::wstring(lmn45::halsvc::kStillImageClassKey) + devices[0].number;
    const std::wstring halPath = lmn45::halsvc::ReadDeviceKeyString(key, L"HAL_PATH");
    m_devicePath = lmn45::halsvc::ReadDeviceKeyString(key, L"SymbolicName");
    if (lmn45::halsvc::testing::RunInstance(halPath, {"-RegServer"}) != 0) return error = "no service", false;
    lmn45::halsvc::InstanceIdentity identity;
    lmn45::halsvc::ParseInstanceName(halPath, &identity);
    CLSID clsid{};
    CLSIDFromString(identity.clsidText.c_str(), &clsid);
    if (m_hal.CreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER) != S_OK) return error = "no service object", false;
    if (Control(35, nullptr, static_cast<DWORD>(getpid())) != S_OK) return error = "code 35 failed", false;
    m_up = true;
    return true;
  }

  void Down() {
    if (m_hal) Release();
    m_blocks = nullptr;
    m_meta = nullptr;
    m_hal = nullptr;
    if (m_simulator) m_simulator->Stop(SIGTERM);
    m_simulator.reset();
  }

  // The service object opened, set up for the choice and locked; the driver alone let go.
  bool TakeForService(const Choice& choice, std::string& error) {
    const std::string holder = "service " + ChoiceName(choice);
    if (m_holder == holder) return true;
    Release();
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
    m_metaName = L"HalBenchMeta_" + std::to_wstring(getpid());
    CComBSTR metaName(m_metaName.c_str());
    if (m_meta.CreateInstance(CLSID_VBuffer) != S_OK || m_meta->raw_Create(kMetaBufferSize, metaName) != S_OK)
      return error = "no metadata buffer", false;
    m_holder = holder;
    return true;
  }

  // The driver loaded in this process, the device opened, set up and locked; the service
  // object unlocked and closed.
  bool TakeForDriver(const Choice& choice, std::string& error) {
    const std::string holder = "driver " + ChoiceName(choice);
    if (m_holder == holder) return true;
    Release();
    m_driver = lmn45::tools::DriverClient::Load(kDriverPath, error);
    if (!m_driver) return false;
    if (auto opened = m_driver->Open(m_devicePath); !opened.ok) return error = "open failed: " + std::to_string(opened.code), false;
    const auto current = m_driver->GetCurrent();
    const auto supported = m_driver->GetSupported();
    std::wstring settings;
    if (!Settings(choice, current.out, supported.out, settings, error)) return false;
    if (!m_driver->SetCurrent(settings).ok) return error = "settings refused", false;
    if (!m_driver->Lock(5000).ok) return error = "lock failed", false;
    m_holder = holder;
    return true;
  }

  // Neither side holds the scanner: the driver alone unloaded (it unlocks and closes), the
  // service object unlocked and closed (which also clears its read-in-progress mark).
  void Release() {
    m_driver.reset();
    LONG status = 0;
    m_hal->raw_UnlockScanner(&status);
    Control(15);
    m_holder.clear();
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

  // One page through the driver alone, in blocks of blockSize bytes.
  bool DriverPage(std::vector<BYTE>& buffer, double* nanos, double* bytes) {
    *bytes = 0;
    const auto start = Clock::now();
    for (;;) {
      const lmn45::tools::ReadBlock block = m_driver->Read(buffer.data(), buffer.size());
      if (!block.result.ok) return false;
      *bytes += static_cast<double>(block.size);
      if (block.boundary >= static_cast<DWORD>(kBoundaryEndOfPage)) break;
    }
    *nanos = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return true;
  }

  // Time and pages of every run of the driver alone so far, by choice, for the service's ratio
  // (over all its runs, so that repetitions compare with the driver's mean).
  struct Totals {
    double nanos = 0, pages = 0;
  };
  std::map<std::string, Totals> driverTotals;

 private:
  static bool Settings(const Choice& choice, const std::wstring& current, const std::wstring& supported,
                       std::wstring& settings, std::string& error) {
    return lmn45::halsvc::testing::ScanSettings(choice.mode, false, choice.duplex, current, supported, settings,
                                                error);
  }

  HRESULT Control(LONG code, const wchar_t* xml = nullptr, DWORD value = 0, std::wstring* out = nullptr) {
    return lmn45::halsvc::testing::ControlWithValue(m_hal.GetInterfacePtr(), code, xml, value, out);
  }

  bool m_up = false;
  std::string m_holder;
  std::unique_ptr<lmn45::testing::ProgramProcess> m_simulator;
  _com_ptr_t<IZELHAL> m_hal;
  std::wstring m_devicePath;
  std::unique_ptr<lmn45::tools::DriverClient> m_driver;
  IRasterBlocksPtr m_blocks;
  IVBufferPtr m_meta;
  std::wstring m_rasterName, m_metaName;
};

Rig* g_rig = nullptr;

void DriverAlone(benchmark::State& state, Choice choice) {
  std::string error;
  if (!g_rig->Up(error) || !g_rig->TakeForDriver(choice, error)) return state.SkipWithError(error.c_str());
  std::vector<BYTE> buffer(choice.blockSize);
  double nanos = 0, bytes = 0, pages = 0;
  for (auto _ : state) {
    double pageNanos = 0, pageBytes = 0;
    if (!g_rig->DriverPage(buffer, &pageNanos, &pageBytes)) return state.SkipWithError("a driver read failed");
    state.SetIterationTime(pageNanos / 1e9);
    nanos += pageNanos;
    bytes += pageBytes;
    pages += 1;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  Rig::Totals& totals = g_rig->driverTotals[ChoiceName(choice)];
  totals.nanos += nanos;
  totals.pages += pages;
}

void ThroughTheService(benchmark::State& state, Choice choice) {
  std::string error;
  if (!g_rig->Up(error) || !g_rig->TakeForService(choice, error)) return state.SkipWithError(error.c_str());
  double nanos = 0, bytes = 0, pages = 0, blocks = 0;
  for (auto _ : state) {
    double pageNanos = 0, pageBytes = 0, pageBlocks = 0;
    if (!g_rig->ServicePage(&pageNanos, &pageBytes, &pageBlocks)) return state.SkipWithError("a service read failed");
    state.SetIterationTime(pageNanos / 1e9);
    nanos += pageNanos;
    bytes += pageBytes;
    blocks += pageBlocks;
    pages += 1;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["blocks_per_page"] = blocks / pages;
  auto driver = g_rig->driverTotals.find(ChoiceName(choice));
  if (driver != g_rig->driverTotals.end() && driver->second.pages > 0) {
    const double servicePerPage = nanos / pages;
    const double driverPerPage = driver->second.nanos / driver->second.pages;
    state.counters["vs_driver"] = driverPerPage / servicePerPage;
    state.counters["own_us_per_block"] = (servicePerPage - driverPerPage) / (blocks / pages) / 1e3;
  }
}

const Choice kChoices[] = {
    {ColourMode::Grey, false, 0x20000, 64},    // one driver block per raster block
    {ColourMode::Grey, false, 0x1000000, 1},   // the page in one raster block
    {ColourMode::Colour, true, 0x40000, 128},  // duplex: one driver block per raster block
};

void RegisterBenchmarks() {
  for (const Choice& choice : kChoices) {
    const std::string name = ChoiceName(choice);
    // The driver alone first: the service's benchmark that follows compares itself with it.
    benchmark::RegisterBenchmark(("driver_alone/" + name).c_str(), DriverAlone, choice)->UseManualTime();
    benchmark::RegisterBenchmark(("service/" + name).c_str(), ThroughTheService, choice)->UseManualTime();
  }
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
