#include "bench/common/PageReader.h"

#include <malloc.h>

#include <cstdio>

#include "bench/common/Measure.h"
#include "interfaces/LLDBoundaryCodes.h"

namespace lmn45::bench {

PageTimes ReadPage(InProcessScanner& scanner, std::vector<BYTE>& buffer) {
  PageTimes page;
  // Calls since the side started: its first two may be a JPEG header and the side's first
  // block, which carry the side's own work.
  unsigned inSide = 0;
  const double sourceStart = scanner.SourceNanos();
  const double deviceStart = scanner.DeviceNanos();
  for (;;) {
    const double deviceBefore = scanner.DeviceNanos();
    Stopwatch watch;
    const ReadOutcome r = scanner.Read(buffer.data(), buffer.size());
    const double nanos = watch.Nanos();
    const double device = scanner.DeviceNanos() - deviceBefore;
    if (r.code != 0) {
      page.code = r.code;
      return page;
    }
    const double bytes = static_cast<double>(r.bytes);
    page.nanos += nanos;
    page.sourceNanos = scanner.SourceNanos() - sourceStart;
    page.deviceNanos = scanner.DeviceNanos() - deviceStart;
    page.bytes += bytes;
    ++page.calls;
    if (r.boundary == ZELLLD_BOUNDARY_END_OF_PAGE || r.boundary == ZELLLD_BOUNDARY_END_OF_JOB) {
      page.pageEnd = {nanos, device, bytes};
      return page;
    }
    if (r.boundary == ZELLLD_BOUNDARY_END_OF_SIDE) {
      page.sideEnd = {nanos, device, bytes};
      inSide = 0;
      continue;
    }
    if (++inSide > 2 && bytes > 0) {
      page.steady.nanos += nanos;
      page.steady.deviceNanos += device;
      page.steady.bytes += bytes;
      ++page.steadyCalls;
    }
  }
}

std::string ReadFailure(DWORD code) {
  char text[64];
  std::snprintf(text, sizeof text, "Read answers 0x%X", static_cast<unsigned>(code));
  return text;
}

bool StartJob(benchmark::State& state, InProcessScanner& scanner, const ScanChoice& choice,
              std::vector<BYTE>& buffer) {
  std::string error;
  if (!scanner.Start(choice, error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  const PageTimes first = ReadPage(scanner, buffer);
  scanner.DropTranscript();
  if (first.code != 0) {
    state.SkipWithError(ReadFailure(first.code).c_str());
    return false;
  }
  return true;
}

void ForEachPage(benchmark::State& state, InProcessScanner& scanner, std::vector<BYTE>& buffer,
                 const std::function<void(const PageTimes&)>& onPage) {
  for (auto _ : state) {
    const PageTimes page = ReadPage(scanner, buffer);
    if (page.code != 0) {
      state.SkipWithError(ReadFailure(page.code).c_str());
      break;
    }
    state.SetIterationTime(page.nanos / 1e9);
    onPage(page);
    state.PauseTiming();
    scanner.DropTranscript();
    state.ResumeTiming();
  }
}

int RunBenchmarks(int argc, char** argv, void (*registerBenchmarks)(), benchmark::BenchmarkReporter* reporter) {
  // Large blocks stay on the heap instead of being mapped and unmapped for every block the
  // simulator queues, which would put page faults of its own on the clock at random.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest threshold glibc takes
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerBenchmarks();
  benchmark::RunSpecifiedBenchmarks(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace lmn45::bench
