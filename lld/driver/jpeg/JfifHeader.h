// The JFIF framing of a side that the scanner's JPEG engine sends as entropy-coded data only:
// the header written ahead of the side, the restart markers and the end of image.
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::lld::jpeg {

// Sampling types of a colour window (the window's compression argument); other types are grey.
constexpr BYTE kSampling411 = 1;
constexpr BYTE kSampling422 = 2;
constexpr BYTE kSampling444 = 3;

constexpr DWORD kRestartMarkerLength = 2;
constexpr DWORD kEndOfImageLength = 2;
// The largest height the frame header can carry.
constexpr DWORD kMaxJfifLines = 65535;

// Writes the header of one side. lines is that side's own line count (capped at 65535),
// pixelsPerLine its width. Tables are natural order, 64 bytes each (the chrominance table is
// used for 24 bits per pixel only). False only for a null output or a missing table.
bool WriteJfifHeader(BYTE* output, BYTE samplingType, DWORD bitsPerPixel, DWORD pixelsPerLine, DWORD lines,
                     WORD xResolution, WORD yResolution, const BYTE* luminanceTable,
                     const BYTE* chrominanceTable, bool restartMarkers);

// The length of the header WriteJfifHeader writes for these values.
bool GetJfifHeaderLength(BYTE samplingType, DWORD bitsPerPixel, DWORD* length, bool restartMarkers);

// FF, D0 + (n mod 8).
void WriteRestartMarker(DWORD n, BYTE* output);
// FF D9.
void WriteEndOfImage(BYTE* output);

// The markers behind a block of a side: the end of image when the block ends the side, else a
// restart marker numbered by the side's counter (which then counts on) when it ends a restart
// interval. bytes grows by the marker; false, with nothing written, when the block's buffer of
// capacity bytes has no room for it.
bool AppendSideMarker(BYTE* block, DWORD capacity, DWORD& bytes, bool endsInterval, bool endsSide,
                      BYTE& restartCount);

}  // namespace lmn45::lld::jpeg
