// The scan configuration: the capability sequence the source records for records and option
// texts, the result kinds, the window and layout; the gamma tables and the tone curve; the
// configuration from the source's own settings and its read-backs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cw4hal/TWAINwrap.h"
#include "cw4hal/tests/StandInSource.h"
#include "platform/base/GlobalMemory.h"
#include "platform/registry/Registry.h"

namespace {

using cw4test::kSourcePath;

const std::map<TW_UINT16, const char*>& Names() {
  static const std::map<TW_UINT16, const char*> names = {
      {CAP_INDICATORS, "INDICATORS"}, {ICAP_XFERMECH, "XFERMECH"}, {CAP_FEEDERENABLED, "FEEDER"},
      {CAP_AUTOMATICSENSEMEDIUM, "SENSEMEDIUM"}, {CAP_XFERCOUNT, "XFERCOUNT"}, {CAP_DUPLEXENABLED, "DUPLEX"},
      {ICAP_PIXELTYPE, "PIXELTYPE"}, {ICAP_BITDEPTHREDUCTION, "BDR"}, {ICAP_HALFTONES, "HALFTONES"},
      {ICAP_BRIGHTNESS, "BRIGHTNESS"}, {ICAP_CONTRAST, "CONTRAST"}, {ICAP_NOISEFILTER, "NOISEFILTER"},
      {ICAP_FILTER, "FILTER"}, {ICAP_THRESHOLD, "THRESHOLD"}, {ICAP_COMPRESSION, "COMPRESSION"},
      {CAP_ZEL_JPEGTRANSFER, "JPEGTRANSFER"}, {ICAP_JPEGQUALITY, "JPEGQUALITY"}, {ICAP_XRESOLUTION, "XRES"},
      {CAP_ZEL_VRSMODE, "VRSMODE"}, {CAP_ZEL_VRSENABLED, "VRSENABLED"}, {CAP_ZEL_LONGDOCUMENT, "LONGDOC"},
      {CAP_ZEL_LONGDOCUMENTLIMIT, "LONGDOCLIMIT"}, {CAP_ZEL_MIRROR, "MIRROR"},
      {CAP_DOUBLEFEEDDETECTION, "DOUBLEFEED"}, {CAP_DOUBLEFEEDDETECTIONRESPONSE, "DFRESPONSE"},
      {CAP_AUTOFEED, "AUTOFEED"}, {CAP_ZEL_ENDORSER, "ENDORSER"}, {ICAP_AUTOMATICBORDERDETECTION, "BORDER"},
      {ICAP_AUTOMATICLENGTHDETECTION, "LENGTH"}, {ICAP_AUTOMATICDESKEW, "DESKEW"},
      {ICAP_AUTOMATICCOLORENABLED, "AUTOCOLOR"}, {ICAP_AUTODISCARDBLANKPAGES, "BLANK"},
      {CAP_ZEL_EDGECLEANUP, "EDGE"}, {ICAP_ROTATION, "ROTATION"}, {ICAP_AUTOMATICROTATE, "AUTOROTATE"},
      {CAP_ZEL_FLIPBACKSIDE, "FLIP"}, {ICAP_OVERSCAN, "OVERSCAN"}, {CAP_ZEL_INPUTSELECTION, "INPUT"},
  };
  return names;
}

// A recorded setting as NAME=value (signed by its item type, fixed values as whole.frac).
std::string Text(const TwainSourceSetting& s) {
  auto name = Names().find(s.cap);
  char buffer[96];
  // A capability without a name is printed as its number, so an unexpected setting still shows up
  // in a failed comparison.
  std::string head = name != Names().end() ? name->second : std::to_string(s.cap);
  if (s.itemType >= TWTY_STR32 && s.itemType <= TWTY_STR255) return head + "=" + s.text;
  // An array without items has no value to print. It appears as NAME=[], which keeps it distinct
  // from a setting of 0.
  if (s.count == 0) return head + "=[]";
  switch (s.itemType) {
    // Recorded values are held unsigned, so the cast restores the sign: a transfer count of 0xFFFF
    // prints as -1.
    case TWTY_INT16: std::snprintf(buffer, sizeof(buffer), "%d", static_cast<int16_t>(s.value)); break;
    case TWTY_INT32: std::snprintf(buffer, sizeof(buffer), "%d", static_cast<int32_t>(s.value)); break;
    case TWTY_FIX32:
      // The whole part is in the low 16 bits and the fraction in the high 16. So 300 prints as
      // "300", while 8.5, held as 0x80000008, prints as "8+32768/65536".
      if ((s.value >> 16) == 0) std::snprintf(buffer, sizeof(buffer), "%d", static_cast<int16_t>(s.value & 0xFFFF));
      else std::snprintf(buffer, sizeof(buffer), "%d+%u/65536", static_cast<int16_t>(s.value & 0xFFFF), s.value >> 16);
      break;
    default: std::snprintf(buffer, sizeof(buffer), "%u", s.value);
  }
  return head + "=" + buffer;
}

// A bitonal duplex feeder scan of a letter page at 300 dpi.
_CWSCANINFO Letter() {
  _CWSCANINFO info{};
  info.ADF = 2;
  info.ScanHardware = CWSCANHRDW_ADF;
  info.Duplex = 1;
  info.DataType = CWSCANMODE_BITONAL;
  info.PixelBits = 1;
  info.Xresolution = info.Yresolution = 300;
  // 8.5 by 11 inches at 300 dpi is 2550 by 3300 pixels. At one bit each, a line needs 2550 / 8 =
  // 318.75 bytes, hence 319 before the configuration aligns it.
  info.Window = _CWSCANWINDOW{0, 0, 2550, 3300};
  info.WidthPixels = 2550;
  info.Lines = 3300;
  info.WidthBytes = 319;
  // 50 is the neutral middle of the scale: the brightness and contrast sent for it are both 0.
  info.Intensity = info.Contrast = info.Threshold = 50;
  return info;
}

class ScanConfigTest : public ::testing::Test {
 protected:
  // Configures the record after a fresh initialisation; the settings of the configuration.
  std::vector<std::string> Configure(_CWSCANINFO* info, const char* options, DWORD* status,
                                     void (*arrange)(cw4test::StandInSource&) = nullptr) {
    // Reset comes first so that settings and refusals from an earlier case do not leak in. The
    // arrangement follows before Initialize, so a refusal set here is already in force during
    // initialisation.
    source.Reset();
    if (arrange) arrange(source);
    _CWSCANINFO init{};
    EXPECT_EQ(wrap.Initialize(&init, kSourcePath), 0u);
    // Settings made by Initialize lie before this index and are left out of the result.
    TW_UINT32 first = source.SettingCount();
    std::string text = options ? options : "";
    // The record carries the option text as a 32-bit address. The string must outlive ConfigScan,
    // and the address is no longer valid once Configure returns. Without options Value is left as
    // the caller set it.
    if (options) info->Value = static_cast<LONG>(reinterpret_cast<ULONG_PTR>(text.c_str()));
    *status = wrap.ConfigScan(info);
    std::vector<std::string> settings;
    for (TW_UINT32 i = first; i < source.SettingCount(); ++i) settings.push_back(Text(source.Setting(i)));
    return settings;
  }
  // The layout starts zeroed, so if the source recorded none the result reads as an empty frame.
  TW_IMAGELAYOUT Layout() {
    TW_IMAGELAYOUT layout{};
    source.Recorded(DAT_IMAGELAYOUT, &layout, sizeof(layout));
    return layout;
  }
  // Declared before wrap and therefore destroyed after it, so the source is still there while the
  // wrapper is torn down.
  cw4test::StandInSource source;
  CTWAINwrapOver wrap;
};

std::string Joined(const std::vector<std::string>& items) {
  std::string all;
  for (const std::string& item : items) all += item + " ";
  return all;
}

// Whether expected appears in order within settings.
bool InOrder(const std::vector<std::string>& settings, const std::vector<std::string>& expected) {
  // One pass is enough: each setting can satisfy at most the next expected item, and gaps are
  // allowed. A repeated item needs as many settings, so {"FILTER=1", "FILTER=1"} is not met by a
  // single FILTER=1. An empty list is always met.
  size_t at = 0;
  for (const std::string& s : settings)
    if (at < expected.size() && s == expected[at]) ++at;
  return at == expected.size();
}

TEST_F(ScanConfigTest, TheFullSequenceOfABitonalDuplexScan) {
  _CWSCANINFO info = Letter();
  // Starts non-zero, so a 0 afterwards must have come from ConfigScan.
  DWORD status = 1;
  std::vector<std::string> settings = Configure(&info, nullptr, &status);
  EXPECT_EQ(status, 0u);
  // The feeder's two values are probed (set to FALSE, then back) before sensing is chosen.
  const std::vector<std::string> expected = {
      "INDICATORS=0", "XFERMECH=2",   "FEEDER=0",     "FEEDER=1",   "SENSEMEDIUM=0", "FEEDER=1",
      "XFERCOUNT=-1", "DUPLEX=1",     "PIXELTYPE=0",  "FILTER=3",   "THRESHOLD=127", "PIXELTYPE=0",
      "COMPRESSION=0", "XRES=300",    "MIRROR=0",     "DOUBLEFEED=[]", "BORDER=0",   "LENGTH=0",
      "DESKEW=0",     "AUTOCOLOR=0",  "BLANK=-2",     "EDGE=0",     "FILTER=3",      "ROTATION=0",
      "BRIGHTNESS=0", "CONTRAST=0",   "FEEDER=1"};
  // Compares the whole list, so an extra, missing or swapped setting fails here, unlike the
  // InOrder checks in the other tests.
  EXPECT_EQ(settings, expected) << Joined(settings);
  // The window is the scan area at the origin; the layout is in inches.
  EXPECT_EQ(info.Window.xPos, 0);
  EXPECT_EQ(info.Window.xExtent, 2550);
  // Lines are padded to four bytes: 2550 bits take 80 words of 32 bits, which is 320 bytes instead
  // of the record's 319.
  EXPECT_EQ(info.WidthBytes, 320);
  TW_IMAGELAYOUT layout = Layout();
  // 2550 / 300 = 8.5 inches, so the whole part is 8 and the fraction is half of 65536, 0x8000.
  EXPECT_EQ(layout.Frame.Right.Whole, 8);
  EXPECT_EQ(layout.Frame.Right.Frac, 0x8000);
  EXPECT_EQ(layout.Frame.Bottom.Whole, 11);
  EXPECT_EQ(layout.PageNumber, 1u);
}

// Each case changes the letter record, the option text or the source, and lists what must and must
// not be sent. Refusals end differently: a bad value for the resolution tries another one (250
// goes to 300, 700 falls back to 600), a paper jam is returned as its own status, and a bummer at
// the mirror setting gives the general failure. A bad value for the threshold does not stop the
// sequence.
TEST_F(ScanConfigTest, SequencesOfRecordsAndOptions) {
  struct Case {
    const char* what;
    // These are plain function pointers, so the lambdas in the table cannot capture anything.
    void (*record)(_CWSCANINFO&);
    const char* options;
    void (*arrange)(cw4test::StandInSource&);
    DWORD status;
    // Expected settings in this order, with others allowed in between.
    std::vector<std::string> inOrder;
    // Each of these is searched for alone and must not appear anywhere in the sequence.
    std::vector<std::string> absent;
  };
  auto none = [](_CWSCANINFO&) {};
  // In Compression the high word is the JPEG quality and the low word holds flags. 0x00960001 asks
  // for quality 150 and is limited to 100; 0x00320004 asks for 50 and turns on JPEG transfer while
  // the compression itself stays 0. A window 6000 lines high at 300 dpi is 20 inches, which
  // switches on long-document mode.
  const Case cases[] = {
      {"halftone after BDR=3", none, "BDR=3", nullptr, 0,
       {"PIXELTYPE=0", "BDR=1", "HALFTONES=Bayer", "NOISEFILTER=0", "FILTER=3", "THRESHOLD=127", "BRIGHTNESS=0"},
       {}},
      {"BDR=4 and despeckle", none, "Despeckle=1 BDR=4", nullptr, 0,
       {"BDR=1", "HALFTONES=Halftone", "NOISEFILTER=1"}, {}},
      {"BDR=0 sends threshold reduction", none, "BDR=0", nullptr, 0, {"BDR=0", "THRESHOLD=127"}, {"HALFTONES=Bayer"}},
      {"dynamic threshold of the source",
       [](_CWSCANINFO& i) { i.Intensity = 75; }, nullptr,
       [](cw4test::StandInSource& s) {
         // The source itself reports dynamic thresholding here, so this path is taken without a
         // BDR option. The fixed threshold must then not be sent.
         s.SetCap(ICAP_BITDEPTHREDUCTION, TWTY_UINT16, TWBR_DYNAMICTHRESHOLD, nullptr, 0);
         // Brightness starts from the source's own 200. Intensity 75 is halfway from the neutral
         // 50 to 100, and halfway from 200 to the top of 1000 is 600. Starting from 0 would give
         // 500, which the case lists as absent.
         s.SetCap(ICAP_BRIGHTNESS, TWTY_FIX32, 200, nullptr, 0);
       },
       0, {"PIXELTYPE=0", "BDR=4", "BRIGHTNESS=600", "CONTRAST=0", "FILTER=3", "PIXELTYPE=0"},
       {"THRESHOLD=127", "BRIGHTNESS=500"}},
      {"dynamic by BDR=2", none, "BDR=2", nullptr, 0, {"BDR=4", "BRIGHTNESS=0", "BDR=4"}, {"THRESHOLD=127"}},
      {"grey skips the threshold group", [](_CWSCANINFO& i) { i.DataType = CWSCANMODE_GREY; }, nullptr, nullptr, 0,
       {"XFERCOUNT=-1", "DUPLEX=1", "PIXELTYPE=1", "COMPRESSION=0"}, {"PIXELTYPE=0", "THRESHOLD=127"}},
      {"automatic colour", [](_CWSCANINFO& i) { i.DataType = CWSCANMODE_GREY; }, "AutoColorDetect=1", nullptr, 0,
       {"PIXELTYPE=0", "NOISEFILTER=0", "THRESHOLD=127", "PIXELTYPE=2", "AUTOCOLOR=1", "BRIGHTNESS=0"}, {}},
      {"colour drop-out from the record", [](_CWSCANINFO& i) { i.ColorDropOut = 0xFF00; }, nullptr, nullptr, 0,
       {"FILTER=1", "FILTER=1"}, {}},
      {"colour drop-out from the text", [](_CWSCANINFO& i) { i.ColorDropOut = 0xFF00; }, "ColorDropout=3", nullptr, 0,
       {"FILTER=2", "FILTER=2"}, {"FILTER=1"}},
      {"JPEG without quality", [](_CWSCANINFO& i) { i.Compression = 1; }, nullptr, nullptr, 0,
       {"COMPRESSION=6", "JPEGTRANSFER=1", "JPEGQUALITY=0"}, {}},
      {"JPEG quality at most 100", [](_CWSCANINFO& i) { i.Compression = 0x00960001; }, nullptr, nullptr, 0,
       {"COMPRESSION=6", "JPEGQUALITY=100"}, {}},
      {"JPEG transfer by bit 4", [](_CWSCANINFO& i) { i.Compression = 0x00320004; }, nullptr, nullptr, 0,
       {"COMPRESSION=0", "JPEGTRANSFER=1", "JPEGQUALITY=50"}, {}},
      {"VRS colour",
       [](_CWSCANINFO& i) {
         i.SupportedDataTypes = CWSCANMODE_USE_VRS_GAMMA;
         i.DataType = CWSCANMODE_COLOR;
         i.Compression = 1;
         // With VRS gamma in colour, the intensity of 80 comes out as the JPEG quality, and the
         // brightness sent is 0.
         i.Intensity = 80;
         i.AutoBack = 0x800;
       },
       nullptr, nullptr, 0,
       {"PIXELTYPE=2", "COMPRESSION=6", "JPEGQUALITY=80", "XRES=300", "VRSMODE=2", "VRSENABLED=1", "LENGTH=1",
        "BRIGHTNESS=0", "CONTRAST=0", "OVERSCAN=1", "FEEDER=1"},
       {"PIXELTYPE=0", "THRESHOLD=127"}},
      {"resolution refused: the next above", [](_CWSCANINFO& i) { i.Xresolution = 250; }, nullptr,
       [](cw4test::StandInSource& s) { s.RefuseSet(ICAP_XRESOLUTION, 250, TWRC_FAILURE, TWCC_BADVALUE); }, 0,
       {"XRES=250", "XRES=300", "MIRROR=0"}, {"XRES=200"}},
      {"resolution refused: the last below", [](_CWSCANINFO& i) { i.Xresolution = 700; }, nullptr,
       [](cw4test::StandInSource& s) { s.RefuseSet(ICAP_XRESOLUTION, 700, TWRC_FAILURE, TWCC_BADVALUE); }, 0,
       {"XRES=700", "XRES=600"}, {}},
      {"resolution refused otherwise: mapped", [](_CWSCANINFO& i) { i.Xresolution = 250; }, nullptr,
       [](cw4test::StandInSource& s) { s.RefuseSet(ICAP_XRESOLUTION, 250, TWRC_FAILURE, TWCC_PAPERJAM); },
       CWHARDWARE_STATUS_PAPERJAM, {"XRES=250"}, {"XRES=300", "MIRROR=0"}},
      {"long document", [](_CWSCANINFO& i) { i.Window.yExtent = 6000; }, nullptr, nullptr, 0,
       {"XRES=300", "LONGDOC=1", "LONGDOCLIMIT=0", "MIRROR=0"}, {}},
      {"double feed, stop and wait",
       [](_CWSCANINFO& i) {
         // With these two fields set, detection and its response are sent as values. Without them
         // an empty detection array goes out instead.
         i.AutoBack = 0x200;
         i.ScanDirection = 1;
       },
       nullptr, nullptr, 0, {"MIRROR=0", "DOUBLEFEED=0", "DFRESPONSE=1", "BORDER=0"}, {"DOUBLEFEED=[]"}},
      {"endorser on the feeder", [](_CWSCANINFO& i) { i.Endorser = 5; }, nullptr, nullptr, 0,
       {"DOUBLEFEED=[]", "AUTOFEED=0", "ENDORSER=5", "BORDER=0"}, {}},
      {"endorser on the flatbed",
       [](_CWSCANINFO& i) {
         // Autofeed is switched on for the flatbed and off for the feeder when an endorser is
         // given. The letter record still asks for duplex, but on the flatbed that is not sent.
         i.Endorser = 2;
         i.ScanHardware = CWSCANHRDW_FLATBED;
       },
       nullptr, nullptr, 0, {"FEEDER=0", "AUTOFEED=1", "ENDORSER=2", "FEEDER=0"}, {"DUPLEX=1"}},
      {"rotation 180 and flip", none, "RotateImage=2 FlipBackSide=1", nullptr, 0, {"ROTATION=180", "FLIP=1"}, {}},
      {"automatic rotation never flips", none, "RotateImage=4 FlipBackSide=1", nullptr, 0, {"AUTOROTATE=1"},
       {"ROTATION=0", "FLIP=1"}},
      {"image processing options", none, "AutoCrop=1 AutoDeskew=1 BlankPageRemoval=1 EdgeCleanup=1", nullptr, 0,
       {"BORDER=1", "LENGTH=1", "DESKEW=1", "AUTOCOLOR=0", "BLANK=-1", "EDGE=1"}, {}},
      {"mapped: a jam at the pixel type", none, nullptr,
       [](cw4test::StandInSource& s) { s.RefuseSet(ICAP_PIXELTYPE, kAnyValue, TWRC_FAILURE, TWCC_PAPERJAM); },
       CWHARDWARE_STATUS_PAPERJAM, {"PIXELTYPE=0"}, {"FILTER=3"}},
      {"fatal: the mirror setting", none, nullptr,
       [](cw4test::StandInSource& s) { s.RefuseSet(CAP_ZEL_MIRROR, kAnyValue, TWRC_FAILURE, TWCC_BUMMER); },
       CWHARDWARE_STATUS_FAIL, {"MIRROR=0"}, {"BORDER=0"}},
      {"a refused fatal setting goes on", none, nullptr,
       [](cw4test::StandInSource& s) { s.RefuseSet(ICAP_THRESHOLD, kAnyValue, TWRC_FAILURE, TWCC_BADVALUE); }, 0,
       {"THRESHOLD=127", "PIXELTYPE=0", "FEEDER=1"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh record, because the configuration writes its results back into
    // it.
    _CWSCANINFO info = Letter();
    c.record(info);
    DWORD status = 1;
    std::vector<std::string> settings = Configure(&info, c.options, &status, c.arrange);
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(InOrder(settings, c.inOrder)) << Joined(settings);
    for (const std::string& absent : c.absent)
      EXPECT_FALSE(InOrder(settings, {absent})) << absent << " in " << Joined(settings);
  }
}

TEST_F(ScanConfigTest, WindowsSizesAndRefusedValues) {
  struct Case {
    const char* what;
    void (*record)(_CWSCANINFO&);
    DWORD status;
    // The record's sizes expected after the call. In the failing cases they are the values that
    // went in.
    LONG widthPixels, widthBytes, lines, xExtent, yExtent;
    TW_INT16 rightWhole;
  };
  const Case cases[] = {
      // One inch square under a two-inch minimum: the minimum is scanned.
      {"minimum size",
       [](_CWSCANINFO& i) {
         // At 300 dpi the edge at 400 less the position of 100 leaves 300 pixels, or one inch. The
         // minimum raises that to 600 pixels, which take 75 bytes, padded to 76. The window also
         // moves to the origin.
         i.Window = _CWSCANWINDOW{100, 100, 400, 400};
         i.WidthPixels = i.Lines = 300;
         i.WidthBytes = 38;
       },
       0, 600, 76, 600, 600, 600, 2},
      // 40000 pixels at 100 dpi: 400 inches, past what 32-bit edge arithmetic holds.
      {"wide window in 64 bits",
       [](_CWSCANINFO& i) {
         // 40000 in 16.16 form is 2621440000, more than a signed 32-bit number holds (2147483647).
         // The quotient of 400 inches would fit again, so it is the step before the division that
         // needs 64 bits.
         i.Xresolution = i.Yresolution = 100;
         i.Window = _CWSCANWINDOW{0, 0, 40000, 1100};
         i.WidthPixels = 40000;
         i.Lines = 1100;
         i.WidthBytes = 5000;
       },
       0, 40000, 5000, 1100, 40000, 1100, 400},
      {"zero resolution", [](_CWSCANINFO& i) { i.Xresolution = 0; }, CWHARDWARE_STATUS_FAIL, 2550, 319, 3300, 2550, 3300, 0},
      {"negative y resolution", [](_CWSCANINFO& i) { i.Yresolution = -300; }, CWHARDWARE_STATUS_FAIL, 2550, 319, 3300,
       2550, 3300, 0},
      {"empty window", [](_CWSCANINFO& i) { i.Window.xExtent = 0; }, CWHARDWARE_STATUS_FAIL, 2550, 319, 3300, 0, 3300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _CWSCANINFO info = Letter();
    c.record(info);
    DWORD status = 1;
    std::vector<std::string> settings = Configure(&info, nullptr, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(info.WidthPixels, c.widthPixels);
    EXPECT_EQ(info.WidthBytes, c.widthBytes);
    EXPECT_EQ(info.Lines, c.lines);
    EXPECT_EQ(info.Window.xExtent, c.xExtent);
    // A bad resolution or an empty window must be turned down before the first setting is sent.
    // The line width stays at 319 as well, since the alignment to 320 is not reached. No layout
    // was sent, so the remaining checks do not apply.
    if (c.status != 0) {
      EXPECT_TRUE(settings.empty()) << Joined(settings);
      continue;
    }
    EXPECT_EQ(info.Window.yExtent, c.yExtent);
    EXPECT_EQ(info.Window.xPos, 0);
    EXPECT_EQ(info.Window.yPos, 0);
    EXPECT_EQ(Layout().Frame.Right.Whole, c.rightWhole);
  }
}

// Configuration is allowed in TWAIN state 4, with the source open but not yet enabled. It fails
// both before a session exists and in state 5.
TEST_F(ScanConfigTest, ConfigurationOutsideStateFourFails) {
  _CWSCANINFO info = Letter();
  EXPECT_EQ(wrap.ConfigScan(&info), static_cast<DWORD>(CWHARDWARE_STATUS_FAIL));  // no session
  _CWSCANINFO init{};
  ASSERT_EQ(wrap.Initialize(&init, kSourcePath), 0u);
  wrap.Session()->m_state = 5;
  EXPECT_EQ(wrap.ConfigScan(&info), static_cast<DWORD>(CWHARDWARE_STATUS_FAIL));
  // The state was changed by hand, so it is put back to the one the source is really in before the
  // wrapper is destroyed.
  wrap.Session()->m_state = 4;
}

TEST_F(ScanConfigTest, VrsResponseTablesWithAndWithoutTuning) {
  struct Case {
    const char* what;
    DWORD dataType;
    // Whether the tuning switch is written to the registry before this case.
    bool tuned;
    TW_UINT16 dat;  // the response the source got, 0 for none
    BYTE entry0, entry128;
  };
  // The order matters: the tuned setting stays in the registry once written, so the cases with the
  // fixed table have to come first.
  const Case cases[] = {
      {"grey, fixed table", CWSCANMODE_GREY, false, DAT_GRAYRESPONSE, 64, 189},
      {"colour, fixed table", CWSCANMODE_COLOR, false, DAT_RGBRESPONSE, 64, 189},
      // Intensity 75 and Contrast 60 tune with b = 192, c = 153.
      {"colour, tuned", CWSCANMODE_COLOR, true, DAT_RGBRESPONSE, 165, 231},
      {"bitonal: none", CWSCANMODE_BITONAL, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.tuned) {
      HKEY key = nullptr;
      // The switch is written to the 64-bit view explicitly; a 32-bit process would otherwise be
      // redirected to Wow6432Node.
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\Clickwell 4.0\\Global\\TuneGammaForVRS", 0,
                                nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      DWORD one = 1;
      RegSetValueExW(key, L"Enabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
      RegCloseKey(key);
    }
    _CWSCANINFO info = Letter();
    info.SupportedDataTypes = CWSCANMODE_USE_VRS_GAMMA;
    info.DataType = static_cast<_CWSCANMODE>(c.dataType);
    info.Intensity = 75;
    info.Contrast = 60;
    DWORD status = 1;
    Configure(&info, nullptr, &status);
    EXPECT_EQ(status, 0u);
    TW_ELEMENT8 table[256] = {};
    TW_UINT32 grey = source.Recorded(DAT_GRAYRESPONSE, table, sizeof(table));
    // The table is passed a second time only for an RGB response. Otherwise null is passed, so the
    // grey table read just before is not overwritten.
    TW_UINT32 rgb = source.Recorded(DAT_RGBRESPONSE, c.dat == DAT_RGBRESPONSE ? table : nullptr, sizeof(table));
    EXPECT_EQ(grey, c.dat == DAT_GRAYRESPONSE ? sizeof(table) : 0u);
    EXPECT_EQ(rgb, c.dat == DAT_RGBRESPONSE ? sizeof(table) : 0u);
    // A bitonal scan sends no response, so the table is still all zeros and there is nothing to
    // compare.
    if (c.dat == 0) continue;
    EXPECT_EQ(table[128].Index, 128);
    EXPECT_EQ(table[128].Channel1, c.entry128);
    // Channels 1 and 3 must agree here, and channel 2 is checked at entry 0, so a table that fills
    // just one colour fails.
    EXPECT_EQ(table[128].Channel3, c.entry128);
    EXPECT_EQ(table[0].Channel2, c.entry0);
  }
}

TEST(GammaTableTest, TheComputedTableAtChosenPoints) {
  struct Case {
    LONG intensity, contrast;
    int index;
    int entry;
  };
  // Intensity shifts the line: 90 is 40 above neutral, and 40 * 255 / 100 = 102. 95 gives the same
  // 102 and 5 lowers 200 by 102 to 98, so intensity acts as if limited to 10 to 90. Contrast 90
  // turns the line steeply around 128: 128 stays, 140 becomes 204, 150 is already 255 and 100 is
  // 0.
  const Case cases[] = {
      {50, 50, 0, 0},     {50, 50, 100, 100}, {50, 50, 255, 255}, {90, 50, 0, 102},  {95, 50, 0, 102},
      {5, 50, 200, 98},   {50, 90, 128, 128}, {50, 90, 140, 204}, {50, 90, 150, 255}, {50, 90, 100, 0},
  };
  CTWAINwrap wrap;
  for (const Case& c : cases) {
    _CWSCANINFO info{};
    info.Intensity = c.intensity;
    info.Contrast = c.contrast;
    BYTE table[256] = {};
    ASSERT_TRUE(wrap.BuildGammaTable(0, &info, table, 256));
    EXPECT_EQ(table[c.index], c.entry) << c.intensity << "/" << c.contrast << " at " << c.index;
  }
  _CWSCANINFO info{};
  info.Intensity = info.Contrast = 50;
  // A table of 65536 entries holds 16-bit words, while one of 256 holds bytes. The buffer must
  // match the count, since the function receives just an untyped address.
  std::vector<uint16_t> words(65536);
  ASSERT_TRUE(wrap.BuildGammaTable(0, &info, words.data(), 65536));
  EXPECT_EQ(words[40000], 40000);
  EXPECT_EQ(words[65535], 65535);
  BYTE small[255] = {7};
  // An unsupported entry count is refused before anything is written, which the untouched first
  // byte shows.
  EXPECT_FALSE(wrap.BuildGammaTable(0, &info, small, 255));
  EXPECT_EQ(small[0], 7);
}

// Intensity 90 would lift entry 0 to 102 in the computed table. Here it stays 64, so the record
// has no influence. Entries 0 and 128 are the 64 and 189 that the VRS cases expect without tuning.
TEST(GammaTableTest, TheFixedTableWhateverTheChannelAndRecord) {
  CTWAINwrapOver wrap;
  _CWSCANINFO info{};
  info.Intensity = 90;
  BYTE table[256] = {};
  ASSERT_TRUE(wrap.BuildGammaTable(3, &info, table, 256));
  const std::pair<int, int> points[] = {{0, 64}, {4, 65}, {15, 82}, {85, 155}, {128, 189}, {232, 255}, {255, 255}};
  for (auto [index, entry] : points) EXPECT_EQ(table[index], entry) << index;
  EXPECT_FALSE(wrap.BuildGammaTable(0, &info, table, 100));
}

TEST(GammaTableTest, ToneCurveAtChosenPoints) {
  struct Case {
    BYTE v, b, c, result;
  };
  // Brightness above 128 moves a value towards 255: with b = 192 it goes half the way, 64 + 191 /
  // 2 = 159.5, cut to 159. With b = 0 the value 64 drops to 0. Contrast 0 flattens both 64 and 200
  // to 127, while 255 pushes them apart to 0 and 255.
  const Case cases[] = {{0, 128, 128, 0},   {255, 128, 128, 255}, {0, 255, 128, 253}, {64, 0, 128, 0},
                        {64, 128, 0, 127},  {200, 128, 0, 127},   {64, 128, 255, 0},  {200, 128, 255, 255},
                        {100, 128, 192, 78}, {200, 128, 64, 171}, {64, 192, 128, 159}};
  for (const Case& c : cases)
    EXPECT_EQ(ToneCurve(c.v, c.b, c.c, 1.0), c.result) << int(c.v) << " " << int(c.b) << " " << int(c.c);
}

// A record of the source's own settings: a duplex feeder, read back from the source.
_CWSCANINFO SourceData() {
  _CWSCANINFO info{};
  info.ADF = 2;
  info.ScanHardware = CWSCANHRDW_ADF;
  info.DataType = CWSCANMODE_DSDATA;
  // In this mode Value carries a request code, where an ordinary scan puts the address of its
  // option text.
  info.Value = CWDSDATA_APPLY;
  return info;
}

void Inputs(cw4test::StandInSource& s) {
  const char* names[] = {"Flatbed", "ADF Front", "ADF Duplex"};
  // One entry for each input name. The 0 for "ADF Front" makes the switch from the flatbed go past
  // it to "ADF Duplex".
  const int cameras[] = {1, 0, 1};
  s.SetInputs(names, cameras, 3, 0, TWTY_STR255);
}

TEST_F(ScanConfigTest, SourceDataAndItsReadBacks) {
  struct Case {
    const char* what;
    void (*record)(_CWSCANINFO&);
    void (*arrange)(cw4test::StandInSource&);
    DWORD status;
    std::vector<std::string> inOrder;
    // Looks at the record after the call; null where the call fails and the read-backs are not
    // examined.
    void (*check)(const _CWSCANINFO&);
  };
  auto none = [](_CWSCANINFO&) {};
  const Case cases[] = {
      {"apply without data: every read-back", none, nullptr, 0, {"INDICATORS=0", "XFERMECH=2", "XFERCOUNT=-1"},
       [](const _CWSCANINFO& i) {
         // The request code is cleared once it has been carried out.
         EXPECT_EQ(i.Value, 0);
         EXPECT_EQ(i.Xresolution, 300);
         EXPECT_EQ(i.Yresolution, 300);
         EXPECT_EQ(i.Window.xExtent, 2550);
         EXPECT_EQ(i.Window.yExtent, 3300);
         EXPECT_EQ(i.WidthPixels, 2550);
         EXPECT_EQ(i.Lines, 3300);
         EXPECT_EQ(i.PixelBits, 1);
         EXPECT_EQ(i.WidthBytes, 320);
         EXPECT_EQ(i.ScanHardware, CWSCANHRDW_ADF);
         EXPECT_EQ(i.Duplex, 0);
       }},
      {"apply and synchronise the duplex setting",
       [](_CWSCANINFO& i) {
         // With the synchronising request the record's duplex setting is sent to the source first
         // and so survives the read-back. With the plain request the source's 0 replaces it, as
         // the next case shows.
         i.Value = CWDSDATA_APPLY_SYNC;
         i.Duplex = 1;
       },
       nullptr, 0,
       {"XFERCOUNT=-1", "DUPLEX=1"}, [](const _CWSCANINFO& i) { EXPECT_EQ(i.Duplex, 1); }},
      {"apply without synchronising", [](_CWSCANINFO& i) { i.Duplex = 1; }, nullptr, 0, {},
       [](const _CWSCANINFO& i) { EXPECT_EQ(i.Duplex, 0); }},
      {"flatbed input switched to the first feeder with a camera", [](_CWSCANINFO& i) { i.Flatbed = 1; }, Inputs, 0,
       {"FEEDER=1", "INPUT=ADF Front", "INPUT=ADF Duplex", "INPUT=Flatbed", "COMPRESSION=0", "INPUT=ADF Front",
        "COMPRESSION=0", "INPUT=ADF Duplex", "COMPRESSION=0", "INPUT=ADF Duplex"},
       [](const _CWSCANINFO& i) { EXPECT_EQ(i.ScanHardware, CWSCANHRDW_ADF); }},
      {"manual feed: the endorser value",
       [](_CWSCANINFO& i) { i.Value = 0; },
       [](cw4test::StandInSource& s) {
         // An empty feeder with autofeed off counts as manual feed, so the scan goes on and the
         // endorser value is read. With autofeed left alone, the empty feeder is an error unless
         // the record offers a flatbed to fall back on.
         s.SetCap(CAP_FEEDERLOADED, TWTY_BOOL, 0, nullptr, 0);
         s.SetCap(CAP_AUTOFEED, TWTY_BOOL, 0, nullptr, 0);
         s.SetCap(CAP_ZEL_ENDORSER, TWTY_UINT16, 3, nullptr, 0);
       },
       0, {}, [](const _CWSCANINFO& i) { EXPECT_EQ(i.Endorser, 3); }},
      {"no paper, no manual feed", none,
       [](cw4test::StandInSource& s) { s.SetCap(CAP_FEEDERLOADED, TWTY_BOOL, 0, nullptr, 0); },
       CWHARDWARE_STATUS_ADF_EMPTY, {}, nullptr},
      {"no paper: the flatbed", [](_CWSCANINFO& i) { i.Flatbed = 1; },
       [](cw4test::StandInSource& s) { s.SetCap(CAP_FEEDERLOADED, TWTY_BOOL, 0, nullptr, 0); }, 0, {},
       [](const _CWSCANINFO& i) { EXPECT_EQ(i.ScanHardware, CWSCANHRDW_FLATBED); }},
      {"double feed and input flags", [](_CWSCANINFO& i) { i.AutoBack = 0x200; i.ScanDirection = 0x12345; },
       [](cw4test::StandInSource& s) {
         s.SetCap(CAP_DOUBLEFEEDDETECTIONRESPONSE, TWTY_UINT16, 1, nullptr, 0);
         s.SetCap(CAP_ZEL_INPUTFLAGS, TWTY_UINT16, 3, nullptr, 0);
       },
       0, {}, [](const _CWSCANINFO& i) {
         // Both fields are rebuilt from what the source reports; the 0x200 and 0x12345 put into
         // the record do not survive.
         EXPECT_EQ(i.AutoBack, 0x4100);
         EXPECT_EQ(i.ScanDirection, 1);
       }},
      {"JPEG without an input selection", [](_CWSCANINFO& i) { i.Compression = 0x00500001; }, nullptr, 0, {},
       [](const _CWSCANINFO& i) { EXPECT_EQ(i.Compression, 0x00500000); }},
      {"JPEG on every colour input",
       [](_CWSCANINFO& i) { i.Compression = 1; },
       [](cw4test::StandInSource& s) {
         // Compression belongs to the selected input, so the colour input is selected, given JPEG
         // and then left again for "Mono", the one current at the start. Without an input
         // selection, as in the case before, the JPEG flag is cleared and the quality in the high
         // word remains.
         const char* names[] = {"Colour", "Mono"};
         const int cameras[] = {1, 1};
         s.SetInputs(names, cameras, 2, 1, TWTY_STR255);
       },
       0, {"INPUT=Colour", "COMPRESSION=6", "JPEGTRANSFER=1", "INPUT=Mono"},
       [](const _CWSCANINFO& i) { EXPECT_EQ(i.Compression, 1); }},
      {"a refused layout keeps the window",
       [](_CWSCANINFO& i) {
         i.Window = _CWSCANWINDOW{1, 2, 3, 4};
         i.WidthPixels = 2;
       },
       [](cw4test::StandInSource& s) { s.SetResult(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, TWRC_FAILURE, TWCC_BADVALUE); },
       0, {}, [](const _CWSCANINFO& i) {
         EXPECT_EQ(i.Window.xPos, 1);
         EXPECT_EQ(i.Window.yExtent, 4);
         EXPECT_EQ(i.WidthPixels, 2);
         // The width in bytes is worked out again even though the layout was refused: two one-bit
         // pixels need one byte, padded to four.
         EXPECT_EQ(i.WidthBytes, 4);
       }},
      {"fatal read", none,
       [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, TWRC_FAILURE, TWCC_BUMMER); },
       CWHARDWARE_STATUS_FAIL, {}, nullptr},
      {"custom data refused: mapped",
       [](_CWSCANINFO& i) {
         // Mirror and Negative carry the handle and the length of the custom data. The number just
         // has to pass as an address, because the source is set to refuse the data.
         i.Mirror = 0x7FFF0000;
         i.Negative = 4;
       },
       [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, TWRC_FAILURE, TWCC_PAPERJAM); },
       CWHARDWARE_STATUS_PAPERJAM, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source.Reset();
    _CWSCANINFO init{};
    ASSERT_EQ(wrap.Initialize(&init, kSourcePath), 0u);
    // The arrangement comes after Initialize here, unlike in Configure, so refused reads do not
    // disturb the initialisation.
    if (c.arrange) c.arrange(source);
    TW_UINT32 first = source.SettingCount();
    _CWSCANINFO info = SourceData();
    c.record(info);
    EXPECT_EQ(wrap.ConfigDSData(&info), c.status);
    std::vector<std::string> settings;
    for (TW_UINT32 i = first; i < source.SettingCount(); ++i) settings.push_back(Text(source.Setting(i)));
    EXPECT_TRUE(InOrder(settings, c.inOrder)) << Joined(settings);
    // Holds for all cases: most carry no custom data, and the one that does has it refused, so
    // nothing may be recorded.
    EXPECT_EQ(source.Recorded(DAT_CUSTOMDSDATA, nullptr, 0), 0u);
    if (c.check) c.check(info);
  }
}

// The input selection is read as the source's TW_STR255 capability only: one answered in
// another string width selects no input and takes no compression per input.
TEST_F(ScanConfigTest, InputSelectionsOfOtherStringWidthsAreLeftAlone) {
  const struct {
    TW_UINT16 type;
    // How many times an input is selected during the configuration.
    int inputSettings;
    // The JPEG flag goes in as 1. It comes back as 0 when no input could be selected to receive
    // the compression.
    LONG compression;
  } cases[] = {
      {TWTY_STR32, 0, 0}, {TWTY_STR64, 0, 0}, {TWTY_STR128, 0, 0},
      // The paper path's two, then the three colour inputs and the current one again.
      {TWTY_STR255, 6, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    source.Reset();
    _CWSCANINFO init{};
    ASSERT_EQ(wrap.Initialize(&init, kSourcePath), 0u);
    const char* names[] = {"Flatbed", "ADF Front", "ADF Duplex"};
    const int cameras[] = {1, 0, 1};
    source.SetInputs(names, cameras, 3, 0, c.type);
    TW_UINT32 first = source.SettingCount();
    _CWSCANINFO info = SourceData();
    // The flatbed flag brings in the switch of the paper path and the compression flag brings in
    // the round over the inputs, so both users of the input selection are covered.
    info.Flatbed = 1;
    info.Compression = 1;
    EXPECT_EQ(wrap.ConfigDSData(&info), static_cast<DWORD>(CWHARDWARE_STATUS_OK));
    int inputSettings = 0;
    for (TW_UINT32 i = first; i < source.SettingCount(); ++i)
      if (source.Setting(i).cap == CAP_ZEL_INPUTSELECTION) ++inputSettings;
    EXPECT_EQ(inputSettings, c.inputSettings);
    EXPECT_EQ(info.Compression, c.compression);
  }
}

TEST_F(ScanConfigTest, SourceDataReachesTheSource) {
  HGLOBAL data = GlobalAlloc(GHND, 4);
  ASSERT_NE(data, nullptr);
  // The block is unlocked again before its handle is passed on, so the receiver can lock it for
  // itself.
  std::memcpy(GlobalLock(data), "ABCD", 4);
  GlobalUnlock(data);
  _CWSCANINFO init{};
  ASSERT_EQ(wrap.Initialize(&init, kSourcePath), 0u);
  _CWSCANINFO info = SourceData();
  // The handle travels in a LONG field, which can hold it because the process is 32-bit. The
  // length goes separately in Negative.
  info.Mirror = static_cast<LONG>(reinterpret_cast<ULONG_PTR>(data));
  info.Negative = 4;
  EXPECT_EQ(wrap.ConfigDSData(&info), 0u);
  // Eight zeroed bytes for four of data leave a terminator behind "ABCD" for the string
  // comparison.
  char bytes[8] = {};
  EXPECT_EQ(source.Recorded(DAT_CUSTOMDSDATA, bytes, sizeof(bytes)), 4u);
  EXPECT_STREQ(bytes, "ABCD");
  // The block still belongs to the caller after ConfigDSData, so it is freed here.
  GlobalFree(data);
}

}  // namespace
