// What a block's document takes from the settings' current document: the document source, the
// set image source of a side and its set stream, with the stream's format and frame. The
// parsed document and the values read from it are kept per thread while the document's text
// stays the same, so that a settings change costs one parse and a block none.
#pragma once

#include <string>

#include "common/log/LogInterface.h"
#include "platform/base/WinTypes.h"

namespace lmn45::lld::metadata {

struct StreamValues {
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
// with ID sourceId. Failures are logged and give false.
bool ReadStreamValues(const wchar_t* currentSettings, const wchar_t* sourceId, const wchar_t* sideType,
                      StreamValues& values, CLogClient* log);

}  // namespace lmn45::lld::metadata
