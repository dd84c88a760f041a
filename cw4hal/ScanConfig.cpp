// The scan configuration from the application's record: the option text, the fixed sequence
// of capability settings and the image layout in inches.
#include <cstdio>
#include <cstring>
#include <string>

#include "cw4hal/ScanSteps.h"
#include "cw4hal/TWAINwrap.h"

namespace {

// The option text's keys: the decimal number after the first occurrence of a key.
struct Options {
  explicit Options(const char* text) : m_text(text ? text : "") {}
  bool Empty() const { return m_text.empty(); }
  bool Find(const char* key, int* value) const {
    size_t at = m_text.find(key);
    if (at == std::string::npos) return false;
    return std::sscanf(m_text.c_str() + at + std::strlen(key), "%d", value) == 1;
  }
  int Get(const char* key, int fallback = 0) const {
    int value = fallback;
    return Find(key, &value) ? value : fallback;
  }
  std::string m_text;
};

// The 16.16 inches of pixels at a resolution, in 64 bits.
TW_FIX32 PixelsToInches(int64_t pixels, LONG resolution) { return FixedValue::Fixed(pixels * 65536 / resolution).ToFix32(); }

// brightness or contrast relative to the source's current value (both -1000..1000).
int64_t Relative(int64_t wanted, int64_t current) {
  if (current == 0 || wanted == 0) return current == 0 ? wanted : current;
  if (wanted > 0) return current + (1000 - current) * wanted / 1000;
  return current + (current + 1000) * wanted / 1000;
}

}  // namespace

DWORD CTWAINwrap::ConfigScan(_CWSCANINFO* pinfo) {
  CTWAINsession* session = Session();
  if (!pinfo || !session || session->m_state != 4) return CWHARDWARE_STATUS_FAIL;
  // Sizes and resolutions that cannot describe a scan are refused before the source is touched.
  if (pinfo->Xresolution <= 0 || pinfo->Yresolution <= 0 || pinfo->Window.xExtent <= pinfo->Window.xPos ||
      pinfo->Window.yExtent <= pinfo->Window.yPos || pinfo->WidthBytes < 0)
    return CWHARDWARE_STATUS_FAIL;

  const Options options(CWAddressOf<const char>(pinfo->Value));
  const bool autoColor = options.Get("AutoColorDetect=") != 0;
  int bdr = -1;
  int reduction = -1;
  const char* halftone = nullptr;
  if (options.Find("BDR=", &bdr)) {
    static const int kReductions[] = {TWBR_THRESHOLD, TWBR_DIFFUSION, TWBR_DYNAMICTHRESHOLD, TWBR_HALFTONE,
                                      TWBR_HALFTONE};
    if (bdr >= 0 && bdr <= 4) reduction = kReductions[bdr];
    if (bdr == 3) halftone = "Bayer";
    if (bdr == 4) halftone = "Halftone";
  }
  const DWORD type = pinfo->DataType;
  const int pixelType = type == CWSCANMODE_GREY || type == CWSCANMODE_GREY16   ? TWPT_GRAY
                        : type == CWSCANMODE_COLOR || type == CWSCANMODE_COLOR48 ? TWPT_RGB
                                                                                  : TWPT_BW;
  int dropout = 3;
  int colorDropout = 0;
  if (options.Find("ColorDropout=", &colorDropout)) {
    dropout = colorDropout >= 1 && colorDropout <= 3 ? colorDropout - 1 : 3;
  } else {
    dropout = pinfo->ColorDropOut == 0xFF ? 0 : pinfo->ColorDropOut == 0xFF00 ? 1 : pinfo->ColorDropOut == 0xFF0000 ? 2 : 3;
  }
  const bool vrs = (pinfo->SupportedDataTypes & CWSCANMODE_USE_VRS_GAMMA) != 0;
  const bool feeder = pinfo->ScanHardware == CWSCANHRDW_ADF;

  LMN45_MAPPED(session->SetCap(CAP_INDICATORS, TWTY_BOOL, TWON_ONEVALUE, 0));
  LMN45_MAPPED(session->SetCap(ICAP_XFERMECH, TWTY_UINT16, TWON_ONEVALUE, TWSX_MEMORY));
  if (pinfo->Flatbed == 0 || pinfo->ADF != 0) {
    std::vector<bool> values;
    if (IsFatal(session->EnumBoolCap(CAP_FEEDERENABLED, &values))) return CWHARDWARE_STATUS_FAIL;
    LMN45_FATAL(session->SetCap(CAP_AUTOMATICSENSEMEDIUM, TWTY_BOOL, TWON_ONEVALUE, values.size() < 2 ? 1 : 0));
  } else {
    LMN45_FATAL(session->SetCap(CAP_AUTOMATICSENSEMEDIUM, TWTY_BOOL, TWON_ONEVALUE, 0));
  }
  LMN45_FATAL(session->SetCap(CAP_FEEDERENABLED, TWTY_BOOL, TWON_ONEVALUE, feeder ? 1 : 0));
  LMN45_MAPPED(session->SetCap(CAP_XFERCOUNT, TWTY_INT16, TWON_ONEVALUE, -1));
  if (!IsFeeder(pinfo->ScanHardware)) {
    pinfo->Duplex = 0;
  } else if (pinfo->ADF > 1 || pinfo->Sheetfed > 1) {
    LMN45_MAPPED(session->SetCap(CAP_DUPLEXENABLED, TWTY_BOOL, TWON_ONEVALUE, pinfo->Duplex != 0 ? 1 : 0));
  }

  // The threshold group of bitonal scans.
  const bool thresholdGroup = !vrs && (pixelType == TWPT_BW || autoColor);
  bool dynamic = false;
  if (thresholdGroup) {
    LMN45_MAPPED(session->SetCap(ICAP_PIXELTYPE, TWTY_UINT16, TWON_ONEVALUE, TWPT_BW));
    if (bdr == 2) {
      dynamic = true;
    } else if (reduction < 0) {
      FixedValue current;
      dynamic = session->GetCapCurrent(ICAP_BITDEPTHREDUCTION, &current, nullptr) == 0 &&
                current.ToInt32() == TWBR_DYNAMICTHRESHOLD;
    }
    if (dynamic) {
      LMN45_FATAL(session->SetCap(ICAP_BITDEPTHREDUCTION, TWTY_UINT16, TWON_ONEVALUE, TWBR_DYNAMICTHRESHOLD));
      FixedValue brightness, contrast;
      LMN45_MAPPED(session->GetCapCurrent(ICAP_BRIGHTNESS, &brightness, nullptr));
      LMN45_MAPPED(session->GetCapCurrent(ICAP_CONTRAST, &contrast, nullptr));
      int64_t b = Relative((static_cast<int64_t>(pinfo->Intensity) - 50) * 20, brightness.ToInt32());
      int64_t c = Relative((static_cast<int64_t>(pinfo->Contrast) - 50) * 20, contrast.ToInt32());
      LMN45_FATAL(session->SetCap(ICAP_BRIGHTNESS, TWTY_FIX32, TWON_ONEVALUE, b));
      LMN45_FATAL(session->SetCap(ICAP_CONTRAST, TWTY_FIX32, TWON_ONEVALUE, c));
    }
    if (reduction >= 0) {
      TWRESULT result = session->SetCap(ICAP_BITDEPTHREDUCTION, TWTY_UINT16, TWON_ONEVALUE, reduction);
      LMN45_FATAL(result);
      if (result == 0 && halftone) LMN45_FATAL(session->SetStringCap(ICAP_HALFTONES, TWTY_STR32, halftone));
    }
    if (!options.Empty())
      LMN45_FATAL(session->SetCap(ICAP_NOISEFILTER, TWTY_INT32, TWON_ONEVALUE, options.Get("Despeckle=") != 0 ? 1 : 0));
    LMN45_FATAL(session->SetCap(ICAP_FILTER, TWTY_UINT16, TWON_ONEVALUE, dropout));
    if (!dynamic)
      LMN45_FATAL(session->SetCap(ICAP_THRESHOLD, TWTY_FIX32, TWON_ONEVALUE,
                                  static_cast<int64_t>(pinfo->Threshold) * 255 / 100));
  }
  LMN45_MAPPED(session->SetCap(ICAP_PIXELTYPE, TWTY_UINT16, TWON_ONEVALUE, autoColor ? TWPT_RGB : pixelType));

  // Compression.
  const DWORD compression = static_cast<DWORD>(pinfo->Compression);
  DWORD quality = compression >> 16;
  if (quality > 100) quality = 100;
  if (vrs && quality == 0) quality = 80;
  const bool jpeg = (compression & 0xFFFF) == 1;
  LMN45_MAPPED(session->SetCap(ICAP_COMPRESSION, TWTY_UINT16, TWON_ONEVALUE, jpeg ? TWCP_JPEG : TWCP_NONE));
  if (jpeg || (compression & 4)) {
    LMN45_MAPPED(Tolerated(session->SetCap(CAP_ZEL_JPEGTRANSFER, TWTY_BOOL, TWON_ONEVALUE, 1)));
    LMN45_MAPPED(Tolerated(session->SetCap(ICAP_JPEGQUALITY, TWTY_INT16, TWON_ONEVALUE, quality)));
  }

  // Resolution, with the nearest offered value when the source refuses the one asked for.
  TWRESULT result = session->SetCap(ICAP_XRESOLUTION, TWTY_FIX32, TWON_ONEVALUE, pinfo->Xresolution);
  if (result == TWRESULT_BADVALUE) {
    std::vector<FixedValue> offered;
    LMN45_MAPPED(session->EnumCap(ICAP_XRESOLUTION, &offered, nullptr));
    bool set = false;
    for (const FixedValue& value : offered)
      if (value.ToInt32() > pinfo->Xresolution) {
        result = session->SetCap(ICAP_XRESOLUTION, TWTY_FIX32, TWON_ONEVALUE, value);
        set = result == 0;
        break;
      }
    if (!set)
      for (auto it = offered.rbegin(); it != offered.rend(); ++it)
        if (it->ToInt32() < pinfo->Xresolution) {
          result = session->SetCap(ICAP_XRESOLUTION, TWTY_FIX32, TWON_ONEVALUE, *it);
          break;
        }
  }
  LMN45_MAPPED(result);

  if (vrs) {
    LMN45_FATAL(session->SetCap(CAP_ZEL_VRSMODE, TWTY_UINT16, TWON_ONEVALUE, 2));
    LMN45_FATAL(session->SetCap(CAP_ZEL_VRSENABLED, TWTY_BOOL, TWON_ONEVALUE, 1));
  }

  // Long documents: a window that ends below the physical height.
  FixedValue bottom = FixedValue::Fixed(static_cast<int64_t>(pinfo->Window.yExtent) * 65536 / pinfo->Yresolution);
  FixedValue physical;
  LMN45_MAPPED(session->GetCapCurrent(ICAP_PHYSICALHEIGHT, &physical, nullptr));
  if (bottom > physical) {
    LMN45_FATAL(session->SetCap(CAP_ZEL_LONGDOCUMENT, TWTY_BOOL, TWON_ONEVALUE, 1));
    LMN45_FATAL(session->SetCap(CAP_ZEL_LONGDOCUMENTLIMIT, TWTY_BOOL, TWON_ONEVALUE, 0));
  }

  pinfo->WidthBytes = (pinfo->WidthBytes + 3) / 4 * 4;
  FixedValue minimum;
  if (session->GetCapCurrent(ICAP_MINIMUMWIDTH, &minimum, nullptr) == 0) {
    LONG pixels = static_cast<LONG>(static_cast<float>(minimum.AsFixedRaw()) / 65536.0f * static_cast<float>(pinfo->Xresolution));
    if (pinfo->Window.xExtent - pinfo->Window.xPos < pixels) {
      pinfo->WidthPixels = pixels;
      pinfo->Window.xExtent = pinfo->Window.xPos + pixels;
      pinfo->WidthBytes = static_cast<LONG>((static_cast<int64_t>(pixels) * pinfo->PixelBits + 7) / 8 + 3) / 4 * 4;
    }
  }
  if (session->GetCapCurrent(ICAP_MINIMUMHEIGHT, &minimum, nullptr) == 0) {
    LONG lines = static_cast<LONG>(static_cast<float>(minimum.AsFixedRaw()) / 65536.0f * static_cast<float>(pinfo->Yresolution));
    if (pinfo->Window.yExtent - pinfo->Window.yPos < lines) {
      pinfo->Lines = lines;
      pinfo->Window.yExtent = pinfo->Window.yPos + lines;
    }
  }

  // The window becomes the size of the scan area at the origin.
  pinfo->Window.xExtent -= pinfo->Window.xPos;
  pinfo->Window.yExtent -= pinfo->Window.yPos;
  pinfo->Window.xPos = pinfo->Window.yPos = 0;
  TW_IMAGELAYOUT layout{};
  layout.Frame.Right = PixelsToInches(pinfo->Window.xExtent, pinfo->Xresolution);
  layout.Frame.Bottom = PixelsToInches(pinfo->Window.yExtent, pinfo->Yresolution);
  layout.DocumentNumber = layout.PageNumber = layout.FrameNumber = 1;
  LMN45_FATAL(session->SetImageLayout(layout));

  LMN45_FATAL(session->SetCap(CAP_ZEL_MIRROR, TWTY_BOOL, TWON_ONEVALUE, pinfo->Mirror != 0 ? 1 : 0));
  if (pinfo->AutoBack & 0x300) {
    LMN45_FATAL(session->SetCap(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, TWON_ONEVALUE, TWDF_ULTRASONIC));
    LMN45_FATAL(session->SetCap(CAP_DOUBLEFEEDDETECTIONRESPONSE, TWTY_UINT16, TWON_ONEVALUE,
                                pinfo->ScanDirection != 0 ? 1 : 0));
  } else {
    LMN45_FATAL(session->SetCap(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, TWON_ARRAY, 0, true));
  }
  if (pinfo->Endorser != 0) {
    LMN45_FATAL(session->SetCap(CAP_AUTOFEED, TWTY_BOOL, TWON_ONEVALUE, IsFeeder(pinfo->ScanHardware) ? 0 : 1));
    LMN45_FATAL(session->SetCap(CAP_ZEL_ENDORSER, TWTY_UINT16, TWON_ONEVALUE, pinfo->Endorser));
  }

  const bool autoCrop = options.Get("AutoCrop=") != 0;
  LMN45_FATAL(session->SetCap(ICAP_AUTOMATICBORDERDETECTION, TWTY_BOOL, TWON_ONEVALUE, autoCrop ? 1 : 0));
  LMN45_FATAL(session->SetCap(ICAP_AUTOMATICLENGTHDETECTION, TWTY_BOOL, TWON_ONEVALUE, vrs || autoCrop ? 1 : 0));
  LMN45_FATAL(session->SetCap(ICAP_AUTOMATICDESKEW, TWTY_BOOL, TWON_ONEVALUE, options.Get("AutoDeskew=") != 0 ? 1 : 0));
  LMN45_FATAL(session->SetCap(ICAP_AUTOMATICCOLORENABLED, TWTY_BOOL, TWON_ONEVALUE, autoColor ? 1 : 0));
  LMN45_FATAL(session->SetCap(ICAP_AUTODISCARDBLANKPAGES, TWTY_INT32, TWON_ONEVALUE,
                              options.Get("BlankPageRemoval=") != 0 ? TWBP_AUTO : TWBP_DISABLE));
  LMN45_FATAL(session->SetCap(CAP_ZEL_EDGECLEANUP, TWTY_INT32, TWON_ONEVALUE, options.Get("EdgeCleanup=") != 0 ? 1 : 0));
  LMN45_FATAL(session->SetCap(ICAP_FILTER, TWTY_UINT16, TWON_ONEVALUE, dropout));

  const int rotate = options.Get("RotateImage=");
  if (rotate >= 1 && rotate <= 3) {
    LMN45_FATAL(session->SetCap(ICAP_ROTATION, TWTY_FIX32, TWON_ONEVALUE, rotate * 90));
  } else if (rotate == 4) {
    LMN45_FATAL(session->SetCap(ICAP_AUTOMATICROTATE, TWTY_BOOL, TWON_ONEVALUE, 1));
  } else {
    LMN45_FATAL(session->SetCap(ICAP_ROTATION, TWTY_FIX32, TWON_ONEVALUE, 0));
  }
  int flip = -1;
  if (rotate != 4 && options.Find("FlipBackSide=", &flip) && flip >= 0)
    LMN45_FATAL(session->SetCap(CAP_ZEL_FLIPBACKSIDE, TWTY_BOOL, TWON_ONEVALUE, flip != 0 ? 1 : 0));

  if (!thresholdGroup || !dynamic || pixelType != TWPT_BW || autoColor) {
    int64_t brightness = vrs ? 0 : static_cast<int64_t>(pinfo->Intensity) * 20 - 1000;
    int64_t contrast = vrs ? 0 : static_cast<int64_t>(pinfo->Contrast) * 20 - 1000;
    LMN45_FATAL(session->SetCap(ICAP_BRIGHTNESS, TWTY_FIX32, TWON_ONEVALUE, brightness));
    LMN45_FATAL(session->SetCap(ICAP_CONTRAST, TWTY_FIX32, TWON_ONEVALUE, contrast));
  }
  if (vrs) {
    LMN45_FATAL(session->SetCap(ICAP_OVERSCAN, TWTY_UINT16, TWON_ONEVALUE, (pinfo->AutoBack & 0x800) ? 1 : 0));
    DWORD status = SetResponseTables(pinfo);
    if (status != CWHARDWARE_STATUS_OK) return status;
  }
  LMN45_FATAL(session->SetCap(CAP_FEEDERENABLED, TWTY_BOOL, TWON_ONEVALUE, feeder ? 1 : 0));
  return CWHARDWARE_STATUS_OK;
}
