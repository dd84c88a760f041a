/*
 * Runs each call that sets up or produces image data under its own stopwatch and adds the
 * nanoseconds to the caller's total, which must outlive these calls.
 */
#include "bench/common/TimedPageSource.h"

#include "bench/common/Measure.h"

namespace lmn45::bench {

void TimedPageSource::Configure(const sim::ScanSetup& setup) {
  Stopwatch watch;
  m_source->Configure(setup);
  *m_nanos += watch.Nanos();
}

size_t TimedPageSource::ReadBlock(BYTE* out, size_t max, sim::BlockEnd& end) {
  Stopwatch watch;
  // The count waits in a local so the elapsed time can be added before returning.
  const size_t count = m_source->ReadBlock(out, max, end);
  *m_nanos += watch.Nanos();
  return count;
}

void TimedPageSource::StartPage(const sim::PageWindow& window) {
  Stopwatch watch;
  m_source->StartPage(window);
  *m_nanos += watch.Nanos();
}

size_t TimedPageSource::Read(BYTE* out, size_t max, bool& sideEnded) {
  Stopwatch watch;
  const size_t count = m_source->Read(out, max, sideEnded);
  *m_nanos += watch.Nanos();
  return count;
}

}  // namespace lmn45::bench
