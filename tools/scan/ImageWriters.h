// The files that lmn45scan writes for a side: the raw lines as a PNG (1-bit line art, 8-bit grey,
// 24-bit colour), a JPEG side as the driver framed it, and the side's block metadata.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::tools {

enum class PixelKind { LineArt, Grey, Colour };

// Raw lines of one side: height lines of stride bytes, the pixels from the start of each line.
struct RasterImage {
  PixelKind kind = PixelKind::Grey;
  unsigned width = 0;
  unsigned height = 0;
  size_t stride = 0;
  const BYTE* data = nullptr;
  bool bgr = false;          // colour samples in blue, green, red order
  bool whiteIsZero = false;  // grey and line art: 0 is white
  unsigned resolution = 0;   // dots per inch, written when not 0
};

// The bytes a line of the image needs.
size_t MinimumStride(PixelKind kind, unsigned width);

bool WritePng(const std::string& path, const RasterImage& image, std::string& error);
bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes, std::string& error);
// The documents (each one XML text) under one Operation element, in their order.
bool WriteMetadataXml(const std::string& path, const std::vector<std::wstring>& documents, std::string& error);

}  // namespace lmn45::tools
