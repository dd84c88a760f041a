// The scan configuration from the application's record: the fixed sequence of capability
// settings and the image layout in inches, one step a function, in the sequence's order.
#include <cstdint>
#include <vector>

#include "cw4hal/ScanConfigInputs.h"
#include "cw4hal/ScanSteps.h"
#include "cw4hal/TWAINwrap.h"

namespace {

// The 16.16 inches of pixels at a resolution, in 64 bits.
TW_FIX32 PixelsToInches(int64_t pixels, LONG resolution) {
  // For example 2550 pixels at 300 give 557056, that is Whole 8 and Frac 32768, or 8.5 inches. The
  // resolution must not be 0, which ConfigScan checks before any step runs.
  return FixedValue::Fixed(pixels * 65536 / resolution).ToFix32();
}

// The whole pixels of inches at a resolution, in single precision.
LONG InchesToPixels(const FixedValue& inches, LONG resolution) {
  // The cast drops the fraction, so a partial pixel is not counted; 2.5 inches at 300 give 750.
  return static_cast<LONG>(static_cast<float>(inches.AsFixedRaw()) / 65536.0f * static_cast<float>(resolution));
}

// brightness or contrast relative to the source's current value (both -1000..1000).
int64_t Relative(int64_t wanted, int64_t current) {
  // With a zero on either side there is nothing to scale, and the other value is the result.
  if (current == 0 || wanted == 0) return current == 0 ? wanted : current;
  // The wanted value takes a share of the room left towards the limit, so the result stays within
  // -1000..1000. From a current 200, wanted 500 gives 200 + 800 * 500 / 1000 = 600, and wanted
  // -500 gives 200 - 1200 * 500 / 1000 = -400.
  if (wanted > 0) return current + (1000 - current) * wanted / 1000;
  return current + (current + 1000) * wanted / 1000;
}

}  // namespace

// One configuration: the open source, the application's record it changes, what it takes from
// the record and its option text, and what the threshold group found.
struct CTWAINwrap::ConfigState {
  CTWAINsession& session;
  // A reference to the caller's record: the steps correct sizes and the duplex flag in it, and the
  // caller sees those changes.
  _CWSCANINFO& info;
  const ScanConfigInputs in;
  // Written by ConfigThresholdGroup and read much later by ConfigBrightnessContrast, so that order
  // must stay.
  bool dynamic = false;  // the threshold group set a dynamic threshold
};

DWORD CTWAINwrap::ConfigScan(_CWSCANINFO* pinfo) {
  CTWAINsession* session = Session();
  // State 4 of the TWAIN protocol means the source is open but not enabled, the state in which
  // capabilities are negotiated.
  if (!pinfo || !session || session->m_state != 4) return CWHARDWARE_STATUS_FAIL;
  // Sizes and resolutions that cannot describe a scan are refused before the source is touched.
  if (pinfo->Xresolution <= 0 || pinfo->Yresolution <= 0 || pinfo->Window.xExtent <= pinfo->Window.xPos ||
      pinfo->Window.yExtent <= pinfo->Window.yPos || pinfo->WidthBytes < 0)
    return CWHARDWARE_STATUS_FAIL;

  // The inputs are built once, before any step changes the record.
  ConfigState state{*session, *pinfo, ScanConfigInputs(*pinfo)};
  using Step = DWORD (CTWAINwrap::*)(ConfigState&);
  // The order carries meaning. ConfigThresholdGroup switches the source to black and white, and
  // ConfigPixelType then sets the final type. ConfigLongDocument needs the window's bottom edge
  // before ConfigImageLayout moves the window to the origin, and ConfigMinimumSize must enlarge
  // the window before the layout is sent. ConfigFeederEnabled stands twice, so the feeder choice
  // is sent again after all other settings.
  static constexpr Step kSteps[] = {
      &CTWAINwrap::ConfigIndicators,
      &CTWAINwrap::ConfigTransferMechanism,
      &CTWAINwrap::ConfigFeederSensing,
      &CTWAINwrap::ConfigFeederEnabled,
      &CTWAINwrap::ConfigTransferCount,
      &CTWAINwrap::ConfigDuplex,
      &CTWAINwrap::ConfigThresholdGroup,
      &CTWAINwrap::ConfigPixelType,
      &CTWAINwrap::ConfigCompression,
      &CTWAINwrap::ConfigResolution,
      &CTWAINwrap::ConfigVrsMode,
      &CTWAINwrap::ConfigLongDocument,
      &CTWAINwrap::ConfigLineSize,
      &CTWAINwrap::ConfigMinimumSize,
      &CTWAINwrap::ConfigImageLayout,
      &CTWAINwrap::ConfigMirror,
      &CTWAINwrap::ConfigDoubleFeed,
      &CTWAINwrap::ConfigEndorser,
      &CTWAINwrap::ConfigImageProcessing,
      &CTWAINwrap::ConfigRotation,
      &CTWAINwrap::ConfigFlipBackSide,
      &CTWAINwrap::ConfigBrightnessContrast,
      &CTWAINwrap::ConfigVrsResponses,
      &CTWAINwrap::ConfigFeederEnabled,
  };
  // The first step that does not return CWHARDWARE_STATUS_OK ends the run with its status.
  // Settings already sent and changes already made to the record are not undone here.
  for (const Step step : kSteps) {
    const DWORD status = (this->*step)(state);
    if (status != CWHARDWARE_STATUS_OK) return status;
  }
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigIndicators(ConfigState& state) {
  LMN45_MAPPED(state.session.SetCap(CAP_INDICATORS, TWTY_BOOL, TWON_ONEVALUE, 0));
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigTransferMechanism(ConfigState& state) {
  LMN45_MAPPED(state.session.SetCap(ICAP_XFERMECH, TWTY_UINT16, TWON_ONEVALUE, TWSX_MEMORY));
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigFeederSensing(ConfigState& state) {
  CTWAINsession& session = state.session;
  if (state.info.Flatbed == 0 || state.info.ADF != 0) {
    std::vector<bool> values;
    if (IsFatal(session.EnumBoolCap(CAP_FEEDERENABLED, &values))) return CWHARDWARE_STATUS_FAIL;
    // Fewer than two values offered for CAP_FEEDERENABLED means the feeder cannot be switched on
    // and off; only then is sensing of the medium turned on. A flatbed record without an ADF
    // always turns it off, in the branch below.
    LMN45_FATAL(session.SetCap(CAP_AUTOMATICSENSEMEDIUM, TWTY_BOOL, TWON_ONEVALUE, values.size() < 2 ? 1 : 0));
  } else {
    LMN45_FATAL(session.SetCap(CAP_AUTOMATICSENSEMEDIUM, TWTY_BOOL, TWON_ONEVALUE, 0));
  }
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigFeederEnabled(ConfigState& state) {
  LMN45_FATAL(state.session.SetCap(CAP_FEEDERENABLED, TWTY_BOOL, TWON_ONEVALUE, state.in.feeder ? 1 : 0));
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigTransferCount(ConfigState& state) {
  // In TWAIN a count of -1 sets no limit on the number of images.
  LMN45_MAPPED(state.session.SetCap(CAP_XFERCOUNT, TWTY_INT16, TWON_ONEVALUE, -1));
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigDuplex(ConfigState& state) {
  _CWSCANINFO& info = state.info;
  if (!IsFeeder(info.ScanHardware)) {
    // Clears the flag in the caller's record too, so that it does not claim two sides for a scan
    // without the feeder. A feeder whose ADF and Sheetfed are both below 2 sends nothing and keeps
    // the flag.
    info.Duplex = 0;
  } else if (info.ADF > 1 || info.Sheetfed > 1) {
    LMN45_MAPPED(state.session.SetCap(CAP_DUPLEXENABLED, TWTY_BOOL, TWON_ONEVALUE, info.Duplex != 0 ? 1 : 0));
  }
  return CWHARDWARE_STATUS_OK;
}

// The threshold group of bitonal scans.
DWORD CTWAINwrap::ConfigThresholdGroup(ConfigState& state) {
  if (!state.in.thresholdGroup) return CWHARDWARE_STATUS_OK;
  CTWAINsession& session = state.session;
  const ScanConfigInputs& in = state.in;
  LMN45_MAPPED(session.SetCap(ICAP_PIXELTYPE, TWTY_UINT16, TWON_ONEVALUE, TWPT_BW));
  // A bdr of 2 decides for the dynamic threshold outright. With a negative reduction the source's
  // current method decides, and a failed read counts as not dynamic. With any other reduction the
  // flag stays false.
  if (in.bdr == 2) {
    state.dynamic = true;
  } else if (in.reduction < 0) {
    FixedValue current;
    state.dynamic = session.GetCapCurrent(ICAP_BITDEPTHREDUCTION, &current, nullptr) == 0 &&
                    current.ToInt32() == TWBR_DYNAMICTHRESHOLD;
  }
  if (state.dynamic) {
    LMN45_FATAL(session.SetCap(ICAP_BITDEPTHREDUCTION, TWTY_UINT16, TWON_ONEVALUE, TWBR_DYNAMICTHRESHOLD));
    FixedValue brightness, contrast;
    LMN45_MAPPED(session.GetCapCurrent(ICAP_BRIGHTNESS, &brightness, nullptr));
    LMN45_MAPPED(session.GetCapCurrent(ICAP_CONTRAST, &contrast, nullptr));
    // Percent becomes an offset around 50: an Intensity of 75 is +500, which over a current 200
    // gives 600. An Intensity of 50 is 0 and keeps the source's current value.
    int64_t b = Relative((static_cast<int64_t>(state.info.Intensity) - 50) * 20, brightness.ToInt32());
    int64_t c = Relative((static_cast<int64_t>(state.info.Contrast) - 50) * 20, contrast.ToInt32());
    LMN45_FATAL(session.SetCap(ICAP_BRIGHTNESS, TWTY_FIX32, TWON_ONEVALUE, b));
    LMN45_FATAL(session.SetCap(ICAP_CONTRAST, TWTY_FIX32, TWON_ONEVALUE, c));
  }
  if (in.reduction >= 0) {
    TWRESULT result = session.SetCap(ICAP_BITDEPTHREDUCTION, TWTY_UINT16, TWON_ONEVALUE, in.reduction);
    LMN45_FATAL(result);
    // The halftone pattern belongs to the method just set, so it is sent only when that call
    // returned 0.
    if (result == 0 && in.halftone) LMN45_FATAL(session.SetStringCap(ICAP_HALFTONES, TWTY_STR32, in.halftone));
  }
  // Without option text the source keeps its own noise filter setting.
  if (!in.options.Empty())
    LMN45_FATAL(
        session.SetCap(ICAP_NOISEFILTER, TWTY_INT32, TWON_ONEVALUE, in.options.Get("Despeckle=") != 0 ? 1 : 0));
  LMN45_FATAL(session.SetCap(ICAP_FILTER, TWTY_UINT16, TWON_ONEVALUE, in.dropout));
  // Percent to the 0..255 scale, rounded down: 50 gives 127. A fixed threshold is left out when
  // the dynamic one is in use.
  if (!state.dynamic)
    LMN45_FATAL(session.SetCap(ICAP_THRESHOLD, TWTY_FIX32, TWON_ONEVALUE,
                               static_cast<int64_t>(state.info.Threshold) * 255 / 100));
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigPixelType(ConfigState& state) {
  // Automatic colour asks for RGB whatever pixel type the inputs hold; ConfigImageProcessing later
  // turns on the detection itself.
  LMN45_MAPPED(state.session.SetCap(ICAP_PIXELTYPE, TWTY_UINT16, TWON_ONEVALUE,
                                    state.in.autoColor ? TWPT_RGB : state.in.pixelType));
  return CWHARDWARE_STATUS_OK;
}

// Compression.
DWORD CTWAINwrap::ConfigCompression(ConfigState& state) {
  CTWAINsession& session = state.session;
  const DWORD compression = static_cast<DWORD>(state.info.Compression);
  // The upper 16 bits hold the quality and the lower 16 the kind: 0x004B0001 is JPEG at quality
  // 75. The unsigned type keeps the shift from dragging in a sign bit.
  DWORD quality = compression >> 16;
  if (quality > 100) quality = 100;
  // A quality of 0 stands for none given, and only a VRS scan replaces it.
  if (state.in.vrs && quality == 0) quality = 80;
  const bool jpeg = (compression & 0xFFFF) == 1;
  LMN45_MAPPED(session.SetCap(ICAP_COMPRESSION, TWTY_UINT16, TWON_ONEVALUE, jpeg ? TWCP_JPEG : TWCP_NONE));
  // Bit 4 without kind 1 still sets JPEG transfer and quality, although ICAP_COMPRESSION was just
  // set to none.
  if (jpeg || (compression & 4)) {
    LMN45_MAPPED(Tolerated(session.SetCap(CAP_ZEL_JPEGTRANSFER, TWTY_BOOL, TWON_ONEVALUE, 1)));
    LMN45_MAPPED(Tolerated(session.SetCap(ICAP_JPEGQUALITY, TWTY_INT16, TWON_ONEVALUE, quality)));
  }
  return CWHARDWARE_STATUS_OK;
}

// Resolution, with the nearest offered value when the source refuses the one asked for.
DWORD CTWAINwrap::ConfigResolution(ConfigState& state) {
  CTWAINsession& session = state.session;
  const LONG wanted = state.info.Xresolution;
  TWRESULT result = session.SetCap(ICAP_XRESOLUTION, TWTY_FIX32, TWON_ONEVALUE, wanted);
  // Only a refused value starts the search; other results go straight to the check at the end.
  if (result == TWRESULT_BADVALUE) {
    std::vector<FixedValue> offered;
    LMN45_MAPPED(session.EnumCap(ICAP_XRESOLUTION, &offered, nullptr));
    bool set = false;
    // The first larger value is tried before any smaller one: for 250 among 200, 300 and 400 that
    // is 300, and 200 follows only if 300 fails. The picks are the nearest ones only when the
    // source lists its values in ascending order.
    for (const FixedValue& value : offered)
      if (value.ToInt32() > wanted) {
        result = session.SetCap(ICAP_XRESOLUTION, TWTY_FIX32, TWON_ONEVALUE, value);
        set = result == 0;
        break;
      }
    // Walks the list from its end to reach the largest smaller value. If there is none, result
    // keeps the last refusal and the check below deals with it.
    if (!set)
      for (auto it = offered.rbegin(); it != offered.rend(); ++it)
        if (it->ToInt32() < wanted) {
          result = session.SetCap(ICAP_XRESOLUTION, TWTY_FIX32, TWON_ONEVALUE, *it);
          break;
        }
  }
  LMN45_MAPPED(result);
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigVrsMode(ConfigState& state) {
  if (state.in.vrs) {
    LMN45_FATAL(state.session.SetCap(CAP_ZEL_VRSMODE, TWTY_UINT16, TWON_ONEVALUE, 2));
    LMN45_FATAL(state.session.SetCap(CAP_ZEL_VRSENABLED, TWTY_BOOL, TWON_ONEVALUE, 1));
  }
  return CWHARDWARE_STATUS_OK;
}

// Long documents: a window that ends below the physical height.
DWORD CTWAINwrap::ConfigLongDocument(ConfigState& state) {
  CTWAINsession& session = state.session;
  // yExtent is still the bottom edge here, not a height, so an offset from the top counts: 4500
  // lines at 300 end at 15 inches. The widening to 64 bits comes before the multiplication, which
  // would overflow 32 bits from 32768 lines on.
  FixedValue bottom =
      FixedValue::Fixed(static_cast<int64_t>(state.info.Window.yExtent) * 65536 / state.info.Yresolution);
  FixedValue physical;
  LMN45_MAPPED(session.GetCapCurrent(ICAP_PHYSICALHEIGHT, &physical, nullptr));
  // A window that fits sends nothing, so the source keeps the long-document setting it had.
  if (bottom > physical) {
    LMN45_FATAL(session.SetCap(CAP_ZEL_LONGDOCUMENT, TWTY_BOOL, TWON_ONEVALUE, 1));
    LMN45_FATAL(session.SetCap(CAP_ZEL_LONGDOCUMENTLIMIT, TWTY_BOOL, TWON_ONEVALUE, 0));
  }
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigLineSize(ConfigState& state) {
  // Rounds the line up to a multiple of 4 bytes: 319 becomes 320, and 320 stays.
  state.info.WidthBytes = (state.info.WidthBytes + 3) / 4 * 4;
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigMinimumSize(ConfigState& state) {
  _CWSCANINFO& info = state.info;
  FixedValue minimum;
  // A source that does not report a minimum is no error; the size then stays as asked.
  if (state.session.GetCapCurrent(ICAP_MINIMUMWIDTH, &minimum, nullptr) == 0) {
    LONG pixels = InchesToPixels(minimum, info.Xresolution);
    if (info.Window.xExtent - info.Window.xPos < pixels) {
      info.WidthPixels = pixels;
      info.Window.xExtent = info.Window.xPos + pixels;
      // The line size must follow the new width, in whole bytes and then in multiples of 4: 750
      // pixels of 1 bit need 94 bytes, rounded up to 96.
      info.WidthBytes = static_cast<LONG>((static_cast<int64_t>(pixels) * info.PixelBits + 7) / 8 + 3) / 4 * 4;
    }
  }
  if (state.session.GetCapCurrent(ICAP_MINIMUMHEIGHT, &minimum, nullptr) == 0) {
    LONG lines = InchesToPixels(minimum, info.Yresolution);
    if (info.Window.yExtent - info.Window.yPos < lines) {
      info.Lines = lines;
      info.Window.yExtent = info.Window.yPos + lines;
    }
  }
  return CWHARDWARE_STATUS_OK;
}

// The window becomes the size of the scan area at the origin.
DWORD CTWAINwrap::ConfigImageLayout(ConfigState& state) {
  _CWSCANINFO& info = state.info;
  // The extents are edges until here and sizes afterwards, so both subtractions must come before
  // the positions are cleared: 100..2650 becomes 0..2550. The frame's Left and Top stay 0 from the
  // initialiser.
  info.Window.xExtent -= info.Window.xPos;
  info.Window.yExtent -= info.Window.yPos;
  info.Window.xPos = info.Window.yPos = 0;
  TW_IMAGELAYOUT layout{};
  layout.Frame.Right = PixelsToInches(info.Window.xExtent, info.Xresolution);
  layout.Frame.Bottom = PixelsToInches(info.Window.yExtent, info.Yresolution);
  layout.DocumentNumber = layout.PageNumber = layout.FrameNumber = 1;
  LMN45_FATAL(state.session.SetImageLayout(layout));
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigMirror(ConfigState& state) {
  LMN45_FATAL(state.session.SetCap(CAP_ZEL_MIRROR, TWTY_BOOL, TWON_ONEVALUE, state.info.Mirror != 0 ? 1 : 0));
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigDoubleFeed(ConfigState& state) {
  CTWAINsession& session = state.session;
  // Either of the two bits is enough to turn on ultrasonic detection.
  if (state.info.AutoBack & 0x300) {
    LMN45_FATAL(session.SetCap(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, TWON_ONEVALUE, TWDF_ULTRASONIC));
    LMN45_FATAL(session.SetCap(CAP_DOUBLEFEEDDETECTIONRESPONSE, TWTY_UINT16, TWON_ONEVALUE,
                               state.info.ScanDirection != 0 ? 1 : 0));
  } else {
    LMN45_FATAL(session.SetCap(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, TWON_ARRAY, 0, true));
  }
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigEndorser(ConfigState& state) {
  const _CWSCANINFO& info = state.info;
  // With an Endorser of 0 nothing is sent, and automatic feeding also keeps its setting. Otherwise
  // automatic feeding is turned off for feeder scans and on for the rest.
  if (info.Endorser != 0) {
    LMN45_FATAL(state.session.SetCap(CAP_AUTOFEED, TWTY_BOOL, TWON_ONEVALUE, IsFeeder(info.ScanHardware) ? 0 : 1));
    LMN45_FATAL(state.session.SetCap(CAP_ZEL_ENDORSER, TWTY_UINT16, TWON_ONEVALUE, info.Endorser));
  }
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigImageProcessing(ConfigState& state) {
  CTWAINsession& session = state.session;
  const ScanOptionText& options = state.in.options;
  const bool autoCrop = options.Get("AutoCrop=") != 0;
  LMN45_FATAL(session.SetCap(ICAP_AUTOMATICBORDERDETECTION, TWTY_BOOL, TWON_ONEVALUE, autoCrop ? 1 : 0));
  // A VRS scan detects the page length even when cropping is off.
  LMN45_FATAL(
      session.SetCap(ICAP_AUTOMATICLENGTHDETECTION, TWTY_BOOL, TWON_ONEVALUE, state.in.vrs || autoCrop ? 1 : 0));
  LMN45_FATAL(
      session.SetCap(ICAP_AUTOMATICDESKEW, TWTY_BOOL, TWON_ONEVALUE, options.Get("AutoDeskew=") != 0 ? 1 : 0));
  LMN45_FATAL(session.SetCap(ICAP_AUTOMATICCOLORENABLED, TWTY_BOOL, TWON_ONEVALUE, state.in.autoColor ? 1 : 0));
  LMN45_FATAL(session.SetCap(ICAP_AUTODISCARDBLANKPAGES, TWTY_INT32, TWON_ONEVALUE,
                             options.Get("BlankPageRemoval=") != 0 ? TWBP_AUTO : TWBP_DISABLE));
  LMN45_FATAL(
      session.SetCap(CAP_ZEL_EDGECLEANUP, TWTY_INT32, TWON_ONEVALUE, options.Get("EdgeCleanup=") != 0 ? 1 : 0));
  // ConfigThresholdGroup sends the same filter, but only when its group applies; this call covers
  // the other scans.
  LMN45_FATAL(session.SetCap(ICAP_FILTER, TWTY_UINT16, TWON_ONEVALUE, state.in.dropout));
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigRotation(ConfigState& state) {
  CTWAINsession& session = state.session;
  const int rotate = state.in.options.Get("RotateImage=");
  // Values 1 to 3 are quarter turns, so 3 gives 270 degrees, and 4 leaves the turning to the
  // source. Any other value sends 0, which clears a rotation set earlier.
  if (rotate >= 1 && rotate <= 3) {
    LMN45_FATAL(session.SetCap(ICAP_ROTATION, TWTY_FIX32, TWON_ONEVALUE, rotate * 90));
  } else if (rotate == 4) {
    LMN45_FATAL(session.SetCap(ICAP_AUTOMATICROTATE, TWTY_BOOL, TWON_ONEVALUE, 1));
  } else {
    LMN45_FATAL(session.SetCap(ICAP_ROTATION, TWTY_FIX32, TWON_ONEVALUE, 0));
  }
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigFlipBackSide(ConfigState& state) {
  const ScanOptionText& options = state.in.options;
  // The -1 marks an option not given: a missing or negative value sends nothing, while a 0 is sent
  // as an explicit off. Automatic rotation (4) skips the setting altogether.
  int flip = -1;
  if (options.Get("RotateImage=") != 4 && options.Find("FlipBackSide=", &flip) && flip >= 0)
    LMN45_FATAL(state.session.SetCap(CAP_ZEL_FLIPBACKSIDE, TWTY_BOOL, TWON_ONEVALUE, flip != 0 ? 1 : 0));
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigBrightnessContrast(ConfigState& state) {
  const ScanConfigInputs& in = state.in;
  // Skipped only for a black and white scan with a dynamic threshold and no automatic colour,
  // because ConfigThresholdGroup has already sent values relative to the source's own, and these
  // absolute ones would overwrite them.
  if (!in.thresholdGroup || !state.dynamic || in.pixelType != TWPT_BW || in.autoColor) {
    // Maps 0..100 to -1000..1000, so 50 gives 0 and 75 gives 500. A VRS scan sends 0 for both; its
    // record goes to SetResponseTables in the next step.
    int64_t brightness = in.vrs ? 0 : static_cast<int64_t>(state.info.Intensity) * 20 - 1000;
    int64_t contrast = in.vrs ? 0 : static_cast<int64_t>(state.info.Contrast) * 20 - 1000;
    LMN45_FATAL(state.session.SetCap(ICAP_BRIGHTNESS, TWTY_FIX32, TWON_ONEVALUE, brightness));
    LMN45_FATAL(state.session.SetCap(ICAP_CONTRAST, TWTY_FIX32, TWON_ONEVALUE, contrast));
  }
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::ConfigVrsResponses(ConfigState& state) {
  if (!state.in.vrs) return CWHARDWARE_STATUS_OK;
  LMN45_FATAL(state.session.SetCap(ICAP_OVERSCAN, TWTY_UINT16, TWON_ONEVALUE, (state.info.AutoBack & 0x800) ? 1 : 0));
  // Black and white scans pass through here with success, as SetResponseTables sends tables only
  // for grey and colour.
  return SetResponseTables(&state.info);
}
