/*
 * Turns fatal libjpeg errors into a longjmp and counts warnings without printing them.
 */
#include "sim/scan/JpegErrors.h"

namespace lmn45::sim {

namespace {

// The cast holds because base is the first member of JpegErrorManager.
void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1); }

void OnMessage(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}

}  // namespace

jpeg_error_mgr* UseJpegErrorManager(JpegErrorManager& errors) {
  jpeg_error_mgr* manager = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  return manager;
}

}  // namespace lmn45::sim
