// libjpeg's error handling for the simulator: an error jumps back to the caller's setjmp point
// instead of ending the process, and warnings are counted quietly.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace lmn45::sim {

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Sets up errors and returns the manager for the error field of a libjpeg object.
jpeg_error_mgr* UseJpegErrorManager(JpegErrorManager& errors);

}  // namespace lmn45::sim
