// A duplex colour job (150 dpi, two pages per job) through the whole stack, as lmn45scan scans by
// default: the in-process HAL in this process, the scanner's HAL service instance, the driver in
// the service, the simulator lmn45sim as a process; against the driver's exports alone in this
// process on the same simulated scanner, measured in the same run. Two pairs:
//   Job/...   lmn45scan's two paths whole (HostScanJob and ScanJob): scanner found and opened,
//             settings read, built and set, lock, the pages, the side files written, unlock,
//             close;
//   Read/...  the reads alone, the scanner kept open (bound) across jobs and the job's settings
//             document built once, on both sides alike: per job the settings set, the lock, the
//             two pages read (Produce into the raster blocks with the page's metadata, against
//             the driver's Read into one buffer) and copied out, cancel, unlock.
// Each pair runs its two sides one after the other (driver/..., stack/...) and also in step
// (pair): each iteration one job of each side, their order changing every iteration, so that
// both see the same load; pair's vs_driver is the most trustworthy ratio on a shared machine.
// Read/pair also counts the context switches of every process of the run while each side's
// jobs ran: sw_driver_... and sw_stack_..., per driver block (bench/common/Switches.h).
// Counters: pages_per_s and bytes per second (image bytes); the stack's runs also give
// vs_driver, its pages per second over the driver's (the goal is at least 0.9): stack/ against
// the last run of driver/, pair within its own iterations.
// One more pair, Contended/...: the stack's reads of Read/stack (the holder's jobs) alone, then
// while seven other clients of the service wait for the device all along: each is a process of
// this program (--waiter), with an in-process HAL of its own bound and the device opened, that
// asks for the lock (5000 ms, as every client does) again as soon as its last ask ended, and
// gives it back at once when it got it; the holder keeps the lock across its jobs. waiters7's
// vs_alone is the holder's time per job over alone's (the goal is at most 1.5); waiter_busy,
// waiter_locks and waiter_failed count the waiters' asks that ended meanwhile busy (170), with
// the lock and otherwise; waiter_busy_ms is the mean time of a busy answer (its own time-out,
// 5000 ms, is the goal) and waiter_busy_ms_max the longest.
//
//   ninja -C build/plain bench_stack && build/plain/bench/stack/bench_stack
//   build/plain/bench/stack/bench_stack --benchmark_filter=pair --benchmark_repetitions=5
//   build/plain/bench/stack/bench_stack --benchmark_filter=Contended
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/Switches.h"
#include "halinproc/InProcIds.h"
#include "halinproc/testing/RunningStack.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/IZELMemMgr.h"
#include "interfaces/IZELModule.h"
#include "interfaces/ZelControlCodes.h"
#include "interfaces/ZelResults.h"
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
using lmn45::tools::Stack;
using Clock = std::chrono::steady_clock;

constexpr unsigned kPagesPerJob = 2;
constexpr wchar_t kDriver[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll";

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
// Pages per second of the driver's runs, for the ratio of the stack's runs that follow them.
double g_driverJobPages = 0, g_driverReadPages = 0;

ScanOptions JobOptions(Stack stack, const std::string& outDir) {
  ScanOptions options;
  options.stack = stack;
  options.mode = lmn45::tools::ColourMode::Colour;
  options.duplex = true;
  options.resolution = 150;
  options.pages = kPagesPerJob;
  options.outDir = outDir;
  return options;
}

// What one side did over a run: pages, image bytes, seconds.
struct Tally {
  double pages = 0, bytes = 0, seconds = 0;
  double blocks = 0;  // the driver's Read calls (the driver's side only)
  double PagesPerSecond() const { return seconds > 0 ? pages / seconds : 0; }
};

void Report(benchmark::State& state, const Tally& tally, double* driverPages, double driverBaseline) {
  state.counters["pages_per_s"] = tally.PagesPerSecond();
  state.counters["bytes_per_s"] = benchmark::Counter(tally.bytes / tally.seconds, benchmark::Counter::kDefaults,
                                                      benchmark::Counter::OneK::kIs1024);
  if (driverPages) *driverPages = tally.PagesPerSecond();
  if (driverBaseline > 0) state.counters["vs_driver"] = tally.PagesPerSecond() / driverBaseline;
}

void ReportPair(benchmark::State& state, const Tally& driver, const Tally& stack) {
  state.counters["driver_pages_per_s"] = driver.PagesPerSecond();
  state.counters["stack_pages_per_s"] = stack.PagesPerSecond();
  if (driver.PagesPerSecond() > 0) state.counters["vs_driver"] = stack.PagesPerSecond() / driver.PagesPerSecond();
}

bool Ready(benchmark::State& state) {
  if (g_setting->ready) return true;
  state.SkipWithError(("the stack did not start: " + g_setting->error).c_str());
  return false;
}

// The settings of the job from the current and supported documents.
bool JobSettings(const std::wstring& current, const std::wstring& supported, std::wstring* settings,
                 std::string* error) {
  return lmn45::tools::BuildScanSettings(current, supported, JobOptions(Stack::Hal, "."), *settings, *error);
}

// One side of the reads: the scanner opened and the job's settings built once, then job by job.
class Reads {
 public:
  virtual ~Reads() = default;
  // False with `error` set when the scanner cannot be set up.
  virtual bool Open(std::string* error) = 0;
  // One job of kPagesPerJob pages, added to the tally; false when it failed.
  virtual bool Job(Tally* tally) = 0;
};

// The driver's exports alone: per job the lock, the settings set, two pages read into one
// buffer and copied out as lmn45scan keeps them, cancel, unlock.
class DriverReads : public Reads {
 public:
  ~DriverReads() override {
    if (m_client) m_client->Close();
  }

  bool Open(std::string* error) override {
    m_client = lmn45::tools::DriverClient::Load(kDriver, *error);
    if (!m_client) return false;
    std::vector<std::wstring> paths;
    m_client->GetScanners(paths);
    if (paths.empty()) return *error = "no scanner", false;
    if (!m_client->Open(paths.front()).ok) return *error = "the scanner does not open", false;
    bool ok = m_client->Lock(5000).ok;
    const lmn45::tools::DriverResult current = m_client->GetCurrent(), supported = m_client->GetSupported();
    ok = ok && current.ok && supported.ok && JobSettings(current.out, supported.out, &m_settings, error);
    m_client->Unlock();
    if (!ok && error->empty()) *error = "the settings cannot be read";
    m_buffer.resize(0x400000);
    m_side.reserve(32 << 20);
    return ok;
  }

  bool Job(Tally* tally) override {
    const auto start = Clock::now();
    bool ok = m_client->Lock(5000).ok && m_client->SetCurrent(m_settings).ok;
    unsigned done = 0;
    double bytes = 0;
    while (ok && done < kPagesPerJob) {
      lmn45::tools::ReadBlock block = m_client->Read(m_buffer.data(), m_buffer.size());
      if (!block.result.ok) {
        ok = false;
        break;
      }
      m_side.insert(m_side.end(), m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(block.size));
      bytes += static_cast<double>(block.size);
      tally->blocks += 1;
      if (block.boundary >= 3) {
        ++done;
        m_side.clear();
      }
    }
    ok = ok && m_client->Cancel().ok;
    m_client->Unlock();
    tally->seconds += std::chrono::duration<double>(Clock::now() - start).count();
    tally->pages += done;
    tally->bytes += bytes;
    return ok;
  }

 private:
  std::unique_ptr<lmn45::tools::DriverClient> m_client;
  std::wstring m_settings;
  std::vector<BYTE> m_buffer, m_side;
};

HRESULT Control(IZELHAL* hal, LONG code, const wchar_t* xml, std::wstring* output = nullptr) {
  return lmn45::tools::HalControl(hal, code, xml, output);
}

// The whole stack's reads: the in-process HAL bound and the raster blocks opened in the service
// once; per job the settings configured, the lock, two pages by Produce with the copy out of the
// blocks and the page's metadata taken, cancel, unlock. COM is initialised on the constructing
// thread, which makes every call.
class StackReads : public Reads {
 public:
  StackReads() : m_com(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~StackReads() override {
    if (m_opened) {
      m_memory->raw_ReleaseMMFile(m_name);
      Control(m_hal.GetInterfacePtr(), ZELHAL_CC_CLOSE, nullptr);
    }
    m_memory = nullptr;
    m_module = nullptr;
    m_hal = nullptr;
    m_raster = lmn45::tools::HostRaster();
    if (SUCCEEDED(m_com)) CoUninitialize();
  }

  bool Open(std::string* error) override {
    if (FAILED(m_com)) return *error = "no COM", false;
    if (FAILED(m_hal.CreateInstance(CLSID_ZELHALLMN45InProc, nullptr, CLSCTX_INPROC_SERVER)))
      return *error = "no in-process HAL", false;
    m_module = _com_ptr_t<IZELModule>(m_hal);
    m_memory = _com_ptr_t<IZELMemMgr>(m_hal);
    std::wstring current, supported, settings;
    const std::wstring binding = halinproc::testing::BindingDocument(g_setting->scanner.halClsid);
    bool ok = m_module && m_memory && Control(m_hal.GetInterfacePtr(), ZELHAL_CC_OPEN, binding.c_str()) == S_OK &&
              SUCCEEDED(m_raster.Create()) &&
              Control(m_hal.GetInterfacePtr(), ZELHAL_CC_GET_CURRENT, nullptr, &current) == S_OK &&
              Control(m_hal.GetInterfacePtr(), ZELHAL_CC_GET_SUPPORTED, nullptr, &supported) == S_OK &&
              JobSettings(current, supported, &settings, error);
    m_name = CComBSTR(m_raster.Name().c_str());
    m_settings = CComBSTR(settings.c_str());
    m_opened = ok && m_memory->raw_CreateMMFile(m_name, static_cast<LONG>(m_raster.Size())) == S_OK;
    if (!m_opened && error->empty()) *error = "the in-process HAL could not be set up";
    m_side.reserve(32 << 20);
    return m_opened;
  }

  // Keeps the lock from now on across jobs (which then neither lock nor unlock), until LetGo.
  bool Hold() {
    LONG status = 0;
    m_held = m_hal->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000) == S_OK;
    return m_held;
  }
  void LetGo() {
    LONG status = 0;
    if (std::exchange(m_held, false)) m_hal->raw_UnlockScanner(&status);
  }

  bool Job(Tally* tally) override {
    const auto start = Clock::now();
    LONG status = 0;
    bool ok = m_module->raw_Configure(0, nullptr, 0, nullptr, m_settings) == S_OK &&
              (m_held || m_hal->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000) == S_OK);
    unsigned done = 0;
    double bytes = 0;
    while (ok && done < kPagesPerJob) {
      ok = SUCCEEDED(m_raster.Reset()) && m_module->raw_Produce(m_raster.Blocks()) == S_OK;
      LONG boundary = -1;
      ok = ok && SUCCEEDED(m_raster.Walk([&](const lmn45::tools::RasterBlockView& block) {
             m_side.insert(m_side.end(), block.data, block.data + block.size);
             bytes += static_cast<double>(block.size);
             boundary = block.boundary;
             return true;
           }));
      m_raster.Metadata();
      if (boundary >= 3) {
        ++done;
        m_side.clear();
      }
    }
    ok = ok && Control(m_hal.GetInterfacePtr(), ZELHAL_CC_CANCEL_OPERATION, nullptr) == S_OK;
    if (!m_held) m_hal->raw_UnlockScanner(&status);
    tally->seconds += std::chrono::duration<double>(Clock::now() - start).count();
    tally->pages += done;
    tally->bytes += bytes;
    return ok;
  }

 private:
  HRESULT m_com;
  _com_ptr_t<IZELHAL> m_hal;
  _com_ptr_t<IZELModule> m_module;
  _com_ptr_t<IZELMemMgr> m_memory;
  lmn45::tools::HostRaster m_raster;
  CComBSTR m_name, m_settings;
  bool m_opened = false;
  bool m_held = false;
  std::vector<BYTE> m_side;
};

std::unique_ptr<Reads> MakeReads(Stack stack) {
  if (stack == Stack::Driver) return std::make_unique<DriverReads>();
  return std::make_unique<StackReads>();
}

// One side's reads, job after job.
void Read(benchmark::State& state, Stack stack) {
  if (!Ready(state)) return;
  std::unique_ptr<Reads> reads = MakeReads(stack);
  std::string error;
  if (!reads->Open(&error)) return state.SkipWithError(error.c_str());
  Tally tally;
  for (auto _ : state) {
    const double before = tally.seconds;
    const bool ok = reads->Job(&tally);
    state.SetIterationTime(tally.seconds - before);
    if (!ok) return state.SkipWithError("a job's reads failed");
  }
  Report(state, tally, stack == Stack::Driver ? &g_driverReadPages : nullptr,
         stack == Stack::Hal ? g_driverReadPages : 0);
}

// lmn45scan's path whole: one job of two duplex pages with its files written, into the tally.
// The driver's client is loaded once by the caller. False with `error` set when the job failed.
bool WholeJob(Stack stack, lmn45::tools::DriverClient* client, Tally* tally, std::string* error) {
  const std::string outDir = g_setting->root.Path() + "/bench-out";
  std::filesystem::remove_all(outDir);
  std::ostringstream out, err;
  const ScanOptions options = JobOptions(stack, outDir);
  const auto start = Clock::now();
  int code = 0;
  unsigned done = 0;
  size_t read = 0;
  if (stack == Stack::Driver) {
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
  tally->seconds += std::chrono::duration<double>(Clock::now() - start).count();
  if (code != 0 || done != kPagesPerJob) return *error = "the job failed: " + err.str(), false;
  tally->pages += done;
  tally->bytes += static_cast<double>(read);
  return true;
}

std::unique_ptr<lmn45::tools::DriverClient> LoadDriver(benchmark::State& state) {
  std::string error;
  auto client = lmn45::tools::DriverClient::Load(kDriver, error);
  if (!client) state.SkipWithError(error.c_str());
  return client;
}

void Job(benchmark::State& state, Stack stack) {
  if (!Ready(state)) return;
  std::unique_ptr<lmn45::tools::DriverClient> client;
  if (stack == Stack::Driver && !(client = LoadDriver(state))) return;
  Tally tally;
  std::string error;
  for (auto _ : state) {
    const double before = tally.seconds;
    const bool ok = WholeJob(stack, client.get(), &tally, &error);
    state.SetIterationTime(tally.seconds - before);
    if (!ok) return state.SkipWithError(error.c_str());
  }
  Report(state, tally, stack == Stack::Driver ? &g_driverJobPages : nullptr,
         stack == Stack::Hal ? g_driverJobPages : 0);
}

// Both sides in step: per iteration one job of each, the driver's first in even iterations and
// the stack's first in odd ones.
void ReadPair(benchmark::State& state) {
  if (!Ready(state)) return;
  DriverReads driver;
  StackReads stack;
  std::string error;
  if (!driver.Open(&error) || !stack.Open(&error)) return state.SkipWithError(error.c_str());
  Tally driverTally, stackTally;
  lmn45::bench::SwitchCounter switches;
  switches.FindProcesses();
  lmn45::bench::SwitchTally driverSwitches, stackSwitches;
  // One job of a side, with the switches of every process of the run meanwhile.
  auto job = [&](Reads& reads, Tally* tally, lmn45::bench::SwitchTally* tallied) {
    const auto before = switches.Read();
    const bool ok = reads.Job(tally);
    tallied->Add(before, switches.Read());
    return ok;
  };
  bool driverFirst = true;
  for (auto _ : state) {
    const double before = driverTally.seconds + stackTally.seconds;
    const bool ok = driverFirst ? job(driver, &driverTally, &driverSwitches) && job(stack, &stackTally, &stackSwitches)
                                : job(stack, &stackTally, &stackSwitches) && job(driver, &driverTally, &driverSwitches);
    state.SetIterationTime(driverTally.seconds + stackTally.seconds - before);
    if (!ok) return state.SkipWithError("a job's reads failed");
    driverFirst = !driverFirst;
  }
  ReportPair(state, driverTally, stackTally);
  // Both sides read the same pages: per block of the driver's.
  driverSwitches.Report(state, "driver", driverTally.blocks);
  stackSwitches.Report(state, "stack", driverTally.blocks);
}

void JobPair(benchmark::State& state) {
  if (!Ready(state)) return;
  std::unique_ptr<lmn45::tools::DriverClient> client = LoadDriver(state);
  if (!client) return;
  Tally driverTally, stackTally;
  std::string error;
  bool driverFirst = true;
  for (auto _ : state) {
    const double before = driverTally.seconds + stackTally.seconds;
    const bool ok = driverFirst ? WholeJob(Stack::Driver, client.get(), &driverTally, &error) &&
                                      WholeJob(Stack::Hal, nullptr, &stackTally, &error)
                                : WholeJob(Stack::Hal, nullptr, &stackTally, &error) &&
                                      WholeJob(Stack::Driver, client.get(), &driverTally, &error);
    state.SetIterationTime(driverTally.seconds + stackTally.seconds - before);
    if (!ok) return state.SkipWithError(error.c_str());
    driverFirst = !driverFirst;
  }
  ReportPair(state, driverTally, stackTally);
}

// A waiting client (bench_stack --waiter <service class>, in the root of its parent): binds
// and opens, tells its parent so with one byte on its standard output, then asks for the lock
// until it is ended, one byte more for every ask that ended (Waiters::TakeEndedAsks).
int RunWaiter(const char* clsid) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  _com_ptr_t<IZELHAL> hal;
  if (FAILED(hal.CreateInstance(CLSID_ZELHALLMN45InProc, nullptr, CLSCTX_INPROC_SERVER))) return 1;
  const std::wstring binding = halinproc::testing::BindingDocument(std::wstring(clsid, clsid + std::strlen(clsid)));
  // The open is refused (busy) while the holder's read is marked: again until it opens.
  while (Control(hal.GetInterfacePtr(), ZELHAL_CC_OPEN, binding.c_str()) != S_OK) usleep(10000);
  const LONG pid = static_cast<LONG>(GetCurrentProcessId());
  if (write(STDOUT_FILENO, "r", 1) != 1) return 1;
  for (;;) {
    LONG status = 0;
    const auto start = Clock::now();
    const HRESULT hr = hal->raw_LockScanner(pid, &status, 5000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (hr == S_OK) hal->raw_UnlockScanner(&status);
    const std::string line = std::string(hr == S_OK ? "l " : hr == ZELHAL_RESULT_BUSY ? "b " : "f ") +
                             std::to_string(ms) + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
  }
}

// The seven waiting clients, as processes of this program; ended with SIGTERM.
class Waiters {
 public:
  explicit Waiters(int count) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    m_out = fds[0];
    const std::string clsid(g_setting->scanner.halClsid.begin(), g_setting->scanner.halClsid.end());
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        execl("/proc/self/exe", "bench_stack", "--waiter", clsid.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid > 0) m_pids.push_back(pid);
    }
    close(fds[1]);
    // Each one's first byte: it has opened (the asks of those that opened first come between).
    char byte = 0;
    for (size_t ready = 0; ready < m_pids.size();) {
      if (read(m_out, &byte, 1) != 1) return;
      if (byte == 'r')
        ++ready;
      else
        m_pending += byte;
    }
    m_ready = m_pids.size() == static_cast<size_t>(count);
  }
  ~Waiters() {
    for (pid_t pid : m_pids) kill(pid, SIGTERM);
    for (pid_t pid : m_pids) waitpid(pid, nullptr, 0);
    if (m_out >= 0) close(m_out);
  }
  bool Ready() const { return m_ready; }
  // The asks that ended since the last look (a line each: l locked, b busy, f failed, and the
  // milliseconds the ask took), and the longest busy answer.
  struct Asks {
    double locked = 0, busy = 0, failed = 0, busyMs = 0, longestBusyMs = 0;
  };
  Asks TakeEndedAsks() {
    char bytes[256];
    int available = 0;
    while (ioctl(m_out, FIONREAD, &available) == 0 && available > 0) {
      const ssize_t got = read(m_out, bytes, std::min(sizeof bytes, static_cast<size_t>(available)));
      if (got <= 0) break;
      m_pending.append(bytes, static_cast<size_t>(got));
    }
    Asks asks;
    std::istringstream lines(m_pending.substr(0, m_pending.rfind('\n') + 1));
    m_pending.erase(0, m_pending.rfind('\n') + 1);
    std::string kind;
    double ms = 0;
    while (lines >> kind >> ms) {
      if (kind == "l") asks.locked += 1;
      if (kind == "f") asks.failed += 1;
      if (kind != "b") continue;
      asks.busy += 1;
      asks.busyMs += ms;
      asks.longestBusyMs = std::max(asks.longestBusyMs, ms);
    }
    return asks;
  }

 private:
  std::vector<pid_t> m_pids;
  int m_out = -1;
  std::string m_pending;
  bool m_ready = false;
};

double g_aloneSecondsPerJob = 0;
constexpr int kContendedJobs = 60;

// The holder's reads, with waiters or alone. The holder keeps the lock across its jobs, so that
// the waiters wait all along: each of their asks ends busy after its own time-out.
void Contended(benchmark::State& state, int waiterCount) {
  if (!Ready(state)) return;
  StackReads holder;
  std::string error;
  if (!holder.Open(&error)) return state.SkipWithError(error.c_str());
  std::unique_ptr<Waiters> waiters;
  if (waiterCount > 0) {
    waiters = std::make_unique<Waiters>(waiterCount);
    if (!waiters->Ready()) return state.SkipWithError("the waiting clients did not open");
  }
  if (!holder.Hold()) return state.SkipWithError("the holder did not get the lock");
  if (waiters) waiters->TakeEndedAsks();
  Tally tally;
  double jobs = 0;
  for (auto _ : state) {
    const double before = tally.seconds;
    if (!holder.Job(&tally)) return state.SkipWithError("a job's reads failed");
    state.SetIterationTime(tally.seconds - before);
    ++jobs;
  }
  holder.LetGo();
  Report(state, tally, nullptr, 0);
  const double perJob = jobs > 0 ? tally.seconds / jobs : 0;
  state.counters["s_per_job"] = perJob;
  if (waiterCount == 0) g_aloneSecondsPerJob = perJob;
  if (waiters && jobs > 0) {
    const Waiters::Asks asks = waiters->TakeEndedAsks();
    state.counters["waiter_locks"] = asks.locked;
    state.counters["waiter_busy"] = asks.busy;
    state.counters["waiter_failed"] = asks.failed;
    if (asks.busy > 0) state.counters["waiter_busy_ms"] = asks.busyMs / asks.busy;
    state.counters["waiter_busy_ms_max"] = asks.longestBusyMs;
  }
  if (waiterCount > 0 && g_aloneSecondsPerJob > 0) state.counters["vs_alone"] = perJob / g_aloneSecondsPerJob;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--waiter") == 0) return RunWaiter(argv[2]);
  // The stack's programs are the build's; the tests' support finds them there.
  if (!std::getenv("LMN45_BUILD_DIR")) setenv("LMN45_BUILD_DIR", LMN45_BENCH_BUILD_DIR, 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setting setting;
  g_setting = &setting;
  // The driver's runs first: the ratio of the stack's runs after them needs them.
  benchmark::RegisterBenchmark("Read/driver", Read, Stack::Driver)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Read/stack", Read, Stack::Hal)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Read/pair", ReadPair)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Job/driver", Job, Stack::Driver)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Job/stack", Job, Stack::Hal)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Job/pair", JobPair)->UseManualTime()->Unit(benchmark::kMillisecond);
  // A fixed count of jobs: the waiters' asks end every 5 s, so a run is long enough for several
  // of them, and a run whose jobs are held up by them stays bounded.
  for (int waiters : {0, 7}) {
    benchmark::RegisterBenchmark(waiters ? "Contended/waiters7" : "Contended/alone", Contended, waiters)
        ->UseManualTime()
        ->Iterations(kContendedJobs)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_setting = nullptr;
  return 0;
}
