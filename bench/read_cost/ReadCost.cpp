// The cost of one Read call and of one page turn, with the simulated scanner in this process
// answering at once and logging off.
//
// Per block: for grey and colour simplex pages the caller's buffer is swept from a few lines
// up to the model's block size (0x20000, 0x40000); every run reports the mean time and bytes of
// its plain data calls (not the first blocks of a side, not the page's last), as a whole and
// less the time spent inside the simulated device (the driver's part). At the end the program
// fits time = a + b x bytes over each sweep and prints a (the fixed cost of a block: the
// commands, the metadata document and the bookkeeping) and b (the cost per byte), with a
// block's cost as a share of its USB 2.0 transfer at 40 MB/s.
//
// Per page: each iteration reads a whole page at the model's block size; the call that ends
// the page carries the page's end (release, media check) and the next page's preparation. Its
// time less the fitted cost of the bytes it also delivers is the page turn, printed at the end,
// as a whole and the driver's part, against the time of copying the page's bytes (memcpy,
// measured in the same run) and of moving them over USB 2.0.
//
//   ninja -C build-bench bench_read_cost && build-bench/bench/bench_read_cost
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/common/InProcessScanner.h"
#include "bench/common/Measure.h"
#include "bench/common/PageReader.h"
#include "interfaces/LLDBoundaryCodes.h"

namespace lmn45::bench {
namespace {

const char kSweep[] = "BlockSweep/";
const char kTurn[] = "PageTurn/";

// One Read per iteration with a buffer of state.range(0) bytes.
void SweepBlocks(benchmark::State& state, ScanMode mode) {
  InProcessScanner scanner;
  std::string error;
  if (!scanner.Start({mode, false}, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<BYTE> buffer(static_cast<size_t>(state.range(0)));
  double nanos = 0;
  double deviceNanos = 0;
  double bytes = 0;
  double calls = 0;
  unsigned inSide = 0;
  for (auto _ : state) {
    const double deviceBefore = scanner.DeviceNanos();
    Stopwatch watch;
    const ReadOutcome r = scanner.Read(buffer.data(), buffer.size());
    const double elapsed = watch.Nanos();
    const double device = scanner.DeviceNanos() - deviceBefore;
    if (r.code != 0) {
      state.SkipWithError(ReadFailure(r.code).c_str());
      break;
    }
    if (r.boundary != ZELLLD_BOUNDARY_DATA) {
      inSide = 0;
      state.PauseTiming();
      scanner.DropTranscript();
      state.ResumeTiming();
      continue;
    }
    // The side's first two calls carry its own work (a header, the first block's width check).
    if (++inSide > 2 && r.bytes > 0) {
      nanos += elapsed;
      deviceNanos += device;
      bytes += static_cast<double>(r.bytes);
      calls += 1;
    }
  }
  if (calls == 0) return;
  state.counters["ns_per_call"] = nanos / calls;
  state.counters["driver_ns_per_call"] = (nanos - deviceNanos) / calls;
  state.counters["bytes_per_call"] = bytes / calls;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// One page per iteration at the model's block size.
void TurnPages(benchmark::State& state, ScanChoice choice) {
  InProcessScanner scanner;
  const size_t block = BlockLimit(choice.mode);
  std::vector<BYTE> buffer(block);
  if (!StartJob(state, scanner, choice, buffer)) return;
  PageTimes sum;
  double pages = 0;
  ForEachPage(state, scanner, buffer, [&](const PageTimes& page) {
    sum.nanos += page.nanos;
    sum.bytes += page.bytes;
    sum.pageEnd.nanos += page.pageEnd.nanos;
    sum.pageEnd.deviceNanos += page.pageEnd.deviceNanos;
    sum.pageEnd.bytes += page.pageEnd.bytes;
    sum.sideEnd.nanos += page.sideEnd.nanos;
    sum.sideEnd.bytes += page.sideEnd.bytes;
    pages += 1;
  });
  if (pages == 0) return;
  state.counters["page_ns"] = sum.nanos / pages;
  state.counters["page_bytes"] = sum.bytes / pages;
  state.counters["end_call_ns"] = sum.pageEnd.nanos / pages;
  state.counters["end_call_bytes"] = sum.pageEnd.bytes / pages;
  state.counters["end_call_driver_ns"] = (sum.pageEnd.nanos - sum.pageEnd.deviceNanos) / pages;
  state.counters["side_end_ns"] = sum.sideEnd.nanos / pages;
  state.counters["side_end_bytes"] = sum.sideEnd.bytes / pages;
  state.counters["memcpy_page_ns"] =
      MemcpyNanosPerByte(static_cast<size_t>(sum.bytes / pages), block) * (sum.bytes / pages);
  state.SetBytesProcessed(static_cast<int64_t>(sum.bytes));
}

// The console output, and the runs kept for the fits printed at the end.
class FitReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) m_runs.push_back(run);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintSummary() const {
    // Per sweep: the fit of the whole call and of the driver's part (the call less the time
    // inside the simulated device).
    std::map<std::string, std::vector<double>> xs, whole, driver;
    for (const Run& run : m_runs) {
      const std::string name = run.benchmark_name();
      if (name.rfind(kSweep, 0) != 0) continue;
      const size_t from = sizeof kSweep - 1;
      const std::string mode = name.substr(from, name.find('/', from) - from);
      xs[mode].push_back(Counter(run, "bytes_per_call"));
      whole[mode].push_back(Counter(run, "ns_per_call"));
      driver[mode].push_back(Counter(run, "driver_ns_per_call"));
    }
    std::map<std::string, std::pair<LineFit, LineFit>> fits;
    std::printf("\nPer-block cost, time = a + b x bytes (whole call with the simulator; driver's part):\n");
    for (const auto& [mode, x] : xs) {
      const LineFit w = FitLine(x, whole.at(mode));
      const LineFit d = FitLine(x, driver.at(mode));
      if (!w.ok || !d.ok) continue;
      fits[mode] = {w, d};
      const double block = static_cast<double>(BlockLimit(mode == "colour" ? ScanMode::Colour : ScanMode::Grey));
      const double usb = block * Usb2NanosPerByte();
      std::printf("  %-7s whole:  a = %8.2f us, b = %7.4f ns/byte; a + b x block = %.2f%% of the block's USB 2.0 time\n",
                  mode.c_str(), w.a / 1e3, w.b, 100.0 * (w.a + w.b * block) / usb);
      std::printf("  %-7s driver: a = %8.2f us, b = %7.4f ns/byte; a + b x block = %.2f%% of the block's USB 2.0 time "
                  "(%.0f bytes: %.1f us)\n",
                  mode.c_str(), d.a / 1e3, d.b, 100.0 * (d.a + d.b * block) / usb, block, usb / 1e3);
    }
    std::printf("\nPage turn (the page-ending call less the fitted cost of the bytes it also delivers):\n");
    for (const Run& run : m_runs) {
      const std::string name = run.benchmark_name();
      if (name.rfind(kTurn, 0) != 0) continue;
      const std::string choice = name.substr(sizeof kTurn - 1, name.find("/manual_time") - (sizeof kTurn - 1));
      const auto fit = fits.find(choice.substr(0, choice.find('/')));
      if (fit == fits.end()) continue;
      const double endBytes = Counter(run, "end_call_bytes");
      const double wholeTurn = Counter(run, "end_call_ns") - (fit->second.first.a + fit->second.first.b * endBytes);
      const double driverTurn =
          Counter(run, "end_call_driver_ns") - (fit->second.second.a + fit->second.second.b * endBytes);
      const double pageBytes = Counter(run, "page_bytes");
      const double usb = pageBytes * Usb2NanosPerByte();
      std::printf("  %-15s whole %7.1f us, driver %7.1f us; page of %5.1f MB: Read %7.2f ms, memcpy %5.2f ms, USB 2.0 "
                  "%7.1f ms; the driver's turn is %.3f%% of the USB 2.0 page time\n",
                  choice.c_str(), wholeTurn / 1e3, driverTurn / 1e3, pageBytes / 1e6, Counter(run, "page_ns") / 1e6,
                  Counter(run, "memcpy_page_ns") / 1e6, usb / 1e6, 100.0 * driverTurn / usb);
    }
  }

 private:
  static double Counter(const Run& run, const char* name) {
    const auto it = run.counters.find(name);
    return it == run.counters.end() ? 0.0 : it->second.value;
  }
  std::vector<Run> m_runs;
};

void Register() {
  for (ScanMode mode : {ScanMode::Grey, ScanMode::Colour}) {
    auto* b = benchmark::RegisterBenchmark((kSweep + ModeName(mode)).c_str(), SweepBlocks, mode);
    const int64_t limit = static_cast<int64_t>(BlockLimit(mode));
    for (int64_t size = limit / 16; size <= limit; size += limit / 16) b->Arg(size);
    b->Unit(benchmark::kMicrosecond);
  }
  for (ScanMode mode : {ScanMode::Grey, ScanMode::Colour}) {
    for (bool duplex : {false, true}) {
      const ScanChoice choice{mode, duplex};
      benchmark::RegisterBenchmark((kTurn + ChoiceName(choice)).c_str(), TurnPages, choice)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace lmn45::bench

int main(int argc, char** argv) {
  lmn45::bench::FitReporter reporter;
  const int result = lmn45::bench::RunBenchmarks(argc, argv, lmn45::bench::Register, &reporter);
  reporter.PrintSummary();
  return result;
}
