// The option text of a scan configuration and the values derived from the record and the text.
#include "cw4hal/ScanConfigInputs.h"

#include <cstdio>
#include <cstring>

#include "interfaces/Twain.h"

// The key is searched as plain text, so callers pass it with its "=". *value is written only when
// a number follows: "BDR=3" gives 3 for the key "BDR=", and a miss leaves the caller's default,
// such as the -1 of bdr, in place.
bool ScanOptionText::Find(const char* key, int* value) const {
  size_t at = m_text.find(key);
  if (at == std::string::npos) return false;
  return std::sscanf(m_text.c_str() + at + std::strlen(key), "%d", value) == 1;
}

int ScanOptionText::Get(const char* key, int fallback) const {
  int value = fallback;
  return Find(key, &value) ? value : fallback;
}

ScanConfigInputs::ScanConfigInputs(const _CWSCANINFO& info) : options(CWAddressOf<const char>(info.Value)) {
  autoColor = options.Get("AutoColorDetect=") != 0;
  if (options.Find("BDR=", &bdr)) {
    // Indexed by the number after "BDR=": 3 and 4 share TWBR_HALFTONE and differ only in the
    // halftone name set below. A number outside 0 to 4 leaves reduction at -1.
    static const int kReductions[] = {TWBR_THRESHOLD, TWBR_DIFFUSION, TWBR_DYNAMICTHRESHOLD, TWBR_HALFTONE,
                                      TWBR_HALFTONE};
    if (bdr >= 0 && bdr <= 4) reduction = kReductions[bdr];
    if (bdr == 3) halftone = "Bayer";
    if (bdr == 4) halftone = "Halftone";
  }
  const DWORD type = info.DataType;
  pixelType = type == CWSCANMODE_GREY || type == CWSCANMODE_GREY16     ? TWPT_GRAY
              : type == CWSCANMODE_COLOR || type == CWSCANMODE_COLOR48 ? TWPT_RGB
                                                                       : TWPT_BW;
  int colorDropout = 0;
  if (options.Find("ColorDropout=", &colorDropout)) {
    // The text outranks the record: ColorDropout=2 gives index 1, and 0 or 7 gives 3, without a
    // look at info.ColorDropOut.
    dropout = colorDropout >= 1 && colorDropout <= 3 ? colorDropout - 1 : 3;
  } else {
    dropout = info.ColorDropOut == 0xFF       ? 0
              : info.ColorDropOut == 0xFF00   ? 1
              : info.ColorDropOut == 0xFF0000 ? 2
                                              : 3;
  }
  vrs = (info.SupportedDataTypes & CWSCANMODE_USE_VRS_GAMMA) != 0;
  feeder = info.ScanHardware == CWSCANHRDW_ADF;
  thresholdGroup = !vrs && (pixelType == TWPT_BW || autoColor);
}
