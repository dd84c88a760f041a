// The simulator's page source with a clock on it: it forwards every call to the model's page
// source and adds up the time spent there (making the test pattern, encoding it as JPEG), so
// that a benchmark can tell the simulator's image work from the driver's.
#pragma once

#include <memory>

#include "sim/scan/ModelPageSource.h"

namespace lmn45::bench {

class TimedPageSource : public sim::IScanPageSource {
 public:
  TimedPageSource(std::unique_ptr<sim::ModelPageSource> source, double* nanos)
      : m_source(std::move(source)), m_nanos(nanos) {}

  void Configure(const sim::ScanSetup& setup) override;
  size_t ReadBlock(BYTE* out, size_t max, sim::BlockEnd& end) override;
  bool PaperPresent() const override { return m_source->PaperPresent(); }
  DWORD BytesPerLineOf(DWORD side) const override { return m_source->BytesPerLineOf(side); }
  void StartPage(const sim::PageWindow& window) override;
  size_t Read(BYTE* out, size_t max, bool& sideEnded) override;
  bool PageDone() const override { return m_source->PageDone(); }

 private:
  std::unique_ptr<sim::ModelPageSource> m_source;
  double* m_nanos;
};

}  // namespace lmn45::bench
