// The simulated JPEG engine: entropy-coded data of one side, made by libjpeg-turbo with the
// quantization tables the host sent and the standard Huffman tables, without any of the
// headers or markers that the host adds itself (one piece of data per restart interval).
#pragma once

#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::sim {

struct JpegSideSpec {
  DWORD pixels = 0;
  DWORD lines = 0;
  bool colour = false;
  BYTE samplingType = 4;         // 1 (4:1:1), 2 (4:2:2), 3 (4:4:4) for colour
  const BYTE* tables = nullptr;  // 128 bytes, luminance then chrominance, natural order
  DWORD restartInterval = 0;     // MCUs per interval, 0 for one interval
};

struct JpegEntropy {
  std::vector<std::vector<BYTE>> intervals;  // entropy-coded data of each restart interval
  std::vector<DWORD> intervalLines;          // image lines each interval completes
  bool ok = false;
};

// Compresses an image of spec.lines x spec.pixels samples (3 per pixel, R G B, for colour).
JpegEntropy EncodeJpegEntropy(const JpegSideSpec& spec, const std::vector<BYTE>& image);

}  // namespace lmn45::sim
