// What a block's document takes from the settings' current document: the document source, the
// set image source of a side and its set stream, with the stream's format and frame. The
// parsed document and the values read from it are kept per thread under the number that names
// the document's text (its stamp), so that a settings change costs one parse and a block none.
#pragma once

#include <string>

#include "common/log/LogInterface.h"
#include "platform/base/WinTypes.h"

namespace lmn45::lld::metadata {

struct StreamValues {
  // The IDs of the document source, image source and stream as the stream's node path has them.
  std::wstring documentSourceId;
  std::wstring imageSourceId;
  std::wstring streamId;
  std::wstring pixels;
  std::wstring interleave;  // empty for "SingleChannel" pixels
  DWORD alignment = 1;
  std::wstring lineOrder;
  std::wstring pixelOrder;
  std::wstring pixelGender;
  std::wstring bitOrder;
  DWORD bitsPerPixel = 0;
  int frameLeft = 0;  // mils
  int frameTop = 0;
  bool gammaOn = false;  // the stream's VRS gamma table is on
};

// The stream of the image source of type sideType ("Front", "Back") below the document source
// with ID sourceId, in the current document of that stamp (0: a text without a stamp, known by
// its text). The values stay valid until another document is read on this thread. Failures
// are logged and give null.
const StreamValues* ReadStreamValues(const wchar_t* currentSettings, ULONGLONG stamp, const wchar_t* sourceId,
                                     const wchar_t* sideType, CLogClient* log);

}  // namespace lmn45::lld::metadata
