// Reading the side files back in tests: PNGs through libpng's simplified reader (8-bit grey or
// RGB), JPEG streams through libjpeg.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::tools::testing {

struct Decoded {
  bool ok = false;
  unsigned width = 0, height = 0;
  std::vector<BYTE> pixels;  // grey: one byte a pixel; colour: R, G, B
};

Decoded ReadPng(const std::string& path, bool colour);
// Decodes the whole stream; ok only when libjpeg had nothing to warn about.
Decoded ReadJpeg(const std::vector<BYTE>& bytes);
std::vector<BYTE> ReadFileBytes(const std::string& path);

}  // namespace lmn45::tools::testing
