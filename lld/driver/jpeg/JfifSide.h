// The JFIF header of one side of a scan window: the values the header takes from the window.
// A duplex window's line count covers both sides; each side's header carries its own half.
#pragma once

#include "lld/transport/protocol/AvisionRecords.h"
#include "platform/base/WinTypes.h"

namespace lmn45::lld::jpeg {

struct JfifSideFormat {
  BYTE samplingType = 0;   // the window's compression argument
  DWORD bitsPerPixel = 8;  // 24 for a colour window
  DWORD pixelsPerLine = 0;
  DWORD lines = 0;         // the side's own lines (the frame header caps them at 65535)
  WORD xResolution = 0;
  WORD yResolution = 0;
};

JfifSideFormat JfifSideFormatOf(const AvisionWindowDesc& desc);

// The header length of a side of this window.
DWORD JfifSideHeaderLength(const AvisionWindowDesc& desc, bool restartMarkers);

// Writes the side's header with the tables in use into output; false when output is null or
// smaller than the header (nothing is written then). length receives the header length.
bool WriteJfifSideHeader(BYTE* output, DWORD size, const AvisionWindowDesc& desc, bool restartMarkers,
                         DWORD* length);

}  // namespace lmn45::lld::jpeg
