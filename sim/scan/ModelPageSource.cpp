#include "sim/scan/ModelPageSource.h"

#include <algorithm>
#include <cstring>

#include "sim/scan/WindowSetup.h"

namespace lmn45::sim {

namespace {

constexpr BYTE kSetWindowClassic = 0x24;
constexpr BYTE kSetWindowNew = 0xE4;
constexpr BYTE kSendClassic = 0x2A;
constexpr BYTE kSendNew = 0xAA;
constexpr int kJpegTables = 0x8B;
constexpr size_t kClassicWindowHeader = 8;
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

void ModelPageSource::SetDuplexTransferMode(BYTE mode, WORD linesPerChunk) {
  m_duplexMode = mode;
  m_chunkLines = linesPerChunk;
}

void ModelPageSource::StartPage(const PageWindow& window) {
  ScanSetup setup = m_pages.Setup();
  bool known = false;
  if (auto block = m_model.LastSent(kSetWindowNew, kAnyDataType)) {
    known = ApplyNewWindowBlock(block->data(), block->size(), setup);
  } else if (auto list = m_model.LastSent(kSetWindowClassic, kAnyDataType); list && list->size() > kClassicWindowHeader) {
    known = ApplyWindowDescriptor(list->data() + kClassicWindowHeader, list->size() - kClassicWindowHeader, setup);
  }
  if (!known) {
    setup.bytesPerLine = setup.pixelsPerLine = window.bytesPerLine;
    setup.duplex = window.duplex;
    setup.linesPerSide = window.duplex ? window.lines / 2 : window.lines;
  }
  if (auto tables = m_model.LastSent(kSendNew, kJpegTables)) {
    ApplyQuantizationTables(*tables, setup);
  } else if (auto classic = m_model.LastSent(kSendClassic, kJpegTables)) {
    ApplyQuantizationTables(*classic, setup);
  }
  if (setup.duplex) ApplyDuplexTransferMode(m_duplexMode, m_chunkLines, setup);
  // A window of one line measures the background: one line per side, no sheet.
  m_background = window.lines == 1;
  if (m_background) {
    m_backgroundSide = !setup.duplex && setup.backOnly ? 1 : 0;
    m_backgroundLeft[m_backgroundSide] = setup.bytesPerLine;
    m_backgroundLeft[1 - m_backgroundSide] = setup.duplex ? setup.bytesPerLine : 0;
    return;
  }
  m_pages.Configure(setup);
  m_pages.StartPage(window);
}

size_t ModelPageSource::ReadBlock(BYTE* out, size_t max, BlockEnd& end) {
  if (!m_background) {
    const size_t count = m_pages.ReadBlock(out, max, end);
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
