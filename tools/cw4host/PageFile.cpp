/*
 * Turns one page's bytes into a PBM, PGM, PPM or JPEG file. WritePage first checks the data
 * against the record, and a page that fails leaves path and error unset. It then builds the name
 * and gives WriteWhole a callback that fills the file at the path it is handed. Raw colour is
 * reordered inside the caller's buffer, so data is changed afterwards.
 */
#include "tools/cw4host/PageFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/scan/WholeFile.h"

namespace cw4host {

// Must match the names WritePage builds: %03d pads page 7 to 007 but gives page 1000 four digits.
std::regex PageFileNames() { return std::regex(R"(page-[0-9]{3,}\.(pbm|pgm|ppm|jpg))"); }

PageWrite WritePage(const std::string& folder, int number, const _CWSCANINFO& info, std::vector<BYTE>& data,
                    std::string* path, std::string* error) {
  const bool jpeg = (info.Compression & 0xFFFF) == 1;
  const size_t widthBytes = info.WidthBytes > 0 ? static_cast<size_t>(info.WidthBytes) : 0;
  // The division drops an unfinished last line: 1000 bytes at 300 a line give 3 lines.
  const size_t lines = widthBytes > 0 ? data.size() / widthBytes : 0;
  // Bits round up to whole bytes: 1001 pixels of 1 bit take 126.
  const size_t pixelBytes =
      info.WidthPixels > 0 && info.PixelBits > 0 ? (static_cast<size_t>(info.WidthPixels) * info.PixelBits + 7) / 8 : 0;
  // Raw data needs whole lines that hold the pixels the record describes.
  if (jpeg ? data.empty() : lines == 0 || pixelBytes == 0 || pixelBytes > widthBytes) return PageWrite::NoData;
  const char* extension = jpeg ? "jpg" : info.PixelBits >= 24 ? "ppm" : info.PixelBits >= 8 ? "pgm" : "pbm";
  char name[64];
  std::snprintf(name, sizeof(name), "/page-%03d.%s", number, extension);
  *path = folder + name;
  auto write = [&](const std::string& at, std::string& failure) {
    FILE* file = std::fopen(at.c_str(), "wb");
    if (!file) {
      failure = "cannot write " + at + ": " + std::strerror(errno);
      return false;
    }
    bool ok = true;
    if (jpeg) {
      ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    } else {
      const char* magic = info.PixelBits >= 24 ? "P6" : info.PixelBits >= 8 ? "P5" : "P4";
      std::fprintf(file, "%s\n%ld %zu\n%s", magic, static_cast<long>(info.WidthPixels), lines,
                   info.PixelBits >= 8 ? "255\n" : "");
      for (size_t line = 0; line < lines && ok; ++line) {
        BYTE* p = data.data() + line * widthBytes;
        if (info.PixelBits >= 24)
          for (size_t i = 0; i + 3 <= pixelBytes; i += 3) std::swap(p[i], p[i + 2]);
        // Writes pixelBytes, not widthBytes, which leaves out the padding at the line's end.
        ok = std::fwrite(p, 1, pixelBytes, file) == pixelBytes;
      }
    }
    // Kept now because fclose may change errno.
    const int writeErrno = ok ? 0 : errno;
    if (std::fclose(file) != 0 && ok) {
      failure = "cannot write " + at + ": " + std::strerror(errno);
      return false;
    }
    if (!ok) failure = "cannot write " + at + ": " + std::strerror(writeErrno);
    return ok;
  };
  return lmn45::tools::WriteWhole(*path, write, *error) ? PageWrite::Written : PageWrite::Failed;
}

}  // namespace cw4host
