/*
 * Translates a scan window descriptor into the arguments of the JFIF header writer.
 * JfifSideFormatOf is the one place where the window is interpreted; the length query and the
 * writer both go through it, so they agree on the layout. The writer adds the quantization pair in
 * use at the time of the call, so that pair has to be stored beforehand.
 */
#include "lld/driver/jpeg/JfifSide.h"

#include "lld/driver/jpeg/JfifHeader.h"
#include "lld/driver/jpeg/JpegTables.h"

namespace lmn45::lld::jpeg {

JfifSideFormat JfifSideFormatOf(const AvisionWindowDesc& desc) {
  JfifSideFormat format;
  const bool colour = desc.ImageComp > 2;
  const DWORD bytesPerLine = WindowBytesPerLine(desc);
  const DWORD windowLines = WindowLines(desc);
  const bool duplex = (desc.SetCapEx1 & 0x10) != 0;
  // A grey window always gets the one-component frame, whatever its compression argument.
  format.samplingType = colour ? desc.CompressArg : 4;
  format.bitsPerPixel = colour ? 24 : 8;
  // A colour line holds three bytes per pixel: 7440 bytes are 2480 pixels.
  format.pixelsPerLine = colour ? bytesPerLine / 3 : bytesPerLine;
  format.lines = duplex ? windowLines / 2 : windowLines;
  format.xResolution = desc.XRes;
  format.yResolution = desc.YRes;
  return format;
}

DWORD JfifSideHeaderLength(const AvisionWindowDesc& desc, bool restartMarkers) {
  const JfifSideFormat format = JfifSideFormatOf(desc);
  DWORD length = 0;
  GetJfifHeaderLength(format.samplingType, format.bitsPerPixel, &length, restartMarkers);
  return length;
}

bool WriteJfifSideHeader(BYTE* output, DWORD size, const AvisionWindowDesc& desc, bool restartMarkers,
                         DWORD* length) {
  const JfifSideFormat format = JfifSideFormatOf(desc);
  const DWORD headerLength = JfifSideHeaderLength(desc, restartMarkers);
  // The length is reported before the buffer is checked, so a caller can learn the needed size
  // from a failed call.
  if (length != nullptr) *length = headerLength;
  if (output == nullptr || size < headerLength) return false;
  const BYTE* luminance = nullptr;
  const BYTE* chrominance = nullptr;
  GetLuminanceTable(&luminance);
  GetChrominanceTable(&chrominance);
  return WriteJfifHeader(output, format.samplingType, format.bitsPerPixel, format.pixelsPerLine, format.lines,
                         format.xResolution, format.yResolution, luminance, chrominance, restartMarkers);
}

}  // namespace lmn45::lld::jpeg
