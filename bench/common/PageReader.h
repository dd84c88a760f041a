// Reads one page through Read, block by block into one caller buffer, and times each call: the
// page as a whole, the call that ends the page (its end processing and the next page's
// preparation), the call that ends the front side of a duplex page, and the plain data calls.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/InProcessScanner.h"

namespace lmn45::bench {

struct TimedCall {
  double nanos = 0;
  double deviceNanos = 0;  // of that, in the simulated device
  double bytes = 0;
};

struct PageTimes {
  DWORD code = 0;           // 0, or the error code of the call that failed
  double nanos = 0;         // the whole page
  double sourceNanos = 0;   // of that, in the simulator's page source
  double deviceNanos = 0;   // of that, in the simulated device (the page source included)
  double bytes = 0;
  uint64_t calls = 0;
  TimedCall pageEnd;        // the call with boundary 3 or 6
  TimedCall sideEnd;        // the call with boundary 2 (duplex)
  // Data calls (boundary 1) from the third of a side on: neither a header block nor the side's
  // first block, so they carry no per-side or per-page work.
  TimedCall steady;
  uint64_t steadyCalls = 0;
};

// Reads until the page (or the job) ends. A failing call ends the page with its code.
PageTimes ReadPage(InProcessScanner& scanner, std::vector<BYTE>& buffer);

// "Read answers 0x800A" and the like.
std::string ReadFailure(DWORD code);

// Starts the scanner with the choice and reads the job's first page (which also measures the
// background and starts the job) off the clock. False after SkipWithError.
bool StartJob(benchmark::State& state, InProcessScanner& scanner, const ScanChoice& choice,
              std::vector<BYTE>& buffer);

// The benchmark loop of a manual-time benchmark: one page per iteration, timed by its Read
// calls alone; each page read goes to onPage. A failing Read ends the run with SkipWithError.
void ForEachPage(benchmark::State& state, InProcessScanner& scanner, std::vector<BYTE>& buffer,
                 const std::function<void(const PageTimes&)>& onPage);

// A benchmark program's main: the arguments, the registration, the runs (through reporter when
// given) and the end.
int RunBenchmarks(int argc, char** argv, void (*registerBenchmarks)(),
                  benchmark::BenchmarkReporter* reporter = nullptr);

}  // namespace lmn45::bench
