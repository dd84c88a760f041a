// The page source to plug into the simulated scanner (ScannerModel::SetPageSource): the model
// configures it from what the host sent (SET WINDOW in either framing, the JPEG tables) and the
// duplex transfer mode it reports; it feeds test sheets, and answers a one-line window
// (the background measurement) with background lines without feeding a sheet. The model's media
// status follows the feeder: paper present while sheets are left.
#pragma once

#include "sim/model/ScannerModel.h"
#include "sim/scan/FeederConditions.h"
#include "sim/scan/PatternPageSource.h"

namespace lmn45::sim {

class ModelPageSource : public IScanPageSource {
 public:
  // The background level of the scanner's empty transport.
  static constexpr BYTE kBackgroundLevel = 0xE0;

  ModelPageSource(ScannerModel& model, DWORD sheets);

  PatternPageSource& Pages() { return m_pages; }
  // The jams, multifeeds, open covers, warm-ups and pulled cables a test chooses.
  FeederConditions& Conditions() { return m_conditions; }

  // Sheets left in the feeder.
  void SetSheets(DWORD sheets);

  // IScanPageSource
  void Configure(const ScanSetup& setup) override;
  size_t ReadBlock(BYTE* out, size_t max, BlockEnd& end) override;
  bool PaperPresent() const override { return m_pages.PaperPresent(); }
  DWORD BytesPerLineOf(DWORD side) const override;
  // IPageSource
  void StartPage(const PageWindow& window) override;
  size_t Read(BYTE* out, size_t max, bool& sideEnded) override;
  bool PageDone() const override;

 private:
  void UpdateMediaStatus();

  ScannerModel& m_model;
  PatternPageSource m_pages;
  FeederConditions m_conditions{m_model, m_pages};
  ScanSetup m_setup;  // of the window set last
  bool m_setupPending = false;
  // Background measurement: bytes left of each side's background line.
  bool m_background = false;
  size_t m_backgroundLeft[2] = {0, 0};
  DWORD m_backgroundSide = 0;
};

}  // namespace lmn45::sim
