/*
 * Answers the model's reads either from the sheets of the pattern source or, for a one-line
 * window, from constant background bytes. Configure only stores the setup; StartPage picks the
 * branch, and ReadBlock follows it until the background bytes of both sides are used up. After a
 * sheet read the feeder count, the conditions and the media status are brought up to date.
 */
#include "sim/scan/ModelPageSource.h"

#include <algorithm>
#include <cstring>

namespace lmn45::sim {

namespace {

constexpr BYTE kPaperPresent = 0x01;

}  // namespace

ModelPageSource::ModelPageSource(ScannerModel& model, DWORD sheets) : m_model(model), m_pages(sheets) {
  UpdateMediaStatus();
}

void ModelPageSource::SetSheets(DWORD sheets) {
  m_pages.SetSheets(sheets);
  UpdateMediaStatus();
}

void ModelPageSource::UpdateMediaStatus() { m_model.SetMediaStatus(m_pages.PaperPresent() ? kPaperPresent : 0x00); }

void ModelPageSource::Configure(const ScanSetup& setup) {
  // Kept until the pages need it: a one-line background window leaves the sheets' setup alone.
  m_setup = setup;
  m_setupPending = true;
}

DWORD ModelPageSource::BytesPerLineOf(DWORD side) const {
  return m_background ? m_setup.bytesPerLine : m_pages.BytesPerLineOf(side);
}

void ModelPageSource::StartPage(const PageWindow& window) {
  // A window of one line measures the background: one line per side, no sheet.
  m_background = window.lines == 1;
  if (m_background) {
    m_backgroundSide = !m_setup.duplex && m_setup.backOnly ? 1 : 0;
    m_backgroundLeft[m_backgroundSide] = m_setup.bytesPerLine;
    // Simplex leaves the other side at 0; duplex with 100 bytes per line owes 100 on each side.
    m_backgroundLeft[1 - m_backgroundSide] = m_setup.duplex ? m_setup.bytesPerLine : 0;
    return;
  }
  m_pages.Configure(m_setup);
  m_setupPending = false;
  m_pages.StartPage(window);
}

size_t ModelPageSource::ReadBlock(BYTE* out, size_t max, BlockEnd& end) {
  if (!m_background) {
    // A read can come without StartPage, and a setup still pending must reach the pages first.
    if (m_setupPending) m_pages.Configure(m_setup);
    m_setupPending = false;
    const DWORD fedBefore = m_pages.SheetsFed();
    const size_t count = m_pages.ReadBlock(out, max, end);
    // Sheets are fed inside the read, so a changed count is the sign that this block began a new
    // one.
    if (m_pages.SheetsFed() != fedBefore) {
      m_model.CountFeederEvent(m_setup.duplex ? FeederEvent::DuplexSheet : FeederEvent::SimplexSheet);
    }
    m_conditions.AfterRead(end);
    UpdateMediaStatus();
    return count;
  }
  end = BlockEnd{};
  end.side = m_backgroundSide;
  size_t& left = m_backgroundLeft[m_backgroundSide];
  const size_t count = std::min(max, left);
  std::memset(out, kBackgroundLevel, count);
  left -= count;
  if (left == 0) {
    end.sideEnded = true;
    // end.side already names the side just read, so switching here affects only the next read.
    if (m_backgroundLeft[1 - m_backgroundSide] != 0) m_backgroundSide = 1 - m_backgroundSide;
  }
  if (m_backgroundLeft[0] == 0 && m_backgroundLeft[1] == 0) m_background = false;
  return count;
}

size_t ModelPageSource::Read(BYTE* out, size_t max, bool& sideEnded) {
  BlockEnd end;
  const size_t count = ReadBlock(out, max, end);
  sideEnded = end.sideEnded;
  return count;
}

bool ModelPageSource::PageDone() const { return !m_background && m_pages.PageDone(); }

}  // namespace lmn45::sim
