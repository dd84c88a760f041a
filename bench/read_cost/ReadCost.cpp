// The cost of one Read call and of one page turn, with the simulated scanner in this process
// answering at once and logging off.
//
// Per block: for grey and colour simplex pages the caller's buffer is swept from a few lines
// up to the model's block size (0x20000, 0x40000); every run reports the mean time and bytes of
// its plain data calls (not the first blocks of a side, not the page's last). At the end the
// program fits time = a + b x bytes over each sweep and prints a (the fixed cost of a block:
// the commands, the metadata document and the bookkeeping) and b (the cost per byte), with the
// fixed cost as a share of a block's USB 2.0 transfer at 40 MB/s.
//
// Per page: each iteration reads a whole page at the model's block size; the call that ends
// the page carries the page's end (release, media check) and the next page's preparation. Its
// time less the fitted cost of the bytes it also delivers is the page turn, printed at the end
// against the time of copying the page's bytes (memcpy, measured in the same run) and of
// moving them over USB 2.0. The figures include the simulator's own work.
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
  double bytes = 0;
  double calls = 0;
  unsigned inSide = 0;
  for (auto _ : state) {
    Stopwatch watch;
    const ReadOutcome r = scanner.Read(buffer.data(), buffer.size());
    const double elapsed = watch.Nanos();
    if (r.code != 0) {
      state.SkipWithError(ReadFailure(r.code).c_str());
      break;
    }
    if (r.boundary != kBoundaryData) {
      inSide = 0;
      state.PauseTiming();
      scanner.DropTranscript();
      state.ResumeTiming();
      continue;
    }
    // The side's first two calls carry its own work (a header, the first block's width check).
    if (++inSide > 2 && r.bytes > 0) {
      nanos += elapsed;
      bytes += static_cast<double>(r.bytes);
      calls += 1;
    }
  }
  if (calls == 0) return;
  state.counters["ns_per_call"] = nanos / calls;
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
    std::map<std::string, std::vector<double>> xs, ys;
    for (const Run& run : m_runs) {
      const std::string name = run.benchmark_name();
      if (name.rfind(kSweep, 0) != 0) continue;
      const std::string mode = name.substr(sizeof kSweep - 1, name.find('/', sizeof kSweep - 1) - (sizeof kSweep - 1));
      xs[mode].push_back(Counter(run, "bytes_per_call"));
      ys[mode].push_back(Counter(run, "ns_per_call"));
    }
    std::map<std::string, LineFit> fits;
    std::printf("\nPer-block cost, time = a + b x bytes:\n");
    for (const auto& [mode, x] : xs) {
      const LineFit fit = FitLine(x, ys[mode]);
      if (!fit.ok) continue;
      fits[mode] = fit;
      const double block = static_cast<double>(BlockLimit(mode == "colour" ? ScanMode::Colour : ScanMode::Grey));
      std::printf("  %-8s a = %8.2f us per block, b = %7.4f ns per byte (%.2f GB/s); a is %.2f%% of a %.0f-byte "
                  "block's USB 2.0 transfer\n",
                  mode.c_str(), fit.a / 1e3, fit.b, 1.0 / fit.b, 100.0 * fit.a / (block * Usb2NanosPerByte()),
                  block);
    }
    std::printf("\nPage turn (the page-ending call less the fitted cost of its bytes):\n");
    for (const Run& run : m_runs) {
      const std::string name = run.benchmark_name();
      if (name.rfind(kTurn, 0) != 0) continue;
      const std::string choice = name.substr(sizeof kTurn - 1);
      const std::string mode = choice.substr(0, choice.find('/'));
      const auto fit = fits.find(mode);
      const double endNs = Counter(run, "end_call_ns");
      const double endBytes = Counter(run, "end_call_bytes");
      const double pageBytes = Counter(run, "page_bytes");
      const double turn = fit == fits.end() ? endNs : endNs - (fit->second.a + fit->second.b * endBytes);
      std::printf("  %-16s %8.1f us (end call %8.1f us with %8.0f bytes); page %7.2f ms for %.1f MB, memcpy of it "
                  "%6.2f ms, USB 2.0 %7.1f ms: the turn is %.3f%% of the USB 2.0 page time\n",
                  choice.c_str(), turn / 1e3, endNs / 1e3, endBytes, Counter(run, "page_ns") / 1e6, pageBytes / 1e6,
                  Counter(run, "memcpy_page_ns") / 1e6, pageBytes * Usb2NanosPerByte() / 1e6,
                  100.0 * turn / (pageBytes * Usb2NanosPerByte()));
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
