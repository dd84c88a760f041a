// Current settings to window records, tables and truncation lengths.
#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "lld/settings/StoreText.h"
#include "lld/settings/tests/SettingsFixture.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/base/WideFormat.h"

namespace lmn45::settings_test {
namespace {

using Fields = std::map<std::string, long long>;

// Checks what the settings turn into for the scanner: window record, gamma tables and truncation
// lengths. A test edits a copy of a document and hands it in by one of two routes: SetCurrent
// takes an edited supported document, while ConvertXmlToSettings takes an edited current one and
// goes straight to the conversion. The results are then read from m_settings, which keeps them
// between calls, so table-driven tests that need a fresh start call Reset first. FieldsOf turns
// the record into a map from field name to number, so that a case lists only the fields it is
// about and a failure names the field.
Fields FieldsOf(const AvisionWindowDesc& d) {
  return {{"Identify", +d.Identify}, {"XRes", +d.XRes}, {"YRes", +d.YRes}, {"XStart", +d.XStart}, {"YStart", +d.YStart},
          {"Width", +d.Width}, {"Length", +d.Length}, {"Brightness", +d.Brightness}, {"Threshold", +d.Threshold},
          {"Contrast", +d.Contrast}, {"ImageComp", +d.ImageComp}, {"BitsPerChannel", +d.BitsPerChannel},
          {"HalftoneNum", +d.HalftoneNum}, {"RIF", +d.RIF}, {"BitOrder", +d.BitOrder}, {"CompressType", +d.CompressType},
          {"CompressArg", +d.CompressArg}, {"wPaperLength", +d.wPaperLength}, {"Reserved2[0]", +d.Reserved2[0]},
          {"Reserved2[3]", +d.Reserved2[3]}, {"VendorSP", +d.VendorSP}, {"VSPLength", +d.VSPLength}, {"ADF", +d.ADF},
          {"Highlight", +d.Highlight}, {"Shadow", +d.Shadow}, {"PixelNum", +d.PixelNum}, {"LineNum", +d.LineNum},
          {"UseTrans", +d.UseTrans}, {"RExposure", +d.RExposure}, {"GExposure", +d.GExposure}, {"BExposure", +d.BExposure},
          {"SetCapEx1", +d.SetCapEx1}, {"HiBytePixelNum", +d.HiBytePixelNum}, {"HiByteLineNum", +d.HiByteLineNum},
          {"BackgroundLines", +d.BackgroundLines}, {"PagesPerJob", +d.PagesPerJob}, {"MFDenable", +d.MFDenable},
          {"MFDlevel", +d.MFDlevel}, {"JPEGQuality", +d.JPEGQuality}, {"IPBlurLevel", +d.IPBlurLevel},
          {"IPSharpenLevel", +d.IPSharpenLevel}, {"IPBlankPageLevel", +d.IPBlankPageLevel}, {"IPCropMode", +d.IPCropMode},
          {"IPRotation", +d.IPRotation}, {"LongLengthFlags", +d.LongLengthFlags}};
}

// Fixture whose settings are already initialised, so that a test can edit Supported() or Current()
// at once. Choose switches the stream and Expect compares part of the window record.
class ConversionTest : public SettingsTest {
 protected:
  // The base set-up has to come first, as InitSettings works on the records and owner it prepares.
  // A fatal failure here keeps the test body from running.
  void SetUp() override {
    SettingsTest::SetUp();
    ASSERT_TRUE(InitSettings());
  }
  // The supported document with another set stream of the front side.
  static void Choose(CDocument& d, const std::wstring& stream) {
    // Mono1 is the set stream of the shipped document. Its mark is removed before the other stream
    // gets one, so the front side never asks for two streams.
    d.RemoveAttribute(StreamPath(L"Front1", L"Mono1"), L"IsSet").Attribute(StreamPath(L"Front1", stream), L"IsSet", L"true");
  }
  // Only the listed fields are compared. A name that FieldsOf does not supply makes at() throw, so
  // a misspelt field fails the test and does not pass unnoticed.
  void Expect(const Fields& expected) {
    const Fields actual = FieldsOf(*m_settings.GetWindowDescription());
    for (const auto& [name, value] : expected) EXPECT_EQ(actual.at(name), value) << name;
  }
};

// The default page: 300-dpi line art, 8.5 x 11 inches, every edge "Auto", crop and straighten
// on. Every field of the record.
TEST_F(ConversionTest, DefaultPageFillsEveryField) {
  // Width comes from the overscan limit of 2650 pixels at 300 dpi: 8833 mils, or 10599/1200 inch.
  // One bit per pixel, packed in bytes and rounded up, gives PixelNum 332. LineNum is 10 times 350
  // plus 4, the line count after rounding up to a multiple of 16.
  Expect({{"Identify", 0}, {"XRes", 300}, {"YRes", 300}, {"XStart", 0}, {"YStart", 0}, {"Width", 10599},
          {"Length", 14016}, {"Brightness", 0}, {"Threshold", 128}, {"Contrast", 0}, {"ImageComp", 0},
          {"BitsPerChannel", 1}, {"HalftoneNum", 0}, {"RIF", 3}, {"BitOrder", 0}, {"CompressType", 0},
          {"CompressArg", 0}, {"wPaperLength", 0}, {"Reserved2[0]", 0}, {"Reserved2[3]", 0}, {"VendorSP", 0xFF},
          {"VSPLength", 29}, {"ADF", 0xF0}, {"Highlight", 255}, {"Shadow", 0}, {"PixelNum", 332}, {"LineNum", 3504},
          {"UseTrans", 0}, {"RExposure", 100}, {"GExposure", 100}, {"BExposure", 100}, {"SetCapEx1", 0x80},
          {"HiBytePixelNum", 0}, {"HiByteLineNum", 0}, {"BackgroundLines", 0}, {"PagesPerJob", 0},
          {"MFDenable", 0}, {"MFDlevel", 0}, {"JPEGQuality", 0}, {"IPBlurLevel", 0}, {"IPSharpenLevel", 0},
          {"IPBlankPageLevel", 0}, {"IPCropMode", 3}, {"IPRotation", 0}, {"LongLengthFlags", 0}});
  // Vertical overscan: head and tail 200/600 inch; the 11000-mil page becomes 11666 mils,
  // 13999/1200 inch, 3499 lines rounded to 3504, 14016/1200 inch.
  EXPECT_EQ(m_settings.m_ulTruncLenHead[0], 200u);
  // Index 0 is the main document source. Head and tail are equal here because the top and length
  // edges both have overscan.
  EXPECT_EQ(m_settings.m_ulTruncLenTail[0], 200u);
  EXPECT_EQ(m_settings.GetDocumentSourceID(), L"ADF");
  EXPECT_FALSE(m_settings.m_bHasAlternateSource);
}

TEST_F(ConversionTest, SettingsGiveTheirWindowFields) {
  const std::wstring frame = StreamPath(L"Front1", L"Mono1") + L"/Frame";
  // The lambda is bound to the frame of Mono1. A case that chooses another stream has to edit that
  // stream's own frame.
  auto allEdges = [frame](CDocument& d, const wchar_t* overScan) {
    for (const wchar_t* edge : {L"Top", L"Left", L"Width", L"Length"}) {
      d.Attribute(frame + L"/" + edge, L"OverScan", overScan);
    }
  };
  // Writes the offered values and marks the one equal to current. A current value missing from the
  // offered list would leave the enumeration with no choice in force.
  auto enumTo = [](CDocument& d, const std::wstring& enumPath, const std::vector<std::wstring>& offered,
                   const std::wstring& current) {
    std::vector<std::pair<std::wstring, bool>> values;
    for (const auto& v : offered) values.push_back({v, v == current});
    d.EnumValues(enumPath, values);
  };
  const std::wstring source = kAdf;
  const std::wstring front = kAdf + L"/ImageSources/List/Item[@ID=\"Front1\"]";
  // One edit of the supported document and the fields it should give; fields left out are not
  // checked. The head is the expected truncation length at the top edge, 200/600 inch with
  // overscan in force and 0 without.
  struct Case {
    const char* what;
    std::function<void(CDocument&)> edit;
    Fields expected;
    DWORD head;
  };
  // PixelNum counts bytes per line. Grey rounds 2650 pixels up to 2652, a multiple of 4, and
  // colour takes three times that, 7956. In duplex LineNum covers both sides, 2 x 3504 = 7008,
  // while Length stays that of one page, 14016.
  const Case kCases[] = {
      {"colour JPEG",
       [](CDocument& d) { Choose(d, L"Color1"); },
       {{"ImageComp", 5}, {"BitsPerChannel", 8}, {"HalftoneNum", 127}, {"CompressType", 2}, {"CompressArg", 2},
        {"JPEGQuality", 72}, {"ADF", 0xE0}, {"PixelNum", 7956}, {"LineNum", 3504}, {"Length", 14016}},
       200},
      {"grey without JPEG",
       [&](CDocument& d) {
         // Grey is chosen with JPEG transfer switched off, so CompressType must be 0 although the
         // stream could carry JPEG.
         Choose(d, L"Gray1");
         enumTo(d, StreamPath(L"Front1", L"Gray1") + L"/Format/JPEGTransfer/Enum", {L"Off", L"On"}, L"Off");
       },
       {{"ImageComp", 2}, {"ADF", 0xF0}, {"CompressType", 0}, {"PixelNum", 2652}, {"LineNum", 3504}},
       200},
      {"duplex line art",
       [&](CDocument& d) { d.Attribute(kAdf + L"/ImageSources/List/Item[@ID=\"Back1\"]", L"IsSet", L"true"); },
       {{"SetCapEx1", 0x90}, {"LineNum", 7008}, {"Length", 14016}},
       200},
      {"back side alone",
       [&](CDocument& d) {
         // The mark moves from front to back. SetCapEx1 tells the three layouts apart: 0x80 for
         // the front alone, 0x90 for duplex and 0x88 for the back alone.
         d.RemoveAttribute(front, L"IsSet").Attribute(kAdf + L"/ImageSources/List/Item[@ID=\"Back1\"]", L"IsSet", L"true");
       },
       {{"SetCapEx1", 0x88}},
       200},
      {"600 dpi fragile",
       [&](CDocument& d) {
         // At 600 dpi fragile paper leaves UseTrans at 0, while the next case gets 0x40 for the
         // same paper at 300 dpi. Length stays 14016, since it is in 1/1200 inch, while the lines
         // double to 7008.
         enumTo(d, StreamPath(L"Front1", L"Mono1") + L"/Resolutions/Enum", {L"300", L"600"}, L"600");
         enumTo(d, kAdf + L"/PaperHandling/Enum", {L"Normal", L"Fragile"}, L"Fragile");
       },
       {{"XRes", 600}, {"UseTrans", 0}, {"PixelNum", 663}, {"LineNum", 7008}, {"Length", 14016}},
       200},
      {"300 dpi fragile",
       [&](CDocument& d) { enumTo(d, kAdf + L"/PaperHandling/Enum", {L"Normal", L"Fragile"}, L"Fragile"); },
       {{"UseTrans", 0x40}},
       200},
      {"no overscan, no length detection",
       [&](CDocument& d) {
         // Without overscan the width is the plain page, 8.5 x 1200 = 10200. The length of 11
         // inches is 3300 lines, rounded up to 3312, the next multiple of 16, and 3312 x 4 =
         // 13248.
         allEdges(d, L"Off");
         enumTo(d, front + L"/AutoCrop/Enum", {L"Off", L"On"}, L"Off");
         enumTo(d, front + L"/Straighten/Enum", {L"Off", L"On"}, L"Off");
         enumTo(d, kAdf + L"/LengthDetection/Enum", {L"On", L"Off"}, L"Off");
       },
       {{"Reserved2[0]", 1}, {"IPCropMode", 0}, {"Width", 10200}, {"XStart", 0}, {"Length", 13248}, {"LineNum", 3312}},
       0},
      {"colour JPEG without length detection",
       [&](CDocument& d) {
         Choose(d, L"Color1");
         // allEdges would edit the frame of Mono1, which is not the set stream here, so the edges
         // of Color1 are switched off one by one. Compared with the line-art case above,
         // Reserved2[0] stays 0 and the missing length detection shows as CompressType 3.
         for (const wchar_t* edge : {L"Top", L"Left", L"Width", L"Length"}) {
           d.Attribute(StreamPath(L"Front1", L"Color1") + L"/Frame/" + edge, L"OverScan", L"Off");
         }
         enumTo(d, front + L"/AutoCrop/Enum", {L"Off", L"On"}, L"Off");
         enumTo(d, front + L"/Straighten/Enum", {L"Off", L"On"}, L"Off");
         enumTo(d, kAdf + L"/LengthDetection/Enum", {L"On", L"Off"}, L"Off");
       },
       {{"Reserved2[0]", 0}, {"CompressType", 3}},
       0},
      {"narrow frame is centred",
       [&](CDocument& d) {
         // Overscan, crop and straighten are all off, so the frame's own width decides the window.
         allEdges(d, L"Off");
         enumTo(d, front + L"/AutoCrop/Enum", {L"Off", L"On"}, L"Off");
         enumTo(d, front + L"/Straighten/Enum", {L"Off", L"On"}, L"Off");
         // 4000 mils are 4800/1200 inch. The feeder is 2550 pixels wide at 300 dpi, 10200/1200
         // inch, so half of the remaining 5400 goes to the left: XStart is 2700.
         d.Text(frame + L"/Width", L"4000");
       },
       {{"Width", 4800}, {"XStart", (2550 * 4 - 4800) / 2}},
       0},
      {"long document with crop and Auto edges",
       [&](CDocument& d) { enumTo(d, kAdf + L"/LongLengthEnabled/Enum", {L"Off", L"On"}, L"On"); },
       {{"IPCropMode", 0}, {"LongLengthFlags", 1}, {"Width", 10200}, {"Length", 13248}},
       0},
      {"single page, stop and continue, DFD on",
       [&](CDocument& d) {
         // Single mode shows as one page per job, and with stop and continue on the ultrasonic
         // sensor SetCapEx1 falls from 0x80 to 0x00 and MFDenable becomes 0x18.
         enumTo(d, kAdf + L"/OperatingModes/Enum", {L"Continuous", L"Single"}, L"Single");
         const std::wstring dfd = kAdf + L"/Sensors/List/Item[@ID=\"Ultrasonic\"]";
         enumTo(d, dfd + L"/IsEnabled/Enum", {L"Off", L"On"}, L"On");
         enumTo(d, dfd + L"/Action/Enum", {L"Stop", L"StopAndContinue", L"None"}, L"StopAndContinue");
       },
       {{"PagesPerJob", 1}, {"SetCapEx1", 0x00}, {"MFDenable", 0x18}},
       200},
      {"DFD without action",
       [&](CDocument& d) {
         // With the action None the sensor must not be enabled in the window: MFDenable stays 0
         // and SetCapEx1 becomes 0xC0.
         enumTo(d, kAdf + L"/Sensors/List/Item[@ID=\"Ultrasonic\"]/Action/Enum", {L"Stop", L"None"}, L"None");
       },
       {{"SetCapEx1", 0xC0}, {"MFDenable", 0}},
       200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // SetCurrent changes the stored documents, so without a Reset an edit such as the 600-dpi
    // choice would still be in Supported() for the next case.
    ASSERT_TRUE(m_settings.Reset());
    CDocument request(Supported());
    c.edit(request);
    const DWORD result = m_settings.SetCurrent(request.Xml().c_str());
    // Some edits conflict with other settings and are corrected on the way in. Such a request is
    // still converted, so the adjusted code counts as success here.
    EXPECT_TRUE(result == 0 || result == LLD_ERR_SETTINGS_ADJUSTED) << result;
    Expect(c.expected);
    EXPECT_EQ(m_settings.m_ulTruncLenHead[0], c.head);
  }
}

TEST_F(ConversionTest, GreyStreamsDropOutTheFilteredColour) {
  CDocument request(Supported());
  Choose(request, L"Gray1");
  // Gray1 is chosen once for the whole test. The loop then starts each time from Current(), which
  // holds only the streams in force, and varies just the filter.
  ASSERT_EQ(m_settings.SetCurrent(request.Xml().c_str()), 0u);
  const std::pair<const wchar_t*, int> kCases[] = {{L"None", 0xF0}, {L"Red", 0xC8}, {L"Green", 0xD0}, {L"Blue", 0xD8}};
  for (const auto& [filter, adf] : kCases) {
    CDocument current(Current());
    current.Text(StreamPath(L"Front1", L"Gray1") + L"/ImageQuality/Filters/Enum/Value", filter);
    // The direct conversion is used because only the current document is edited. The three colours
    // differ by steps of 8 in ADF: 0xC8, 0xD0 and 0xD8, against 0xF0 with no filter.
    ASSERT_TRUE(m_settings.ConvertXmlToSettings(current.Xml().c_str()));
    EXPECT_EQ(+m_settings.GetWindowDescription()->ADF, adf) << Narrow(filter);
  }
}

TEST_F(ConversionTest, CompressionRatioGivesTheJPEGQuality) {
  // The expected values lie on two straight lines that meet at ratio 50: 24 + 0.52 x ratio below
  // it and 50 + 0.74 x (ratio - 50) above. Ratio 25 gives 24 + 13 = 37, and 80 gives 72.2, cut to
  // 72.
  const std::pair<const wchar_t*, int> kCases[] = {{L"0", 24}, {L"25", 37}, {L"50", 50}, {L"80", 72}, {L"100", 87}};
  for (const auto& [ratio, quality] : kCases) {
    CDocument request(Supported());
    Choose(request, L"Color1");
    request.Text(StreamPath(L"Front1", L"Color1") + L"/Format/CompressionRatio/Range/Value", ratio);
    ASSERT_EQ(m_settings.SetCurrent(request.Xml().c_str()), 0u);
    EXPECT_EQ(+m_settings.GetWindowDescription()->JPEGQuality, quality) << Narrow(ratio);
  }
}

// A 300-dpi JPEG page longer than the engine takes is cut when JPG is the chosen compression,
// and scanned without JPEG otherwise.
TEST_F(ConversionTest, LongJPEGPagesAt300DpiAreCapped) {
  for (const wchar_t* compression : {L"JPG", L"None"}) {
    SCOPED_TRACE(Narrow(compression));
    // The second pass must not start from the length and compression of the first.
    ASSERT_TRUE(m_settings.Reset());
    CDocument request(Supported());
    Choose(request, L"Color1");
    const std::wstring stream = StreamPath(L"Front1", L"Color1");
    // 236000 mils are 283200/1200 inch, or 70800 lines at 300 dpi, more than a 16-bit line count
    // can hold even before overscan is added.
    request.Text(stream + L"/Frame/Length", L"236000");
    // Comparing with a std::wstring compares the characters. Two wchar_t pointers would only
    // compare addresses.
    request.EnumValues(stream + L"/Format/Compressions/Enum", {{L"None", compression == std::wstring(L"None")},
                                                                {L"JPG", compression == std::wstring(L"JPG")}});
    ASSERT_EQ(m_settings.SetCurrent(request.Xml().c_str()), 0u);
    const AvisionWindowDesc* desc = m_settings.GetWindowDescription();
    if (compression == std::wstring(L"JPG")) {
      // The cap is 0xFFD0 = 65488 lines, a multiple of 16, and 65488 x 4 = 261952 = 0x3FF40 in
      // 1/1200 inch. The count fits in 16 bits, so HiByteLineNum is 0.
      EXPECT_EQ(+desc->Length, 0x3FF40u);
      EXPECT_EQ(+desc->LineNum, 0xFFD0);
      EXPECT_EQ(+desc->HiByteLineNum, 0);
      EXPECT_EQ(+desc->CompressType, 2);
    } else {
      // JPEG gives way to the requested length: the page keeps more than the capped length and
      // goes uncompressed.
      EXPECT_EQ(+desc->CompressType, 0);
      EXPECT_GT(+desc->Length, 0x3FF40u);
    }
  }
}

TEST_F(ConversionTest, BadCurrentDocumentsKeepThePreviousResults) {
  // Cutting kMono1 at its first /ImageSources leaves the path of the document source, to which the
  // sensor list belongs.
  const std::wstring dfd = kMono1.substr(0, kMono1.find(L"/ImageSources")) + L"/Sensors/List/Item[@ID=\"Ultrasonic\"]";
  // Despite the test's name, some of these documents do convert. mfdLevel is compared only when
  // converts is true; for a refused document it is a filler.
  struct Case {
    const char* what;
    std::function<void(CDocument&)> edit;
    bool converts;
    int mfdLevel;
  };
  // Sensitivity 0 gives level 128 and 2 gives 127, while 3 is refused. The current document gets
  // its Sensitivities branch built up level by level, as each Append needs its parent to exist.
  // The limit cases must convert, whereas a zero width or a missing required node must not.
  const Case kCases[] = {
      {"sensitivity 0", [&](CDocument& d) { d.Append(dfd, L"Sensitivities", L"").Append(dfd + L"/Sensitivities", L"Range", L"").Append(dfd + L"/Sensitivities/Range", L"Value", L"0"); }, true, 128},
      {"sensitivity 2", [&](CDocument& d) { d.Append(dfd, L"Sensitivities", L"").Append(dfd + L"/Sensitivities", L"Range", L"").Append(dfd + L"/Sensitivities/Range", L"Value", L"2"); }, true, 127},
      {"sensitivity 3", [&](CDocument& d) { d.Append(dfd, L"Sensitivities", L"").Append(dfd + L"/Sensitivities", L"Range", L"").Append(dfd + L"/Sensitivities/Range", L"Value", L"3"); }, false, 0},
      {"left edge near the 32-bit limit", [&](CDocument& d) { d.Text(kMono1 + L"/Frame/Left", L"2147483647"); }, true, 0},
      {"top edge near the 32-bit limit", [&](CDocument& d) { d.Text(kMono1 + L"/Frame/Top", L"2147483647"); }, true, 0},
      {"length near the 32-bit limit", [&](CDocument& d) { d.Text(kMono1 + L"/Frame/Length", L"2147483647"); }, true, 0},
      {"no width", [&](CDocument& d) { d.Text(kMono1 + L"/Frame/Width", L"0"); }, false, 0},
      {"no resolution", [&](CDocument& d) { d.Remove(kMono1 + L"/Resolutions/Enum/Value"); }, false, 0},
      {"no gamma table", [&](CDocument& d) { d.Remove(kMono1 + L"/ImageQuality/Gamma/EightBit/Gray"); }, false, 0},
      {"no threshold", [&](CDocument& d) { d.Remove(kMono1 + L"/ImageQuality/Threshold"); }, false, 0},
      {"halftone 9 of 8", [&](CDocument& d) { d.Text(kMono1 + L"/ImageQuality/BitDepthReductions/Enum/Value", L"Halftone9"); }, false, 0},
      {"unknown reduction", [&](CDocument& d) { d.Text(kMono1 + L"/ImageQuality/BitDepthReductions/Enum/Value", L"Dither"); }, false, 0},
      {"no set source", [&](CDocument& d) { d.RemoveAttribute(kAdf, L"IsSet"); }, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(m_settings.Reset());
    // A byte copy of the whole record is taken, so that a conversion failing halfway cannot leave
    // a changed field unnoticed.
    const std::vector<BYTE> before = Window();
    CDocument current(Current());
    c.edit(current);
    EXPECT_EQ(m_settings.ConvertXmlToSettings(current.Xml().c_str()), c.converts);
    if (c.converts) {
      const AvisionWindowDesc* desc = m_settings.GetWindowDescription();
      // Without a sensitivity value the level is 0, so 128 in the first case comes from the value
      // 0 itself and not from its absence.
      EXPECT_EQ(+desc->MFDlevel, c.mfdLevel);
      // Edges in 1/1200 inch are computed without wrapping: 2147483647 mils give 2576980376.
      EXPECT_TRUE(desc->XStart == 0 || desc->XStart == 2576980376u) << desc->XStart;
      EXPECT_TRUE(desc->YStart == 0 || desc->YStart == 2576980376u) << desc->YStart;
    } else {
      // A refused document must leave the record byte for byte as it was after Reset.
      EXPECT_EQ(Window(), before);
    }
  }
}

TEST_F(ConversionTest, LineArtReductions) {
  struct Case {
    const wchar_t* reduction;
    int imageComp;
    int halftone;
  };
  // The digit of HalftoneN is passed on as HalftoneNum, and ErrorDiffusion takes 8. Threshold and
  // Halftone0 both give 0 there, so only ImageComp tells them apart.
  const Case kCases[] = {{L"Threshold", 0, 0}, {L"ErrorDiffusion", 1, 8}, {L"Halftone3", 1, 3}, {L"Halftone0", 1, 0}};
  for (const Case& c : kCases) {
    CDocument current(Current());
    current.Text(kMono1 + L"/ImageQuality/BitDepthReductions/Enum/Value", c.reduction);
    ASSERT_TRUE(m_settings.ConvertXmlToSettings(current.Xml().c_str())) << Narrow(c.reduction);
    EXPECT_EQ(+m_settings.GetWindowDescription()->ImageComp, c.imageComp);
    EXPECT_EQ(+m_settings.GetWindowDescription()->HalftoneNum, c.halftone);
  }
}

// ToneCurveValue is a plain function and needs no settings object, hence TEST and not TEST_F.
// Brightness and contrast are neutral at 128, gamma at 1.0.
TEST(ToneCurve, MapsBrightnessContrastAndGamma) {
  struct Case {
    BYTE brightness;
    BYTE contrast;
    double gamma;
    int expected[5];
  };
  const BYTE inputs[5] = {0, 64, 128, 192, 255};
  // Brightness 160 lifts black to 63 and leaves 255 where it is; contrast 160 turns the curve
  // about 128. Gamma 2.0 is 255 x (a/255)^(1/2) cut to an integer: 64 gives 127.7, so 127, and 128
  // gives 180.6, so 180. The last rows take brightness and contrast to their ends, where results
  // must stay within 0 to 255.
  const Case kCases[] = {
      {128, 128, 1.0, {0, 64, 128, 192, 255}},
      {160, 128, 1.0, {63, 111, 159, 207, 255}},
      {128, 160, 1.0, {0, 50, 128, 205, 255}},
      {128, 128, 2.0, {0, 127, 180, 221, 255}},
      {0, 128, 1.0, {0, 0, 0, 0, 0}},
      {128, 255, 1.0, {0, 0, 177, 255, 255}},
      {128, 1, 1.0, {0, 126, 127, 128, 255}},
  };
  for (const Case& c : kCases) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(ToneCurveValue(inputs[i], c.brightness, c.contrast, c.gamma), c.expected[i])
          << int(c.brightness) << " " << int(c.contrast) << " " << c.gamma << " at " << int(inputs[i]);
    }
  }
  // Neutral settings must return each of the 256 inputs unchanged, with no rounding loss along the
  // way.
  for (int a = 0; a < 256; ++a) EXPECT_EQ(ToneCurveValue(static_cast<BYTE>(a), 128, 128, 1.0), a);
  // Gammas without a curve stay defined.
  EXPECT_EQ(ToneCurveValue(128, 128, 128, 0.0), 0);
  // Exponent 1/-1 would take 128 to about 508, so the result has to be limited to 255.
  EXPECT_EQ(ToneCurveValue(128, 128, 128, -1.0), 255);
}

// Per-channel values of a colour stream combine with the Main channel, then the tables pass
// through the curve and the black and white levels.
TEST_F(ConversionTest, ColourChannelsCombineWithMain) {
  // redB and redG are the combined values expected for the red channel, not the ones written into
  // the document.
  struct Case {
    const wchar_t* mainBrightness;
    const wchar_t* redBrightness;
    const wchar_t* redGamma;
    const wchar_t* mainGamma;
    int redB;
    double redG;
  };
  // Brightness adds up around the neutral 128: 140 + 130 - 128 = 142, while 250 + 250 - 128 = 372
  // is limited to 255. Gammas multiply: 2.0 x 1.5 = 3.0.
  const Case kCases[] = {
      {L"140", L"130", L"1.0", L"1.0", 142, 1.0},
      {L"250", L"250", L"1.0", L"1.0", 255, 1.0},
      {L"128", L"128", L"2.0", L"1.5", 128, 3.0},
  };
  const std::wstring quality = StreamPath(L"Front1", L"Color1") + L"/ImageQuality/";
  for (const Case& c : kCases) {
    CDocument request(Supported());
    Choose(request, L"Color1");
    // Main and Red differ only in DependsOnValue, so the predicate is needed to reach the right
    // element. Green gets no value of its own and keeps what the document holds.
    request.Text(quality + L"Brightness[@DependsOnValue=\"Main\"]/Range/Value", c.mainBrightness)
        .Text(quality + L"Brightness[@DependsOnValue=\"Red\"]/Range/Value", c.redBrightness)
        .Text(quality + L"GammaCorrection[@DependsOnValue=\"Red\"]/Range/Value", c.redGamma)
        .Text(quality + L"GammaCorrection[@DependsOnValue=\"Main\"]/Range/Value", c.mainGamma)
        .Text(quality + L"WhiteLevel/Range/Value", L"200")
        .Text(quality + L"BlackLevel/Range/Value", L"20");
    ASSERT_EQ(m_settings.SetCurrent(request.Xml().c_str()), 0u);
    // Only red and green are asked for; null is passed for the outputs the test does not need.
    BYTE* red = nullptr;
    BYTE* green = nullptr;
    m_settings.GetGammaTable(&red, &green, nullptr, nullptr);
    // Read in the "C" locale, so "1.5" is one and a half whatever the system's decimal separator
    // is.
    const double mainG = TextToDouble(c.mainGamma);
    for (int a = 0; a < 256; ++a) {
      // The levels come after the curve: results below 20 become 0, those above 200 become 255,
      // and 20 to 200 themselves pass unchanged.
      auto clip = [](int v) { return v < 20 ? 0 : v > 200 ? 255 : v; };
      // Entry a of the table is the byte at index a, which holds for the 8-bit layout. The curve
      // is the function tested on its own above, so this checks the combination and the order of
      // the steps.
      ASSERT_EQ(red[a], clip(static_cast<BYTE>(ToneCurveValue(static_cast<BYTE>(a), static_cast<BYTE>(c.redB), 128, c.redG))))
          << a;
      // Green has the neutral brightness 128 and gamma 1.0, so it follows Main alone: 140 + 128 -
      // 128 = 140. A value that leaked over from Red would show here.
      const int greenB = std::min(255, std::max(0, _wtoi(c.mainBrightness) - 128 + 128));
      ASSERT_EQ(green[a], clip(static_cast<BYTE>(ToneCurveValue(static_cast<BYTE>(a), static_cast<BYTE>(greenB), 128, mainG))))
          << a;
    }
  }
}

}  // namespace
}  // namespace lmn45::settings_test
