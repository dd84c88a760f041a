/*
 * Decodes image files and streams into tightly packed 8-bit pixels, top line first, and reports
 * failure through ok instead of an error text.
 */
#include "tools/scan/tests/ImageDecode.h"

#include <jpeglib.h>
#include <png.h>

#include <fstream>
#include <iterator>

namespace lmn45::tools::testing {

Decoded ReadPng(const std::string& path, bool colour) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
  // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format; libpng converts
  // the stored pixels to it.
  image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  d.width = image.width;
  d.height = image.height;
  d.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means lines without padding.
  d.ok = png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr) != 0;
  return d;
}

Decoded ReadJpeg(const std::vector<BYTE>& bytes) {
  Decoded d;
  if (bytes.empty()) return d;
  jpeg_decompress_struct j{};
  jpeg_error_mgr errors{};
  j.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&j);
  jpeg_mem_src(&j, bytes.data(), bytes.size());
  if (jpeg_read_header(&j, TRUE) == JPEG_HEADER_OK) {
    jpeg_start_decompress(&j);
    d.width = j.output_width;
    d.height = j.output_height;
    // One decoded line: 24 grey pixels take 24 bytes, 24 RGB pixels 72.
    std::vector<BYTE> line(size_t(j.output_width) * j.output_components);
    while (j.output_scanline < j.output_height) {
      JSAMPROW row = line.data();
      jpeg_read_scanlines(&j, &row, 1);
      d.pixels.insert(d.pixels.end(), line.begin(), line.end());
    }
    jpeg_finish_decompress(&j);
    // libjpeg only warns about damaged data and fills in the rest, so the warnings are counted.
    d.ok = errors.num_warnings == 0;
  }
  jpeg_destroy_decompress(&j);
  return d;
}

std::vector<BYTE> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace lmn45::tools::testing
