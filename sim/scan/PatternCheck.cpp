/*
 * Checks image data against the test pattern. DecodeJpeg unpacks a stream, PatternDifference
 * measures how far the decoded samples are from the expected ones, and FirstLineOffPattern demands
 * exact equality of raw lines. The result -1 means that no comparison was possible in
 * PatternDifference, but that no differing line was found in FirstLineOffPattern.
 */
#include "sim/scan/PatternCheck.h"

#include <algorithm>
#include <cstdlib>

#include "sim/scan/JpegErrors.h"
#include "sim/scan/TestPattern.h"

namespace lmn45::sim {

DecodedImage DecodeJpeg(const BYTE* data, size_t size) {
  DecodedImage result;
  if (data == nullptr || size == 0) return result;
  jpeg_decompress_struct info{};
  JpegErrorManager errors{};
  info.err = UseJpegErrorManager(errors);
  // An error in a later libjpeg call returns here with a nonzero value, so the decoder is released
  // on this path too.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    result.ok = false;
    return result;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Repeats subsampled chroma instead of interpolating it between neighbours.
  info.do_fancy_upsampling = FALSE;
  if (info.num_components == 3) info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  result.width = info.output_width;
  result.height = info.output_height;
  result.components = DWORD(info.output_components);
  result.pixels.resize(size_t(result.width) * result.height * result.components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = result.pixels.data() + size_t(info.output_scanline) * result.width * result.components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  result.warnings = int(errors.base.num_warnings);
  jpeg_destroy_decompress(&info);
  result.ok = true;
  return result;
}

int PatternDifference(const DecodedImage& image, DWORD side, DWORD pixels, DWORD lines, DWORD sheet) {
  if (!image.ok || image.width != pixels || image.height != lines || image.components == 0) return -1;
  const std::vector<BYTE> expected = TestPattern::Image(sheet, side, lines, pixels, image.components);
  const size_t lineBytes = size_t(pixels) * image.components;
  int worst = 0;
  for (DWORD y = 0; y < lines; ++y) {
    if (TestPattern::InWedge(y, pixels)) continue;
    for (size_t at = y * lineBytes; at < (y + 1) * lineBytes; ++at) {
      // Keeps the largest single error: 200 against 203 gives 3.
      worst = std::max(worst, std::abs(int(image.pixels[at]) - int(expected[at])));
    }
  }
  return worst;
}

long FirstLineOffPattern(const BYTE* data, size_t size, DWORD bytesPerLine, DWORD side, DWORD firstLine) {
  if (bytesPerLine == 0 || size < bytesPerLine) return -1;
  SheetFace face;
  DWORD number = 0;
  TestPattern::ReadStamp(data, bytesPerLine, face, number);
  // The caller's side replaces a stamped one, so the lines are held to the side asked for.
  face.side = side;
  std::vector<BYTE> expected(bytesPerLine);
  // A partial last line is not compared: 250 bytes at 100 per line check two lines, and with
  // firstLine 8 a difference in the second returns 9.
  for (size_t line = 0; (line + 1) * bytesPerLine <= size; ++line) {
    TestPattern::RawLine(face, DWORD(firstLine + line), bytesPerLine, expected.data());
    if (!std::equal(expected.begin(), expected.end(), data + line * bytesPerLine)) return long(firstLine + line);
  }
  return -1;
}

}  // namespace lmn45::sim
