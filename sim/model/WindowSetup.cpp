/*
 * Fills a ScanSetup from the raw bytes of the host's commands. The two window functions set the
 * same fields (line geometry, colour kind, sides, JPEG choice), so the later window replaces the
 * earlier one. The tables and the duplex transfer mode go into fields of their own, so they may be
 * applied before or after a window.
 */
#include "sim/model/WindowSetup.h"

#include <algorithm>

#include "sim/model/BigEndian.h"

namespace lmn45::sim {

namespace {

constexpr size_t kDescriptorBytes = 61;  // up to and including the high line-count byte
constexpr size_t kNewBlockBytes = 47;    // up to and including the compression argument

}  // namespace

bool ApplyWindowDescriptor(const BYTE* desc, size_t size, ScanSetup& setup) {
  if (desc == nullptr || size < kDescriptorBytes) return false;
  const BYTE imageComp = desc[25];
  setup.colour = imageComp > 2 ? ScanColour::Colour : (imageComp == 2 ? ScanColour::Grey : ScanColour::LineArt);
  // A 24-bit count whose high byte lies apart from the low two: desc[59] = 1 with 00 10 at 45
  // gives 65552 bytes.
  setup.bytesPerLine = DWORD(desc[59]) * 65536 + Get16(&desc[45]);
  // Line art packs eight pixels into a byte, so 319 bytes count as 2552 pixels, whatever width was
  // asked for.
  setup.pixelsPerLine = setup.colour == ScanColour::Colour
                            ? setup.bytesPerLine / 3
                            : (setup.colour == ScanColour::Grey ? setup.bytesPerLine : setup.bytesPerLine * 8);
  const DWORD lines = DWORD(desc[60]) * 65536 + Get16(&desc[47]);
  setup.duplex = (desc[57] & 0x10) != 0;
  setup.backOnly = (desc[57] & 0x08) != 0;
  // A duplex window counts the lines of both sides.
  setup.linesPerSide = setup.duplex ? lines / 2 : lines;
  setup.jpeg = desc[32] != 0;
  setup.samplingType = setup.colour == ScanColour::Colour ? desc[33] : 4;
  return true;
}

bool ApplyNewWindowBlock(const BYTE* block, size_t size, ScanSetup& setup) {
  if (block == nullptr || size < kNewBlockBytes) return false;
  const DWORD kind = Get32(&block[39]);
  setup.colour = kind == 128 ? ScanColour::Colour : (kind == 16 ? ScanColour::Grey : ScanColour::LineArt);
  setup.pixelsPerLine = Get32(&block[27]);
  setup.bytesPerLine = Get32(&block[35]);
  const DWORD lines = Get32(&block[31]);
  const DWORD side = Get16(&block[43]);
  setup.duplex = side == 4;
  setup.backOnly = side == 5;
  // As in the classic descriptor, 6600 lines in duplex mean 3300 a side.
  setup.linesPerSide = setup.duplex ? lines / 2 : lines;
  setup.jpeg = block[45] != 0;
  setup.samplingType = setup.colour == ScanColour::Colour ? block[46] : 4;
  return true;
}

bool ApplyQuantizationTables(const std::vector<BYTE>& sent, ScanSetup& setup) {
  const BYTE* tables = nullptr;
  // Size and prefix must match exactly; otherwise the earlier tables stay.
  if (sent.size() == 128) {
    tables = sent.data();
  } else if (sent.size() == 132 && sent[0] == 0 && sent[1] == 0 && sent[2] == 0x64 && sent[3] == 0x84) {
    tables = sent.data() + 4;
  } else {
    return false;
  }
  std::copy(tables, tables + 128, setup.tables.begin());
  return true;
}

void ApplyDuplexTransferMode(BYTE mode, WORD linesPerChunk, ScanSetup& setup) {
  // Each known mode sets the restart interval, so that leaving mode 6 clears it.
  switch (mode) {
    case 0:
    case 7:
      setup.order = SideOrder::AlternateBlocks;
      setup.restartInterval = 0;
      break;
    case 3:
      setup.order = SideOrder::ChunkInterleave;
      // A chunk has at least one line, even when the mode reports zero.
      setup.chunkLines = linesPerChunk == 0 ? 1 : linesPerChunk;
      setup.restartInterval = 0;
      break;
    case 5:
      setup.order = SideOrder::WholeSides;
      setup.restartInterval = 0;
      break;
    case 6:
      setup.order = SideOrder::AlternateIntervals;
      setup.restartInterval = kRestartIntervalMcus;
      break;
    default:
      break;
  }
}

}  // namespace lmn45::sim
