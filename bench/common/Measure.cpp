/*
 * Measures what a plain memory copy costs per byte and fits a straight line to samples by least
 * squares. The two functions share no state.
 */
#include "bench/common/Measure.h"

#include <algorithm>
#include <cstring>

#include <benchmark/benchmark.h>

namespace lmn45::bench {

double MemcpyNanosPerByte(size_t totalBytes, size_t blockBytes, double minSeconds) {
  if (totalBytes == 0 || blockBytes == 0) return 0;
  std::vector<unsigned char> source(totalBytes);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 7 + (i >> 12));
  std::vector<unsigned char> block(blockBytes);
  double nanos = 0;
  double bytes = 0;
  // One pass first, so that neither buffer is faulted in on the clock.
  for (int pass = 0; nanos < minSeconds * 1e9; ++pass) {
    Stopwatch watch;
    // The last block may be short: 10 bytes in blocks of 4 are copied as 4, 4 and 2.
    for (size_t offset = 0; offset < totalBytes; offset += blockBytes) {
      const size_t n = std::min(blockBytes, totalBytes - offset);
      std::memcpy(block.data(), source.data() + offset, n);
      benchmark::DoNotOptimize(block.data());
      benchmark::ClobberMemory();
    }
    // The first pass adds nothing to nanos, so any positive minSeconds leads to at least one
    // counted pass and a nonzero divisor.
    if (pass == 0) continue;
    nanos += watch.Nanos();
    bytes += static_cast<double>(totalBytes);
  }
  return nanos / bytes;
}

LineFit FitLine(const std::vector<double>& x, const std::vector<double>& y) {
  LineFit fit;
  const size_t n = std::min(x.size(), y.size());
  if (n < 2) return fit;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  // Zero when all x are equal, where no slope exists and ok stays false. For (1,3) and (2,5) d is
  // 10 - 9 = 1, b is 26 - 24 = 2 and a is (8 - 6) / 2 = 1.
  const double d = static_cast<double>(n) * sxx - sx * sx;
  if (d == 0) return fit;
  fit.b = (static_cast<double>(n) * sxy - sx * sy) / d;
  fit.a = (sy - fit.b * sx) / static_cast<double>(n);
  fit.ok = true;
  return fit;
}

}  // namespace lmn45::bench
