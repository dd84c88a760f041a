// A duplex colour job (150 dpi, two pages per job) through the whole stack, as lmn45scan scans by
// default: the in-process HAL in this process, the scanner's HAL service instance, the driver in
// the service, the simulator lmn45sim as a process; against the driver's exports alone in this
// process on the same simulated scanner, measured in the same run. Two pairs:
//   Job/...   lmn45scan's two paths whole (HostScanJob and ScanJob): scanner found and opened,
//             settings, lock, the pages, the side files written, unlock, close;
//   Read/...  the reads alone, the scanner kept open (bound) across jobs: per job the settings,
//             the lock, Produce into the raster blocks and the copy out of them, against the
//             driver's Read into one buffer and the same copy.
// Counters: pages_per_s and bytes per second (image bytes); the stack's runs also give
// vs_driver, its pages per second over the driver's of the same pair (the goal is at least 0.9).
//
//   ninja -C build/plain bench_stack && build/plain/bench/stack/bench_stack
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "halinproc/InProcIds.h"
#include "halinproc/testing/RunningStack.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/IZELMemMgr.h"
#include "interfaces/IZELModule.h"
#include "platform/com/Com.h"
#include "platform/testing/TempRoot.h"
#include "platform/thread/Thread.h"
#include "tools/scan/DriverClient.h"
#include "tools/scan/HalScanner.h"
#include "tools/scan/HostRaster.h"
#include "tools/scan/HostScanJob.h"
#include "tools/scan/ScanJob.h"
#include "tools/scan/SettingsEdit.h"

#ifndef LMN45_BENCH_BUILD_DIR
#define LMN45_BENCH_BUILD_DIR ""
#endif

namespace {

using namespace lmn45;
using lmn45::tools::ScanOptions;

constexpr unsigned kPagesPerJob = 2;
constexpr wchar_t kDriver[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll";
constexpr LONG kGetSupported = 6, kGetCurrent = 7;

// The running stack of the whole run: a root, its service manager, one simulated scanner with
// a feeder that does not run out, and its service instance.
struct Setting {
  testing::TempRoot root{testing::TempRoot::Staged};
  halinproc::testing::RunningStack stack;
  halinproc::testing::StackScanner scanner;
  std::string error;
  bool ready = false;
  Setting() { ready = stack.Started() && stack.Plug("BENCH001", {"--sheets", "100000"}, &scanner, &error); }
};
Setting* g_setting = nullptr;
// Pages per second of the driver's runs, for the stack's ratio.
double g_driverJobPages = 0, g_driverReadPages = 0;

ScanOptions JobOptions(lmn45::tools::Stack stack, const std::string& outDir) {
  ScanOptions options;
  options.stack = stack;
  options.mode = lmn45::tools::ColourMode::Colour;
  options.duplex = true;
  options.resolution = 150;
  options.pages = kPagesPerJob;
  options.outDir = outDir;
  return options;
}

void Report(benchmark::State& state, double pages, double bytes, double seconds, double* driverPages,
            double driverBaseline) {
  state.counters["pages_per_s"] = pages / seconds;
  state.counters["bytes_per_s"] = benchmark::Counter(bytes / seconds, benchmark::Counter::kDefaults,
                                                      benchmark::Counter::OneK::kIs1024);
  if (driverPages) *driverPages = pages / seconds;
  if (driverBaseline > 0) state.counters["vs_driver"] = pages / seconds / driverBaseline;
}

bool Ready(benchmark::State& state) {
  if (g_setting->ready) return true;
  state.SkipWithError(("the stack did not start: " + g_setting->error).c_str());
  return false;
}

// lmn45scan's paths whole: one job of two duplex pages per iteration, its files written.
void Job(benchmark::State& state, lmn45::tools::Stack stack) {
  if (!Ready(state)) return;
  const std::string outDir = g_setting->root.Path() + "/bench-out";
  std::unique_ptr<lmn45::tools::DriverClient> client;
  if (stack == lmn45::tools::Stack::Driver) {
    std::string error;
    client = lmn45::tools::DriverClient::Load(kDriver, error);
    if (!client) return state.SkipWithError(error.c_str());
  }
  double pages = 0, bytes = 0, seconds = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(outDir);
    std::ostringstream out, err;
    const ScanOptions options = JobOptions(stack, outDir);
    const auto start = std::chrono::steady_clock::now();
    int code = 0;
    unsigned done = 0;
    size_t read = 0;
    if (client) {
      lmn45::tools::ScanJob job(*client, options, out, err);
      code = job.Run();
      done = job.PagesScanned();
      read = job.BytesRead();
    } else {
      lmn45::tools::HostScanJob job(options, out, err);
      code = job.Run();
      done = job.PagesScanned();
      read = job.BytesRead();
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    if (code != 0 || done != kPagesPerJob) return state.SkipWithError(("the job failed: " + err.str()).c_str());
    seconds += elapsed;
    pages += done;
    bytes += static_cast<double>(read);
  }
  Report(state, pages, bytes, seconds, stack == lmn45::tools::Stack::Driver ? &g_driverJobPages : nullptr,
         stack == lmn45::tools::Stack::Hal ? g_driverJobPages : 0);
}

// The settings of the job from the current and supported documents.
bool JobSettings(const std::wstring& current, const std::wstring& supported, std::wstring* settings,
                 std::string* error) {
  return lmn45::tools::BuildScanSettings(current, supported, JobOptions(lmn45::tools::Stack::Hal, "."), *settings,
                                         *error);
}

// The driver's exports alone: the scanner opened once; per job the lock, the settings, two pages
// read into one buffer and copied out as lmn45scan keeps them, cancel, unlock.
void DriverRead(benchmark::State& state) {
  if (!Ready(state)) return;
  std::string error;
  auto client = lmn45::tools::DriverClient::Load(kDriver, error);
  if (!client) return state.SkipWithError(error.c_str());
  std::vector<std::wstring> paths;
  client->GetScanners(paths);
  if (paths.empty()) return state.SkipWithError("no scanner");
  std::vector<BYTE> buffer(0x400000), side;
  side.reserve(32 << 20);
  if (!client->Open(paths.front()).ok) return state.SkipWithError("the scanner does not open");
  double pages = 0, bytes = 0, seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = client->Lock(5000).ok;
    std::wstring settings;
    const lmn45::tools::DriverResult current = client->GetCurrent(), supported = client->GetSupported();
    ok = ok && JobSettings(current.out, supported.out, &settings, &error) && client->SetCurrent(settings).ok;
    unsigned done = 0;
    while (ok && done < kPagesPerJob) {
      lmn45::tools::ReadBlock block = client->Read(buffer.data(), buffer.size());
      if (!block.result.ok) {
        ok = false;
        break;
      }
      side.insert(side.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(block.size));
      bytes += static_cast<double>(block.size);
      if (block.boundary >= 3) {
        ++done;
        side.clear();
      }
    }
    ok = ok && client->Cancel().ok;
    client->Unlock();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    if (!ok) return state.SkipWithError("the driver's read failed");
    seconds += elapsed;
    pages += done;
  }
  client->Close();
  Report(state, pages, bytes, seconds, &g_driverReadPages, 0);
}

HRESULT Control(IZELHAL* hal, LONG code, const wchar_t* xml, std::wstring* output = nullptr) {
  return lmn45::tools::HalControl(hal, code, xml, output);
}

// The whole stack's reads: the in-process HAL bound and the raster blocks opened in the
// service once; per job the settings configured, the lock, two pages by Produce with the copy
// out of the blocks, cancel, unlock.
void StackRead(benchmark::State& state) {
  if (!Ready(state)) return;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return state.SkipWithError("no COM");
  {
    _com_ptr_t<IZELHAL> hal;
    if (FAILED(hal.CreateInstance(CLSID_ZELHALLMN45InProc, nullptr, CLSCTX_INPROC_SERVER)))
      return state.SkipWithError("no in-process HAL");
    _com_ptr_t<IZELModule> module(hal);
    _com_ptr_t<IZELMemMgr> memory(hal);
    lmn45::tools::HostRaster raster;
    std::wstring current, supported, settings;
    std::string error;
    const std::wstring binding = halinproc::testing::BindingDocument(g_setting->scanner.halClsid);
    bool ok = Control(hal.GetInterfacePtr(), ZELHAL_CC_OPEN, binding.c_str()) == S_OK && SUCCEEDED(raster.Create()) &&
              Control(hal.GetInterfacePtr(), kGetCurrent, nullptr, &current) == S_OK &&
              Control(hal.GetInterfacePtr(), kGetSupported, nullptr, &supported) == S_OK &&
              JobSettings(current, supported, &settings, &error);
    CComBSTR name(raster.Name().c_str()), text(settings.c_str());
    ok = ok && memory->raw_CreateMMFile(name, static_cast<LONG>(raster.Size())) == S_OK;
    if (!ok) return state.SkipWithError("the in-process HAL could not be set up");
    std::vector<BYTE> side;
    side.reserve(32 << 20);
    double pages = 0, bytes = 0, seconds = 0;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      LONG status = 0;
      ok = module->raw_Configure(0, nullptr, 0, nullptr, text) == S_OK &&
           hal->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000) == S_OK;
      unsigned done = 0;
      while (ok && done < kPagesPerJob) {
        ok = SUCCEEDED(raster.Reset()) && module->raw_Produce(raster.Blocks()) == S_OK;
        LONG boundary = -1;
        ok = ok && SUCCEEDED(raster.Walk([&](const lmn45::tools::RasterBlockView& block) {
               side.insert(side.end(), block.data, block.data + block.size);
               bytes += static_cast<double>(block.size);
               boundary = block.boundary;
               return true;
             }));
        raster.Metadata();
        if (boundary >= 3) {
          ++done;
          side.clear();
        }
      }
      ok = ok && Control(hal.GetInterfacePtr(), ZELHAL_CC_CANCEL_OPERATION, nullptr) == S_OK;
      hal->raw_UnlockScanner(&status);
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.SetIterationTime(elapsed);
      if (!ok) {
        state.SkipWithError("the stack's read failed");
        break;
      }
      seconds += elapsed;
      pages += done;
    }
    memory->raw_ReleaseMMFile(name);
    Control(hal.GetInterfacePtr(), ZELHAL_CC_CLOSE, nullptr);
    if (ok) Report(state, pages, bytes, seconds, nullptr, g_driverReadPages);
  }
  CoUninitialize();
}

}  // namespace

int main(int argc, char** argv) {
  // The stack's programs are the build's; the tests' support finds them there.
  if (!std::getenv("LMN45_BUILD_DIR")) setenv("LMN45_BUILD_DIR", LMN45_BENCH_BUILD_DIR, 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setting setting;
  g_setting = &setting;
  // The driver's runs first: the stack's ratios need them.
  benchmark::RegisterBenchmark("Read/driver", DriverRead)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Read/stack", StackRead)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Job/driver", Job, lmn45::tools::Stack::Driver)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Job/stack", Job, lmn45::tools::Stack::Hal)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_setting = nullptr;
  return 0;
}
