// What lmn45scan reads from a block's metadata document: where the block stands and how its
// bytes are laid out.
#pragma once

#include <string>

namespace lmn45::tools {

struct BlockMeta {
  std::string side;         // Address/Side: "Front", "Back" or "Both"
  std::string scanMode;     // Address/ScanMode
  unsigned page = 0;        // Address/Page
  unsigned linesPerSide = 0;  // Address/LinesPerSide (interleaved sides)
  std::string compression;  // Format/Compression: "None" or "JPG"
  std::string pixels;       // Format/Pixels: "RGB", "BGR", "SingleChannel"
  std::string pixelGender;  // Format/PixelGender
  unsigned bitsPerPixel = 0;
  unsigned bytesPerLine = 0;  // absent for JPEG
  unsigned width = 0;         // ImageDimensions/Width
  unsigned length = 0;        // ImageDimensions/Length: the side's lines at its end, else 0
  unsigned estimateLength = 0;  // EstimateLength: the lines a side should have
  unsigned resolutionX = 0, resolutionY = 0;
  bool blank = false;         // PageWasBlank

  bool IsJpeg() const { return compression == "JPG"; }
};

// Reads a metadata document; false with `error` set when it is not one.
bool ParseBlockMeta(const std::wstring& document, BlockMeta& meta, std::string& error);

}  // namespace lmn45::tools
