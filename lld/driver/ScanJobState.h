// The state of the current scan job that the block reads keep between calls: the side being
// read, per-side progress, the pages fed, the deferred error, the background fill and the duplex
// transfer mode that scan preparation read from the scanner. Values kept per side have one
// entry for the front (0) and one for the back (1).
#pragma once

#include <vector>

#include "platform/base/WinTypes.h"

struct ScanJobState {
  // The window's bytes per line, taken at each new page; the scanner's cropped width replaces
  // it for the side being read. Each side keeps its own width, so that two sides cropped to
  // different widths are framed each by its own.
  DWORD m_ulBytesPerLine = 0;
  DWORD m_ulSideBytesPerLine[2] = {0, 0};
  bool m_bBackSide = false;
  // Bytes of a side's next line that arrived with a block of whole lines (a cropped side's
  // first read, before its width was known, or a transfer that ended inside a line); they
  // start the side's next block.
  std::vector<BYTE> m_Carry[2];
  DWORD m_ulSideBytes[2] = {0, 0};
  DWORD m_ulSideLines[2] = {0, 0};
  DWORD m_ulSideBlocks[2] = {0, 0};
  BYTE m_byRestartCount[2] = {0, 0};
  DWORD m_ulSideRows[2] = {0, 0};
  DWORD m_ulSideAddLines[2] = {0, 0};
  // The JFIF header of the side was delivered on this page.
  bool m_bHeaderSent[2] = {false, false};
  // Size requested for the last block of each side.
  DWORD m_ulLastBlockSize[2] = {0, 0};
  // The end of that side of the current page was reported.
  bool m_bSideEnded[2] = {false, false};

  DWORD m_ulPagesFed = 0;
  bool m_bMediaFlag = false;
  // m_bMediaFlag as it was when the page being delivered started.
  bool m_bPageMediaFlag = false;
  DWORD m_ulMediaFlagPages = 0;
  // The media status of the last page's preparation.
  BYTE m_byMediaStatus = 0;

  bool m_bDeferredError = false;
  DWORD m_dwDeferredError = 0;

  bool m_bFilling = false;
  DWORD m_dwBoundaryAfterFill = 0;
  DWORD m_ulFillSide = 0;
  // The kept boundary ends the page: the page counters count it once the fill is complete.
  bool m_bFillEndsPage = false;

  // Duplex transfer mode.
  bool m_bChunkInterleave = false;
  DWORD m_ulChunkLines = 1;
  bool m_bSidesAlternate = false;
  bool m_bRestartMarkers = false;

  // The code 77 test of a buffer smaller than the side's last block.
  bool m_bCheckLastBlock = false;

  // RESERVE UNIT 0 was sent for the page and its RELEASE UNIT 0 is still due.
  bool m_bReleasePending = false;

  // Clears what a new job starts without (the duplex transfer mode, the pages fed, the media
  // flag and the code 77 test stay).
  void ResetJob() {
    m_bFilling = false;
    m_bFillEndsPage = false;
    m_dwBoundaryAfterFill = 0;
    m_ulMediaFlagPages = 0;
    m_bDeferredError = false;
    m_dwDeferredError = 0;
    for (int side = 0; side < 2; ++side) {
      m_bSideEnded[side] = false;
      m_ulLastBlockSize[side] = 0;
    }
    ResetPage();
  }

  // Clears the per-side progress of a page.
  void ResetPage() {
    for (int side = 0; side < 2; ++side) {
      m_ulSideBytes[side] = 0;
      m_ulSideLines[side] = 0;
      m_ulSideBlocks[side] = 0;
      m_byRestartCount[side] = 0;
      m_ulSideRows[side] = 0;
      m_ulSideAddLines[side] = 0;
      m_bHeaderSent[side] = false;
      m_Carry[side].clear();
    }
  }
};
