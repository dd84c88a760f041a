// The page source to plug into the simulated scanner (ScannerModel::SetPageSource): it takes the
// scan setup from what the host last sent the model (SET WINDOW in either framing, the JPEG
// tables) and the duplex transfer mode, feeds test-pattern sheets, and answers a one-line window
// (the background measurement) with background lines without feeding a sheet. The model's media
// status follows the feeder: paper present while sheets are left.
#pragma once

#include "sim/model/ScannerModel.h"
#include "sim/scan/PatternPageSource.h"

namespace lmn45::sim {

class ModelPageSource : public IScanPageSource {
 public:
  // The background level of the scanner's empty transport.
  static constexpr BYTE kBackgroundLevel = 0xE0;

  ModelPageSource(ScannerModel& model, DWORD sheets);

  // The mode the model reports (ScannerModel::SetDuplexTransferMode takes the same values).
  void SetDuplexTransferMode(BYTE mode, WORD linesPerChunk);
  PatternPageSource& Pages() { return m_pages; }

  // Sheets left in the feeder.
  void SetSheets(DWORD sheets);

  // IScanPageSource
  void Configure(const ScanSetup& setup) override { m_pages.Configure(setup); }
  size_t ReadBlock(BYTE* out, size_t max, BlockEnd& end) override;
  bool PaperPresent() const override { return m_pages.PaperPresent(); }
  // IPageSource
  void StartPage(const PageWindow& window) override;
  size_t Read(BYTE* out, size_t max, bool& sideEnded) override;
  bool PageDone() const override;

 private:
  void UpdateMediaStatus();

  ScannerModel& m_model;
  PatternPageSource m_pages;
  BYTE m_duplexMode = 0;
  WORD m_chunkLines = 1;
  // Background measurement: bytes left of each side's background line.
  bool m_background = false;
  size_t m_backgroundLeft[2] = {0, 0};
  DWORD m_backgroundSide = 0;
};

}  // namespace lmn45::sim
