// Bytes per second through the driver's Read, the path the HAL service calls for every block,
// with the simulated scanner in this process answering at once and logging off. Each
// iteration reads one whole page (page turn included) in blocks of the model's sizes (0x40000
// bytes for colour, 0x20000 otherwise) into one caller buffer, for colour, grey, line art and
// JPEG, simplex and duplex. The baseline is copying the same bytes in the same block sizes,
// measured in the same run: time_vs_memcpy is the Read time over the copy time, usb2_pct the
// Read time as a share of moving the bytes over USB 2.0 at 40 MB/s; both include the
// simulator's work. device_pct is the share of the Read time spent inside the simulated device
// (its model, queue and transcript copies, and its page source, whose share of making the test
// pattern or encoding it as JPEG is source_pct); driver_vs_memcpy and driver_usb2_pct are the
// two ratios for the rest: what the driver and the platform's device handle add.
//
//   ninja -C build-bench bench_read_throughput && build-bench/bench/bench_read_throughput
//   (--benchmark_filter=grey to pick modes; --benchmark_min_time=2 for steadier figures)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/InProcessScanner.h"
#include "bench/common/Measure.h"
#include "bench/common/PageReader.h"

namespace lmn45::bench {
namespace {

void ReadPages(benchmark::State& state, ScanChoice choice) {
  InProcessScanner scanner;
  const size_t block = BlockLimit(choice.mode);
  std::vector<BYTE> buffer(block);
  if (!StartJob(state, scanner, choice, buffer)) return;
  double nanos = 0;
  double sourceNanos = 0;
  double deviceNanos = 0;
  double bytes = 0;
  double calls = 0;
  double pages = 0;
  ForEachPage(state, scanner, buffer, [&](const PageTimes& page) {
    nanos += page.nanos;
    sourceNanos += page.sourceNanos;
    deviceNanos += page.deviceNanos;
    bytes += page.bytes;
    calls += static_cast<double>(page.calls);
    pages += 1;
  });
  if (pages == 0 || bytes == 0) return;
  const double readPerByte = nanos / bytes;
  const double pageBytes = bytes / pages;
  const double copyPerByte = MemcpyNanosPerByte(static_cast<size_t>(pageBytes), block);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["page_MB"] = pageBytes / 1e6;
  state.counters["blocks_per_page"] = calls / pages;
  state.counters["memcpy_GBps"] = 1.0 / copyPerByte;
  state.counters["time_vs_memcpy"] = readPerByte / copyPerByte;
  state.counters["usb2_pct"] = 100.0 * readPerByte / Usb2NanosPerByte();
  // Without the simulated device's time: what the driver and the platform's device handle add.
  const double driverPerByte = (nanos - deviceNanos) / bytes;
  state.counters["source_pct"] = 100.0 * sourceNanos / nanos;
  state.counters["device_pct"] = 100.0 * deviceNanos / nanos;
  state.counters["driver_vs_memcpy"] = driverPerByte / copyPerByte;
  state.counters["driver_usb2_pct"] = 100.0 * driverPerByte / Usb2NanosPerByte();
}

// The baseline on its own: the copy of a 32 MB stretch in blocks of the given size.
void CopyBlocks(benchmark::State& state) {
  const size_t block = static_cast<size_t>(state.range(0));
  const size_t total = size_t(32) << 20;
  std::vector<unsigned char> source(total, 0x5A);
  std::vector<unsigned char> target(block);
  for (auto _ : state) {
    for (size_t offset = 0; offset < total; offset += block) {
      std::memcpy(target.data(), source.data() + offset, std::min(block, total - offset));
      benchmark::DoNotOptimize(target.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}

void Register() {
  const ScanMode modes[] = {ScanMode::Colour, ScanMode::Grey, ScanMode::LineArt, ScanMode::ColourJpeg,
                            ScanMode::GreyJpeg};
  for (bool duplex : {false, true}) {
    for (ScanMode mode : modes) {
      const ScanChoice choice{mode, duplex};
      benchmark::RegisterBenchmark(("Read/" + ChoiceName(choice)).c_str(), ReadPages, choice)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("Memcpy/block", CopyBlocks)->Arg(0x20000)->Arg(0x40000)->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace lmn45::bench

int main(int argc, char** argv) { return lmn45::bench::RunBenchmarks(argc, argv, lmn45::bench::Register); }
