// The configuration from the source's own settings block (custom data) and the read-backs
// that fill the application's record from what the source is set to.
#include <string>
#include <vector>

#include "cw4hal/ScanSteps.h"
#include "cw4hal/TWAINwrap.h"

namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A read of the current value: false when it failed; *fatal set on the fatal result.
bool Read(CTWAINsession* session, TW_UINT16 cap, FixedValue* value, TW_UINT16* type, bool* fatal) {
  TWRESULT result = session->GetCapCurrent(cap, value, type);
  if (IsFatal(result)) *fatal = true;
  return result == 0;
}

}  // namespace

// Reads a capability inside a condition and still leaves the whole function on a fatal result: the
// DWORD thrown is caught by the function's own try block and becomes its return value. A function
// using this needs a local named session and a catch of DWORD, which matches the thrown type
// exactly. An ordinary refusal just gives false.
#define LMN45_READ(cap, value, type)                                  \
  [&]() {                                                             \
    bool fatal_ = false;                                              \
    bool read_ = Read(session, cap, value, type, &fatal_);            \
    if (fatal_) throw static_cast<DWORD>(CWHARDWARE_STATUS_FAIL);     \
    return read_;                                                     \
  }()

DWORD CTWAINwrap::ConfigDSData(_CWSCANINFO* pinfo) {
  CTWAINsession* session = Session();
  // TWAIN state 4 means that the source is open but not enabled, the state in which capabilities
  // are negotiated.
  if (!pinfo || !session || session->m_state != 4) return CWHARDWARE_STATUS_FAIL;
  pinfo->Endorser = 0;
  // Kept in a local because Value is cleared below, while the duplex step still needs to know
  // which command came.
  const LONG apply = pinfo->Value;
  if (apply == CWDSDATA_APPLY || apply == CWDSDATA_APPLY_SYNC) {
    pinfo->Value = 0;
    if (pinfo->Mirror != 0 && pinfo->Negative != 0) {
      // In this call Mirror carries a 32-bit handle and Negative the size of its data. Going
      // through DWORD stops sign extension in a 64-bit build: 0x80001000 stays that value instead
      // of becoming 0xFFFFFFFF80001000.
      HANDLE data = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(static_cast<DWORD>(pinfo->Mirror)));
      LMN45_MAPPED(session->SetCustomDSData(static_cast<DWORD>(pinfo->Negative), data));
    }
  }
  // These three follow the settings block so that they win over whatever it holds: no progress
  // window, transfer through memory, and -1 for as many images as there are.
  LMN45_MAPPED(session->SetCap(CAP_INDICATORS, TWTY_BOOL, TWON_ONEVALUE, 0));
  LMN45_MAPPED(session->SetCap(ICAP_XFERMECH, TWTY_UINT16, TWON_ONEVALUE, TWSX_MEMORY));
  LMN45_MAPPED(session->SetCap(CAP_XFERCOUNT, TWTY_INT16, TWON_ONEVALUE, -1));
  // Has to run first, because the duplex and double-feed steps depend on the ScanHardware it may
  // set.
  DWORD status = PaperPathReadBack(pinfo);
  if (status != CWHARDWARE_STATUS_OK) return status;
  if (apply == CWDSDATA_APPLY_SYNC && IsFeeder(pinfo->ScanHardware)) {
    FixedValue value;
    TW_UINT16 type = 0;
    TWRESULT result = session->GetCapCurrent(CAP_DUPLEXENABLED, &value, &type);
    LMN45_FATAL(result);
    // Writes only when source and record disagree. Where ADF or Sheetfed is above 1,
    // DuplexReadBack then puts the value the source really holds into the record.
    if (result == 0 && type == TWTY_BOOL && (value.Raw() != 0) != (pinfo->Duplex != 0))
      session->SetCap(CAP_DUPLEXENABLED, TWTY_BOOL, TWON_ONEVALUE, pinfo->Duplex != 0 ? 1 : 0);
  }
  // The first step that does not return OK ends the configuration, leaving the record filled only
  // up to that point.
  for (DWORD (CTWAINwrap::*step)(_CWSCANINFO*) :
       {&CTWAINwrap::DuplexReadBack, &CTWAINwrap::DoubleFeedReadBack, &CTWAINwrap::CompressionReadBack,
        &CTWAINwrap::GeometryReadBack, &CTWAINwrap::InputFlagReadBack}) {
    status = (this->*step)(pinfo);
    if (status != CWHARDWARE_STATUS_OK) return status;
  }
  return CWHARDWARE_STATUS_OK;
}

// Works out which paper path the source will use. A loaded feeder selects the feeder, an empty one
// with medium sensing selects the flatbed, and manual feeding accepts an empty feeder. Where a
// needed value cannot be read, ScanHardware stays as the application set it.
DWORD CTWAINwrap::PaperPathReadBack(_CWSCANINFO* pinfo) try {
  CTWAINsession* session = Session();
  if (pinfo->ADF == 0 && pinfo->Sheetfed == 0) return CWHARDWARE_STATUS_OK;
  FixedValue value;
  TW_UINT16 type = 0;
  bool sensing = false;
  bool select = false;
  if (pinfo->Flatbed != 0 && LMN45_READ(CAP_AUTOMATICSENSEMEDIUM, &value, &type) && value.Raw() != 0) {
    sensing = true;
    // With medium sensing on, the feeder is enabled here, so the check below for a disabled feeder
    // is skipped.
    LMN45_FATAL(session->SetCap(CAP_FEEDERENABLED, TWTY_BOOL, TWON_ONEVALUE, 1));
    select = true;
  }
  if (!select) {
    if (!LMN45_READ(CAP_FEEDERENABLED, &value, &type) || type != TWTY_BOOL || value.Raw() == 0)
      return CWHARDWARE_STATUS_OK;
  }
  // A flatbed input selected: the first other input whose camera is enabled. The selection is
  // a TW_STR255 capability; one of another width is not this source's and is left alone.
  std::string input;
  TW_UINT16 inputType = 0;
  TWRESULT result = session->GetStringCap(CAP_ZEL_INPUTSELECTION, &input, &inputType);
  LMN45_FATAL(result);
  if (result == 0 && inputType == TWTY_STR255 && Contains(input, "Flatbed")) {
    std::vector<std::string> inputs;
    LMN45_FATAL(session->EnumStringCap(CAP_ZEL_INPUTSELECTION, &inputs));
    for (const std::string& candidate : inputs) {
      if (Contains(candidate, "Flatbed")) continue;
      // The input has to be selected before its camera state is read. If no camera proves enabled,
      // the last input tried stays selected.
      LMN45_FATAL(session->SetStringCap(CAP_ZEL_INPUTSELECTION, TWTY_STR255, candidate));
      if (LMN45_READ(CAP_CAMERAENABLED, &value, &type) && type == TWTY_BOOL && value.Raw() != 0) break;
    }
  }
  if (!LMN45_READ(CAP_FEEDERLOADED, &value, &type) || type != TWTY_BOOL) return CWHARDWARE_STATUS_OK;
  if (value.Raw() != 0) {
    // Sheetfed wins when the record has both kinds of feeder.
    pinfo->ScanHardware = pinfo->Sheetfed != 0 ? CWSCANHRDW_SHEETFED : CWSCANHRDW_ADF;
    return CWHARDWARE_STATUS_OK;
  }
  bool manual = false;
  // With automatic feeding off, paper is put in by hand, so an empty feeder is no error. Only this
  // case fills Endorser, which ConfigDSData set to 0.
  if (LMN45_READ(CAP_AUTOFEED, &value, &type) && type == TWTY_BOOL && value.Raw() == 0) {
    manual = true;
    if (LMN45_READ(CAP_ZEL_ENDORSER, &value, &type) && type == TWTY_UINT16) pinfo->Endorser = value.ToInt32();
  }
  if (pinfo->Flatbed != 0 && sensing) {
    if (!manual) pinfo->ScanHardware = CWSCANHRDW_FLATBED;
    return CWHARDWARE_STATUS_OK;
  }
  return manual ? static_cast<DWORD>(CWHARDWARE_STATUS_OK) : static_cast<DWORD>(CWHARDWARE_STATUS_ADF_EMPTY);
} catch (DWORD status) {
  return status;
}

DWORD CTWAINwrap::DuplexReadBack(_CWSCANINFO* pinfo) try {
  CTWAINsession* session = Session();
  // A feeder counts as two-sided only when ADF or Sheetfed is above 1. Other devices get Duplex 0
  // whatever the application asked for.
  if (!IsFeeder(pinfo->ScanHardware) || (pinfo->ADF <= 1 && pinfo->Sheetfed <= 1)) {
    pinfo->Duplex = 0;
    return CWHARDWARE_STATUS_OK;
  }
  FixedValue value;
  TW_UINT16 type = 0;
  if (LMN45_READ(CAP_DUPLEXENABLED, &value, &type) && type == TWTY_BOOL) pinfo->Duplex = value.Raw() != 0 ? 1 : 0;
  return CWHARDWARE_STATUS_OK;
} catch (DWORD status) {
  return status;
}

DWORD CTWAINwrap::DoubleFeedReadBack(_CWSCANINFO* pinfo) try {
  CTWAINsession* session = Session();
  // Clears both bits but can set only 0x100 again: 0x4300 becomes 0x4000, then 0x4100 if
  // ultrasonic detection is on. The other bits of AutoBack are kept.
  pinfo->AutoBack &= ~0x300;
  pinfo->ScanDirection = 0;
  if (pinfo->ScanHardware != CWSCANHRDW_ADF) return CWHARDWARE_STATUS_OK;
  FixedValue value;
  TW_UINT16 type = 0;
  if (LMN45_READ(CAP_DOUBLEFEEDDETECTION, &value, &type) && type == TWTY_UINT16 && value.ToInt32() == TWDF_ULTRASONIC) {
    pinfo->AutoBack |= 0x100;
    if (LMN45_READ(CAP_DOUBLEFEEDDETECTIONRESPONSE, &value, &type) && type == TWTY_UINT16 && value.ToInt32() == 1)
      pinfo->ScanDirection = 1;
  }
  return CWHARDWARE_STATUS_OK;
} catch (DWORD status) {
  return status;
}

DWORD CTWAINwrap::CompressionReadBack(_CWSCANINFO* pinfo) {
  CTWAINsession* session = Session();
  const DWORD compression = static_cast<DWORD>(pinfo->Compression);
  // The low word must be exactly 1 for JPEG compression, while bit 4 alone asks only for the JPEG
  // transfer. So 1 gives TWCP_JPEG with the transfer flag, and 4 gives TWCP_NONE with it.
  const int target = (compression & 0xFFFF) == 1 ? TWCP_JPEG : TWCP_NONE;
  const bool jpeg = (compression & 0xFFFF) == 1 || (compression & 4);
  std::string current;
  TW_UINT16 currentType = 0;
  // The loop below selects one input after another, so the current selection is saved here to be
  // restored at the end.
  TWRESULT result = session->GetStringCap(CAP_ZEL_INPUTSELECTION, &current, &currentType);
  LMN45_FATAL(result);
  if (result != 0 || currentType != TWTY_STR255) {
    pinfo->Compression &= ~1;
    return CWHARDWARE_STATUS_OK;
  }
  std::vector<std::string> inputs;
  LMN45_FATAL(session->EnumStringCap(CAP_ZEL_INPUTSELECTION, &inputs));
  bool handled = false;
  for (const std::string& input : inputs) {
    if (Contains(input, "Mono")) continue;
    LMN45_FATAL(session->SetStringCap(CAP_ZEL_INPUTSELECTION, TWTY_STR255, input));
    LMN45_MAPPED(session->SetCap(ICAP_COMPRESSION, TWTY_UINT16, TWON_ONEVALUE, target));
    if (jpeg) LMN45_MAPPED(Tolerated(session->SetCap(CAP_ZEL_JPEGTRANSFER, TWTY_BOOL, TWON_ONEVALUE, 1)));
    handled = true;
  }
  LMN45_FATAL(session->SetStringCap(CAP_ZEL_INPUTSELECTION, TWTY_STR255, current));
  // With no input other than "Mono" ones, nothing was set, so bit 0 is taken back from the record.
  if (!handled) pinfo->Compression &= ~1;
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::GeometryReadBack(_CWSCANINFO* pinfo) try {
  CTWAINsession* session = Session();
  FixedValue value;
  TW_UINT16 type = 0;
  // Read before the layout because the pixel conversion uses it. The horizontal value serves for
  // both directions; if it is refused, the record's own resolution is used.
  if (LMN45_READ(ICAP_XRESOLUTION, &value, &type) && type == TWTY_FIX32)
    pinfo->Xresolution = pinfo->Yresolution = value.ToInt32();
  TW_IMAGELAYOUT layout{};
  TWRESULT result = session->GetImageLayout(&layout);
  LMN45_FATAL(result);
  // A refused layout leaves the geometry as it was.
  if (result == 0) {
    auto pixels = [&](TW_FIX32 edge) {
      // Multiplies before dividing so that the fraction of the 16.16 value counts: an edge at 8.5
      // with 300 dpi gives 557056 * 300 / 65536 = 2550.
      return static_cast<LONG>(FixedValue::FromFix32(edge).AsFixedRaw() * pinfo->Xresolution / 65536);
    };
    pinfo->Window.xPos = pixels(layout.Frame.Left);
    pinfo->Window.yPos = pixels(layout.Frame.Top);
    pinfo->Window.xExtent = pixels(layout.Frame.Right);
    pinfo->Window.yExtent = pixels(layout.Frame.Bottom);
    pinfo->WidthPixels = pinfo->Window.xExtent - pinfo->Window.xPos;
    pinfo->Lines = pinfo->Window.yExtent - pinfo->Window.yPos;
  }
  if (LMN45_READ(ICAP_PIXELTYPE, &value, &type) && type == TWTY_UINT16)
    pinfo->PixelBits = value.ToInt32() == TWPT_GRAY ? 8 : value.ToInt32() == TWPT_RGB ? 24 : 1;
  // Rows are padded to 4 bytes here, unlike in ConfigScan: 2550 pixels of 24 bits are 7650 bytes,
  // padded to 7652. The 64-bit product keeps a wide row from overflowing.
  pinfo->WidthBytes =
      static_cast<LONG>(((static_cast<int64_t>(pinfo->PixelBits) * pinfo->WidthPixels + 7) / 8 + 3) / 4 * 4);
  return CWHARDWARE_STATUS_OK;
} catch (DWORD status) {
  return status;
}

DWORD CTWAINwrap::InputFlagReadBack(_CWSCANINFO* pinfo) try {
  CTWAINsession* session = Session();
  FixedValue value;
  TW_UINT16 type = 0;
  // The bit is only ever added: with another value or a refused read, AutoBack keeps what the
  // application put there.
  if (LMN45_READ(CAP_ZEL_INPUTFLAGS, &value, &type) && type == TWTY_UINT16 &&
      (value.ToInt32() == 1 || value.ToInt32() == 3))
    pinfo->AutoBack |= 0x4000;
  return CWHARDWARE_STATUS_OK;
} catch (DWORD status) {
  return status;
}
