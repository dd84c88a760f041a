// The four standard Huffman tables (DC and AC, luminance and chrominance) as DHT segments.
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::lld::jpeg {

// Segment length fields: length, class, 16 counts and the values (12 DC, 162 AC).
constexpr DWORD kDcSegmentLength = 31;
constexpr DWORD kAcSegmentLength = 181;
// The bytes of the DC and AC segments of one table class, markers included.
constexpr DWORD kHuffmanSegmentsBytes = 2 + kDcSegmentLength + 2 + kAcSegmentLength;

// Writes the DC and AC segments of the luminance (chrominance false) or chrominance tables;
// returns the bytes written.
DWORD WriteHuffmanSegments(BYTE* output, bool chrominance);

}  // namespace lmn45::lld::jpeg
