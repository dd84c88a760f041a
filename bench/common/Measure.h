// What the benchmarks measure against: copying the same bytes in blocks of the same sizes
// (measured in the same run), the time a USB 2.0 transfer of them takes, and a straight-line
// fit of time against bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace lmn45::bench {

// What users wait for at the wire: a USB 2.0 bulk transfer moves about 40 MB per second.
constexpr double kUsb2BytesPerSecond = 40e6;

// Nanoseconds per byte of copying `totalBytes` from a buffer of that size into one buffer of
// `blockBytes`, block after block (the caller's buffer of a Read), over at least `minSeconds`.
double MemcpyNanosPerByte(size_t totalBytes, size_t blockBytes, double minSeconds = 0.2);

// Nanoseconds per byte of the wire.
inline double Usb2NanosPerByte() { return 1e9 / kUsb2BytesPerSecond; }

// time = a + b x bytes by least squares.
struct LineFit {
  double a = 0;  // the fixed part
  double b = 0;  // per byte
  bool ok = false;
};
LineFit FitLine(const std::vector<double>& x, const std::vector<double>& y);

class Stopwatch {
 public:
  Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
  double Nanos() const {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - m_start).count();
  }

 private:
  std::chrono::steady_clock::time_point m_start;
};

}  // namespace lmn45::bench
