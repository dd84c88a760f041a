/*
 * Builds the marker segments around a side's entropy-coded data. WriteJfifHeader passes one output
 * pointer through the Put helpers, which return the position behind what they wrote, while
 * GetJfifHeaderLength adds up the same segments from constants. The two must change together,
 * since the writer takes no buffer size and callers allocate by the computed length.
 * AppendSideMarker later closes the blocks of the side, with the restart count held by the caller.
 */
#include "lld/driver/jpeg/JfifHeader.h"

#include <algorithm>
#include <initializer_list>

#include "lld/driver/jpeg/HuffmanTables.h"
#include "lld/driver/jpeg/JpegTables.h"

namespace lmn45::lld::jpeg {

namespace {

constexpr DWORD kStartLength = 20;  // SOI and APP0
// Marker, length field and table number take 5 bytes, so a segment is 69 bytes.
constexpr DWORD kQuantizationSegmentLength = 5 + kQuantizationTableSize;
constexpr DWORD kRestartIntervalLength = 6;
constexpr DWORD kColourFrameLength = 19;
constexpr DWORD kGreyFrameLength = 13;
constexpr DWORD kColourScanLength = 14;
constexpr DWORD kGreyScanLength = 10;

bool IsColourSampling(BYTE samplingType) { return samplingType >= kSampling411 && samplingType <= kSampling444; }

BYTE* Put16(BYTE* out, DWORD value) {
  out[0] = BYTE(value >> 8);
  out[1] = BYTE(value);
  return out + 2;
}

BYTE* PutBytes(BYTE* out, std::initializer_list<BYTE> bytes) {
  for (BYTE b : bytes) *out++ = b;
  return out;
}

BYTE* PutQuantizationSegment(BYTE* out, BYTE tableNumber, const BYTE* table) {
  out = PutBytes(out, {0xFF, 0xDB, 0x00, 0x43, tableNumber});
  // The tables are in natural order but DQT carries zig-zag order: the third value written is
  // table[8], the start of the second row.
  for (DWORD i = 0; i < kQuantizationTableSize; ++i) *out++ = table[kZigZag[i]];
  return out;
}

BYTE* PutFrame(BYTE* out, BYTE samplingType, DWORD pixelsPerLine, DWORD lines) {
  // Put16 keeps the low 16 bits, so without the cap 70000 lines would be written as 4464.
  const DWORD height = std::min(lines, kMaxJfifLines);
  const DWORD width = std::min(pixelsPerLine, kMaxJfifLines);
  const bool colour = IsColourSampling(samplingType);
  out = PutBytes(out, {0xFF, 0xC0, 0x00, BYTE(colour ? 0x11 : 0x0B), 0x08});
  out = Put16(out, height);
  out = Put16(out, width);
  if (!colour) return PutBytes(out, {0x01, 0x01, 0x11, 0x00});
  // The high nibble is the horizontal and the low nibble the vertical sampling factor; 0x21 halves
  // the chrominance horizontally.
  const BYTE lumaSampling = samplingType == kSampling411 ? 0x22 : (samplingType == kSampling422 ? 0x21 : 0x11);
  return PutBytes(out, {0x03, 0x01, lumaSampling, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
}

BYTE* PutScan(BYTE* out, BYTE samplingType) {
  if (IsColourSampling(samplingType)) {
    return PutBytes(out, {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
  }
  return PutBytes(out, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
}

}  // namespace

bool WriteJfifHeader(BYTE* output, BYTE samplingType, DWORD bitsPerPixel, DWORD pixelsPerLine, DWORD lines,
                     WORD xResolution, WORD yResolution, const BYTE* luminanceTable,
                     const BYTE* chrominanceTable, bool restartMarkers) {
  // The depth decides the number of tables, the sampling type the frame and scan. A 24-bit window
  // with type 4 therefore gets both table sets with a one-component frame.
  const bool colourTables = bitsPerPixel == 24;
  if (output == nullptr || luminanceTable == nullptr || (colourTables && chrominanceTable == nullptr)) return false;
  BYTE* out = PutBytes(output, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x00, 0x01});
  out = Put16(out, xResolution);
  out = Put16(out, yResolution);
  out = PutBytes(out, {0x00, 0x00});
  out = PutQuantizationSegment(out, 0x00, luminanceTable);
  if (colourTables) out = PutQuantizationSegment(out, 0x01, chrominanceTable);
  // Announces a restart interval of 65535 MCUs, the largest the 16-bit field holds.
  if (restartMarkers) out = PutBytes(out, {0xFF, 0xDD, 0x00, 0x04, 0xFF, 0xFF});
  out = PutFrame(out, samplingType, pixelsPerLine, lines);
  out += WriteHuffmanSegments(out, false);
  if (colourTables) out += WriteHuffmanSegments(out, true);
  PutScan(out, samplingType);
  return true;
}

bool GetJfifHeaderLength(BYTE samplingType, DWORD bitsPerPixel, DWORD* length, bool restartMarkers) {
  const bool colourTables = bitsPerPixel == 24;
  const bool colourFrame = IsColourSampling(samplingType);
  DWORD total = kStartLength + kQuantizationSegmentLength + kHuffmanSegmentsBytes;
  if (colourTables) total += kQuantizationSegmentLength + kHuffmanSegmentsBytes;
  if (restartMarkers) total += kRestartIntervalLength;
  total += colourFrame ? kColourFrameLength + kColourScanLength : kGreyFrameLength + kGreyScanLength;
  if (length != nullptr) *length = total;
  return true;
}

void WriteRestartMarker(DWORD n, BYTE* output) {
  output[0] = 0xFF;
  output[1] = BYTE(0xD0 + (n % 8));
}

void WriteEndOfImage(BYTE* output) {
  output[0] = 0xFF;
  output[1] = 0xD9;
}

bool AppendSideMarker(BYTE* block, DWORD capacity, DWORD& bytes, bool endsInterval, bool endsSide,
                      BYTE& restartCount) {
  if (!endsSide && !endsInterval) return true;
  // bytes is compared with capacity first, so that the unsigned subtraction can't wrap.
  if (block == nullptr || bytes > capacity || capacity - bytes < kRestartMarkerLength) return false;
  // The end of the side wins when both flags are set, and the restart count then stays as it is.
  if (endsSide) {
    WriteEndOfImage(block + bytes);
  } else {
    // The count may wrap from 255 to 0 without breaking the D0 to D7 cycle, since 256 is a
    // multiple of 8.
    WriteRestartMarker(restartCount++, block + bytes);
  }
  bytes += kRestartMarkerLength;
  return true;
}

}  // namespace lmn45::lld::jpeg
