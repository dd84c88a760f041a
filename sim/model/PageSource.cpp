/*
 * Computes the bytes of a test page for the window: StartPage sets the position, Read moves it
 * through one or two sides, and PageDone tells when nothing is left.
 */
#include "sim/model/PageSource.h"

#include <algorithm>

namespace lmn45::sim {

void GeneratedPageSource::StartPage(const PageWindow& window) {
  m_window = window;
  // Read divides by the width, so a zero must not stay; zero lines would make an empty side.
  if (m_window.bytesPerLine == 0) m_window.bytesPerLine = 64;
  if (m_window.lines == 0) m_window.lines = 16;
  m_side = 0;
  m_offset = 0;
  m_done = false;
}

BYTE GeneratedPageSource::ByteAt(DWORD side, DWORD line, DWORD column) {
  if (column == 0) return BYTE(side);
  if (column == 1) return BYTE(line >> 8);
  if (column == 2) return BYTE(line);
  return BYTE(line + column);
}

size_t GeneratedPageSource::Read(BYTE* out, size_t max, bool& sideEnded) {
  sideEnded = false;
  if (m_done) return 0;
  const size_t sideBytes = size_t(m_window.bytesPerLine) * SideLines();
  // A read stops at the side's end, so one block never mixes sides: 1024 bytes asked for 1000 at a
  // time come as 1000, then 24 with sideEnded.
  const size_t count = std::min(max, sideBytes - m_offset);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = m_offset + i;
    out[i] = ByteAt(m_side, DWORD(at / m_window.bytesPerLine), DWORD(at % m_window.bytesPerLine));
  }
  m_offset += count;
  if (m_offset == sideBytes) {
    sideEnded = true;
    m_offset = 0;
    if (m_window.duplex && m_side == 0) {
      m_side = 1;
    } else {
      m_done = true;
    }
  }
  return count;
}

DWORD GeneratedPageSource::SideLines() const {
  // A duplex window counts the lines of both sides.
  if (!m_window.duplex) return m_window.lines;
  return std::max<DWORD>(1, m_window.lines / 2);
}

bool GeneratedPageSource::PageDone() const { return m_done; }

}  // namespace lmn45::sim
