/*
 * Serves test sheets as a scanner would, a block per read. StartPage only arms a page; the first
 * ReadBlock feeds its sheet, and reads then draw raw lines on demand or copy JPEG data encoded at
 * feeding. After a block, AfterRead picks the side of the next one, and the page closes once both
 * sides have ended. Stops, blank sides and line limits are looked up under m_sheetsFed - 1, so
 * those lookups fit the page only after its sheet is fed.
 */
#include "sim/scan/PatternPageSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sim/scan/TestPattern.h"

namespace lmn45::sim {

PatternPageSource::PatternPageSource(DWORD sheets) : m_sheets(sheets) {}

void PatternPageSource::Configure(const ScanSetup& setup) {
  m_setup = setup;
  // ReadInterleaved divides by the chunk size, so a zero is raised to one line.
  if (m_setup.chunkLines == 0) m_setup.chunkLines = 1;
  m_configured = true;
}

bool PatternPageSource::PaperPresent() const { return m_pageOpen || m_sheets > 0; }

bool PatternPageSource::PageDone() const { return !m_pageOpen && !m_pageArmed; }

void PatternPageSource::StartPage(const PageWindow& window) {
  if (!m_configured) {
    m_setup.bytesPerLine = window.bytesPerLine;
    m_setup.pixelsPerLine = window.bytesPerLine;
    m_setup.duplex = window.duplex;
    // A duplex window counts the lines of both sides together: 200 lines make 100 for each.
    m_setup.linesPerSide = window.duplex ? window.lines / 2 : window.lines;
  }
  // The sheet is fed with the first read, so that a window set twice feeds one sheet.
  m_pageOpen = false;
  m_pageArmed = m_sheets > 0 && m_setup.bytesPerLine != 0 && m_setup.linesPerSide != 0;
}

// m_sheetsFed rises before the pictures are made, so the first sheet is drawn as number 1 while
// its settings sit under key 0.
void PatternPageSource::FeedSheet() {
  m_pageArmed = false;
  if (m_sheets == 0) return;
  --m_sheets;
  ++m_sheetsFed;
  m_pageOpen = true;
  m_sides = {};
  m_jpeg = {};
  m_streamOffset = 0;
  m_current = !m_setup.duplex && m_setup.backOnly ? 1 : 0;
  // A simplex page has one side: the other counts as ended.
  if (!m_setup.duplex) m_sides[1 - m_current].ended = true;
  if (!m_setup.jpeg) return;
  const bool colour = m_setup.colour == ScanColour::Colour;
  for (DWORD side = 0; side < 2; ++side) {
    if (m_sides[side].ended) continue;
    JpegSideSpec spec;
    spec.pixels = m_setup.pixelsPerLine;
    spec.lines = m_setup.linesPerSide;
    spec.colour = colour;
    spec.samplingType = m_setup.samplingType;
    spec.tables = m_setup.tables.data();
    spec.restartInterval = m_setup.restartInterval;
    m_jpeg[side] =
        EncodeJpegEntropy(spec, TestPattern::Image(m_sheetsFed, side, spec.lines, spec.pixels, colour ? 3 : 1));
  }
}

// The smallest limit wins: a window of 100 lines, 80 delivered lines and 90 for this side give 80.
DWORD PatternPageSource::SideLines(DWORD side) const {
  DWORD lines = m_setup.linesPerSide;
  if (m_deliveredLines != 0) lines = std::min(lines, m_deliveredLines);
  if (auto it = m_sideLines.find({m_sheetsFed - 1, side}); it != m_sideLines.end()) lines = std::min(lines, it->second);
  return lines;
}

void PatternPageSource::AbortPage() {
  m_pageOpen = false;
  m_pageArmed = false;
}

size_t PatternPageSource::SidePosition(DWORD side) const {
  if (m_setup.duplex && !m_setup.jpeg && m_setup.order == SideOrder::ChunkInterleave) return m_streamOffset;
  const SideState& state = m_sides[side];
  if (!m_setup.jpeg) return state.offset;
  size_t position = state.offset;
  // The offset restarts with each interval, so finished intervals are added: with intervals of 100
  // and 80 bytes, 30 bytes into the second is position 130.
  for (size_t i = 0; i < state.interval && i < m_jpeg[side].intervals.size(); ++i) {
    position += m_jpeg[side].intervals[i].size();
  }
  return position;
}

// The byte of the side (of the page's one stream with chunk interleave) where its stop lies;
// SIZE_MAX when it has none.
size_t PatternPageSource::StopPosition(DWORD side) const {
  auto it = m_stops.find({m_sheetsFed - 1, side});
  if (it == m_stops.end()) return SIZE_MAX;
  const DWORD lines = it->second;
  if (m_setup.duplex && !m_setup.jpeg && m_setup.order == SideOrder::ChunkInterleave) {
    return size_t(2) * lines * m_setup.bytesPerLine;
  }
  if (!m_setup.jpeg) return size_t(lines) * BytesPerLineOf(side);
  size_t total = 0;
  for (const auto& interval : m_jpeg[side].intervals) total += interval.size();
  // The stop falls at the lines' share of the coded bytes: 25 of 100 lines in 5000 bytes gives
  // 1250. Lines beyond the side count as its end.
  return m_setup.linesPerSide == 0 ? 0 : total * std::min(lines, m_setup.linesPerSide) / m_setup.linesPerSide;
}

DWORD PatternPageSource::BytesPerLineOf(DWORD side) const {
  const DWORD cropped = m_croppedBytesPerLine[side & 1];
  return cropped != 0 ? cropped : m_setup.bytesPerLine;
}

DWORD PatternPageSource::PixelsOf(DWORD bytesPerLine) const {
  // An uncropped line keeps the setup's pixel count; a cropped one is worked out from its bytes,
  // so 100 bytes are 33 colour, 100 grey or 800 line-art pixels.
  if (bytesPerLine == m_setup.bytesPerLine) return m_setup.pixelsPerLine;
  if (m_setup.colour == ScanColour::Colour) return bytesPerLine / 3;
  return m_setup.colour == ScanColour::Grey ? bytesPerLine : bytesPerLine * 8;
}

size_t PatternPageSource::SideBytes(DWORD side) const { return size_t(SideLines(side)) * BytesPerLineOf(side); }

size_t PatternPageSource::ReadRaw(DWORD side, BYTE* out, size_t max, BlockEnd& end) {
  SideState& state = m_sides[side];
  const size_t total = SideBytes(side);
  const size_t count = std::min(max, total - state.offset);
  const DWORD bpl = BytesPerLineOf(side);
  for (size_t i = 0; i < count;) {
    const size_t at = state.offset + i;
    const DWORD column = DWORD(at % bpl);
    const size_t n = std::min(count - i, size_t(bpl - column));
    std::memcpy(out + i, LineOf(side, DWORD(at / bpl), bpl) + column, n);
    i += n;
  }
  state.offset += count;
  if (state.offset == total) {
    end.sideEnded = true;
    end.extendedInfo1 = PixelsOf(bpl);
    end.extendedInfo2 = SideLines(side);
  }
  return count;
}

size_t PatternPageSource::ReadJpeg(DWORD side, BYTE* out, size_t max, BlockEnd& end) {
  SideState& state = m_sides[side];
  const JpegEntropy& data = m_jpeg[side];
  end.extendedInfo1 = m_setup.pixelsPerLine;
  if (state.interval >= data.intervals.size()) {
    end.sideEnded = true;
    end.extendedInfo2 = m_setup.linesPerSide;
    return 0;
  }
  // One call stays within the current interval, even with room left in out, so that the interval's
  // end is reported with its own block.
  const std::vector<BYTE>& interval = data.intervals[state.interval];
  const size_t count = std::min(max, interval.size() - state.offset);
  if (count != 0) std::memcpy(out, interval.data() + state.offset, count);
  state.offset += count;
  if (state.offset == interval.size()) {
    if (state.interval + 1 == data.intervals.size()) {
      end.sideEnded = true;
      end.extendedInfo2 = m_setup.linesPerSide;
    } else {
      end.intervalEnded = true;
      end.extendedInfo2 = data.intervalLines[state.interval];
    }
    ++state.interval;
    state.offset = 0;
  }
  return count;
}

size_t PatternPageSource::ReadInterleaved(BYTE* out, size_t max, BlockEnd& end) {
  const DWORD bpl = m_setup.bytesPerLine;
  const DWORD lines = SideLines(0);
  const DWORD chunk = std::min(m_setup.chunkLines, lines);
  const size_t total = size_t(2) * lines * bpl;
  const DWORD fullChunks = lines / chunk;
  const size_t fullBytes = size_t(fullChunks) * 2 * chunk * bpl;
  const DWORD rest = lines - fullChunks * chunk;
  const size_t count = std::min(max, total - m_streamOffset);
  for (size_t i = 0; i < count;) {
    const size_t at = m_streamOffset + i;
    DWORD side;
    DWORD line;
    if (at < fullBytes) {
      const size_t chunkBytes = size_t(chunk) * bpl;
      const size_t index = at / chunkBytes;
      side = DWORD(index % 2);
      line = DWORD(index / 2) * chunk + DWORD(at % chunkBytes / bpl);
    } else {
      // Reached only with lines left over: when rest is zero, fullBytes equals total, so restBytes
      // is not zero here.
      const size_t restBytes = size_t(rest) * bpl;
      side = DWORD((at - fullBytes) / restBytes);
      line = fullChunks * chunk + DWORD((at - fullBytes) % restBytes / bpl);
    }
    const DWORD column = DWORD(at % bpl);
    const size_t n = std::min(count - i, size_t(bpl - column));
    std::memcpy(out + i, LineOf(side, line, bpl) + column, n);
    i += n;
  }
  m_streamOffset += count;
  if (m_streamOffset == total) {
    end.sideEnded = true;
    end.extendedInfo1 = m_setup.pixelsPerLine;
    end.extendedInfo2 = lines;
    m_sides[0].ended = m_sides[1].ended = true;
  }
  return count;
}

// The pointer holds until the next call, which may redraw the same buffer. The sheet is part of
// the match, so a new sheet does not get the last one's line.
const BYTE* PatternPageSource::LineOf(DWORD side, DWORD line, DWORD bytesPerLine) {
  const SheetFace face{m_sheetsFed, side, m_setup.colour};
  const bool cached = m_lineValid && m_lineFace.sheet == face.sheet && m_lineFace.side == side &&
                      m_lineFace.colour == face.colour && m_lineNumber == line && m_line.size() == bytesPerLine;
  if (!cached) {
    m_line.resize(bytesPerLine);
    TestPattern::RawLine(face, line, bytesPerLine, m_line.data());
    m_lineFace = face;
    m_lineNumber = line;
    m_lineValid = true;
  }
  return m_line.data();
}

void PatternPageSource::AfterRead(const BlockEnd& end) {
  SideState& current = m_sides[m_current];
  if (end.sideEnded) current.ended = true;
  const DWORD other = 1 - m_current;
  if (current.ended && m_sides[other].ended) {
    m_pageOpen = false;
    return;
  }
  if (m_sides[other].ended) return;
  // Without alternation a side is read to its end before the other starts.
  bool switchSide = current.ended;
  if (m_setup.order == SideOrder::AlternateBlocks) switchSide = true;
  if (m_setup.order == SideOrder::AlternateIntervals && end.intervalEnded) switchSide = true;
  if (switchSide) m_current = other;
}

size_t PatternPageSource::ReadBlock(BYTE* out, size_t max, BlockEnd& end) {
  end = BlockEnd{};
  if (m_pageArmed) FeedSheet();
  if (!m_pageOpen) return 0;
  const bool interleaved = m_setup.duplex && !m_setup.jpeg && m_setup.order == SideOrder::ChunkInterleave;
  // A stop point in reach shortens the read to end exactly there.
  const DWORD stopSide = interleaved ? 0 : m_current;
  const size_t stop = StopPosition(stopSide);
  const size_t position = SidePosition(stopSide);
  if (stop != SIZE_MAX && position + max >= stop) {
    // With 1500 bytes delivered and a stop at 2000, a read of 1000 is cut to 500.
    max = stop > position ? stop - position : 0;
    end.stopped = true;
    // Erased so that it acts once; the next read carries on from here.
    m_stops.erase({m_sheetsFed - 1, stopSide});
    end.side = stopSide;
    if (max == 0) return 0;
  }
  if (interleaved) {
    const size_t count = ReadInterleaved(out, max, end);
    if (end.sideEnded) m_pageOpen = false;
    return count;
  }
  // Noted before AfterRead, which may move m_current to the other side.
  end.side = m_current;
  const size_t count = m_setup.jpeg ? ReadJpeg(m_current, out, max, end) : ReadRaw(m_current, out, max, end);
  end.blank = end.sideEnded && m_blankSides.count({m_sheetsFed - 1, end.side}) != 0;
  AfterRead(end);
  return count;
}

// Passes on only the side's end; a stop, a blank side or the side's number does not reach the
// caller.
size_t PatternPageSource::Read(BYTE* out, size_t max, bool& sideEnded) {
  BlockEnd end;
  const size_t count = ReadBlock(out, max, end);
  sideEnded = end.sideEnded;
  return count;
}

}  // namespace lmn45::sim
