// The simulator's scanning page source: a feeder of a chosen number of sheets that delivers the
// test sheet (raw, or as the JPEG engine's entropy-coded data) for each side of each page, in
// the side order of the duplex transfer mode, and can end sides early.
#pragma once

#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "sim/scan/JpegEntropy.h"
#include "sim/scan/TestPattern.h"
#include "sim/model/ScanSetup.h"

namespace lmn45::sim {

class PatternPageSource : public IScanPageSource {
 public:
  // sheets: pages in the feeder.
  explicit PatternPageSource(DWORD sheets = 1);

  // The sheets left; a started page takes one with its first read.
  void SetSheets(DWORD sheets) { m_sheets = sheets; }
  // The scanner ends each side after this many lines (0: the lines of the window). Raw only.
  void SetDeliveredLines(DWORD lines) { m_deliveredLines = lines; }
  // The scanner crops a side to this many bytes per line (0: the window's). The sides of a
  // duplex page may differ.
  void SetCroppedBytesPerLine(DWORD side, DWORD bytesPerLine) { m_croppedBytesPerLine[side & 1] = bytesPerLine; }
  // The bytes per line of a side as the scanner delivers it (what it reports after cropping).
  DWORD BytesPerLineOf(DWORD side) const override;
  // Sides the scanner reports blank at their end: sheet number (0 for the next sheet fed) and
  // side (0 front, 1 back).
  void SetBlankSide(DWORD sheet, DWORD side) { m_blankSides.insert({m_sheetsFed + sheet, side}); }
  // One side of one sheet (0 the next sheet fed) ends after this many lines. Raw only; with
  // chunk interleave the front's count ends both sides.
  void SetSideLines(DWORD sheet, DWORD side, DWORD lines) { m_sideLines[{m_sheetsFed + sheet, side}] = lines; }
  // A read that reaches line `lines` of the side of the sheet (0 the next sheet fed) stops
  // there with BlockEnd::stopped (JPEG: the same share of the side's data).
  void SetStop(DWORD sheet, DWORD side, DWORD lines) { m_stops[{m_sheetsFed + sheet, side}] = lines; }
  // The page being read is given up: its sheet has left the feeder, nothing more is delivered.
  void AbortPage();
  // Sheets fed so far; the page being read is that of sheet SheetsFed() - 1.
  DWORD SheetsFed() const { return m_sheetsFed; }

  // IScanPageSource
  void Configure(const ScanSetup& setup) override;
  size_t ReadBlock(BYTE* out, size_t max, BlockEnd& end) override;
  bool PaperPresent() const override;

  // IPageSource: without a setup the window gives a raw grey page of its size.
  void StartPage(const PageWindow& window) override;
  size_t Read(BYTE* out, size_t max, bool& sideEnded) override;
  bool PageDone() const override;

  // The entropy-coded intervals of a side of the page being read (JPEG).
  const std::vector<std::vector<BYTE>>& JpegIntervals(DWORD side) const { return m_jpeg[side].intervals; }
  const ScanSetup& Setup() const { return m_setup; }

 private:
  struct SideState {
    size_t offset = 0;    // bytes delivered (raw) or within the current interval (JPEG)
    size_t interval = 0;  // JPEG: the current interval
    bool ended = false;
  };

  void FeedSheet();
  DWORD SideLines(DWORD side) const;
  size_t SidePosition(DWORD side) const;
  size_t StopPosition(DWORD side) const;
  size_t SideBytes(DWORD side) const;
  DWORD PixelsOf(DWORD bytesPerLine) const;
  size_t ReadRaw(DWORD side, BYTE* out, size_t max, BlockEnd& end);
  size_t ReadJpeg(DWORD side, BYTE* out, size_t max, BlockEnd& end);
  size_t ReadInterleaved(BYTE* out, size_t max, BlockEnd& end);
  DWORD SideOfNextRead() const;
  // The raw line of the sheet being read, made once for the reads that share it.
  const BYTE* LineOf(DWORD side, DWORD line, DWORD bytesPerLine);
  void AfterRead(const BlockEnd& end);

  ScanSetup m_setup;
  bool m_configured = false;
  DWORD m_sheets;
  DWORD m_deliveredLines = 0;
  DWORD m_croppedBytesPerLine[2] = {0, 0};
  DWORD m_sheetsFed = 0;
  std::set<std::pair<DWORD, DWORD>> m_blankSides;
  std::map<std::pair<DWORD, DWORD>, DWORD> m_sideLines;
  std::map<std::pair<DWORD, DWORD>, DWORD> m_stops;
  bool m_pageArmed = false;  // a page was started; its sheet is fed by the first read
  bool m_pageOpen = false;
  DWORD m_current = 0;  // the side the next read belongs to
  std::array<SideState, 2> m_sides{};
  std::array<JpegEntropy, 2> m_jpeg{};
  size_t m_streamOffset = 0;  // chunk interleave: bytes delivered of the page's one stream
  std::vector<BYTE> m_line;  // the line LineOf made last
  SheetFace m_lineFace;
  DWORD m_lineNumber = 0;
  bool m_lineValid = false;
};

}  // namespace lmn45::sim
