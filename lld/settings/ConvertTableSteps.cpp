// The steps of one document source's conversion that fill its gamma tables and colour matrix:
// the tables' texts, the image-quality values (the tone curve's inputs and the record's levels
// and exposures) and the tone curve over the tables.
#include <cstdint>
#include <string>

#include "common/utils/WinUtils.h"
#include "lld/settings/ScannerSettingsAV.h"
#include "lld/settings/SourceConversion.h"
#include "lld/settings/StoreText.h"

namespace {

// Loads three consecutive 8-bit gamma tables and the colour matrix, reads the image-quality values
// and finally bends the tables by them. The steps share the SourceConversion: the stream step must
// have set colour and lineArt first, the table step fills pbyGamma, the quality step fills
// brightness, contrast, gamma, black and white, and the tone curve needs both results. The curve
// rewrites the tables in place, so it may run only once per load. A missing or unreadable required
// value stops the conversion with a message that names it.
int ClampToByte(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

}  // namespace

// 10. Gamma tables and matrix.
bool CScannerSettings_AV::ConvertGammaTablesAndMatrix(SourceConversion& c) {
  struct Table {
    const wchar_t* path;
    const wchar_t* missing;
    const wchar_t* bad;
  };
  static const Table kColourTables[] = {
      {L"//Gamma/EightBit/Red", L"ConvertXmlToSettings cannot find red gamma table",
       L"ConvertXmlToSettings failed to parse red gamma table"},
      {L"//Gamma/EightBit/Green", L"ConvertXmlToSettings cannot find green gamma table",
       L"ConvertXmlToSettings failed to parse green gamma table"},
      {L"//Gamma/EightBit/Blue", L"ConvertXmlToSettings cannot find blue gamma table",
       L"ConvertXmlToSettings failed to parse blue gamma table"},
  };
  static const Table kGrayTable = {L"//Gamma/EightBit/Gray", L"ConvertXmlToSettings cannot find gray gamma table",
                                   L"ConvertXmlToSettings failed to parse gray gamma table"};
  std::wstring value;
  // The buffer always gets three tables. For grey and line art the single gray table is read and
  // parsed three times, so the tone curve can treat both cases alike.
  for (int k = 0; k < 3; ++k) {
    const Table& table = c.colour ? kColourTables[k] : kGrayTable;
    if (!c.Text(table.path, value)) return ConversionFails(table.missing);
    if (!ParseGamma(value.c_str(), c.pbyGamma + k * GAMMA_TABLE_SIZE)) return ConversionFails(table.bad);
  }
  if (!c.Text(L"//Matrix/TwelveBitMatrix", value)) {
    return ConversionFails(L"ConvertXmlToSettings failed to find 3x3 matrix");
  }
  if (!ParseMatrix(value.c_str(), c.pMatrix)) {
    return ConversionFails(L"ConvertXmlToSettings failed to parse 3x3 matrix");
  }
  return true;
}

// 13. Image quality.
bool CScannerSettings_AV::ConvertImageQuality(SourceConversion& c) {
  AvisionWindowDesc& desc = c.desc;
  std::wstring value;
  if (!c.Current(L"//Invert", value)) {
    return ConversionFails(L"ConvertXmlToSettings failed to find current Invert value");
  }
  // Invert must be present for any stream but takes effect only for line art, where RIF becomes
  // 0x83 instead of 3.
  desc.RIF = 3;
  if (value == L"On" && c.lineArt) desc.RIF += 0x80;
  // The record's own fields stay 0: brightness and contrast go into c instead and reach the image
  // through the gamma tables.
  desc.Brightness = 0;
  desc.Contrast = 0;
  // Reads one set of values; the predicate picks the element by its DependsOnValue attribute, and
  // an empty one takes the element as it is. Brightness, contrast and gamma must all be present.
  auto readChannel = [&](const std::wstring& predicate, int& b, int& contrast, double& g) {
    std::wstring number;
    if (!c.Text(L"//Brightness" + predicate + L"/Range/Value", number)) {
      return ConversionFails(L"ConvertXmlToSettings failed to find current Brightness value");
    }
    b = _wtoi(number.c_str());
    if (!c.Text(L"//Contrast" + predicate + L"/Range/Value", number)) {
      return ConversionFails(L"ConvertXmlToSettings failed to find current Contrast value");
    }
    contrast = _wtoi(number.c_str());
    if (!c.Text(L"//GammaCorrection" + predicate + L"/Range/Value", number)) {
      return ConversionFails(L"ConvertXmlToSettings failed to find current Gamma value");
    }
    g = TextToDouble(number, 1.0);
    return true;
  };
  // With separate channels, a Main set is combined with one set per colour. Otherwise one set
  // serves all three tables.
  if (c.colour && c.Exists(L"//RGBChannel/Enum/Value")) {
    int bMain = 0;
    int cMain = 0;
    double gMain = 1.0;
    if (!readChannel(L"[@DependsOnValue='Main']", bMain, cMain, gMain)) return false;
    const wchar_t* channels[] = {L"Red", L"Green", L"Blue"};
    for (int k = 0; k < 3; ++k) {
      int b = 0;
      int contrast = 0;
      double g = 1.0;
      if (!readChannel(std::wstring(L"[@DependsOnValue='") + channels[k] + L"']", b, contrast, g)) return false;
      // 128 is the neutral point of both values, so a Main of 128 leaves the channel as it is.
      // Main 150 with red 120 gives 142; Main 200 with red 220 gives 292, which is clamped to 255.
      c.brightness[k] = ClampToByte(bMain - 128 + b);
      c.contrast[k] = ClampToByte(cMain - 128 + contrast);
      // Gammas multiply, so 1.0 is the neutral value here.
      c.gamma[k] = g * gMain;
    }
  } else {
    if (!readChannel(L"", c.brightness[0], c.contrast[0], c.gamma[0])) return false;
    for (int k = 1; k < 3; ++k) {
      c.brightness[k] = c.brightness[0];
      c.contrast[k] = c.contrast[0];
      c.gamma[k] = c.gamma[0];
    }
  }
  // The fallbacks 255 and 0 make the level test in the tone curve change nothing.
  c.white = static_cast<BYTE>(c.IntegerOr(L"//WhiteLevel/Range/Value", 255));
  c.black = static_cast<BYTE>(c.IntegerOr(L"//BlackLevel/Range/Value", 0));
  struct Word {
    const wchar_t* path;
    const wchar_t* missing;
  };
  const Word exposures[] = {
      {L"//Exposure/Red/Range/Value", L"ConvertXmlToSettings failed to find current Exposure Red value"},
      {L"//Exposure/Green/Range/Value", L"ConvertXmlToSettings failed to find current Exposure Green value"},
      {L"//Exposure/Blue/Range/Value", L"ConvertXmlToSettings failed to find current Exposure Blue value"},
  };
  WORD exposure[3];
  // The values are read into a local array first, because Integer fills an int64_t and the packed
  // record takes plain assignments only.
  for (int k = 0; k < 3; ++k) {
    int64_t number = 0;
    if (!c.Integer(exposures[k].path, number)) return ConversionFails(exposures[k].missing);
    exposure[k] = static_cast<WORD>(number);
  }
  // The record is packed: its fields are assigned, never addressed.
  desc.RExposure = exposure[0];
  desc.GExposure = exposure[1];
  desc.BExposure = exposure[2];
  int64_t level = 0;
  if (!c.Integer(L"//Highlight/Range/Value", level)) {
    return ConversionFails(L"ConvertXmlToSettings failed to find current Highlight value");
  }
  desc.Highlight = static_cast<BYTE>(level);
  if (!c.Integer(L"//Shadow/Range/Value", level)) {
    return ConversionFails(L"ConvertXmlToSettings failed to find current Shadow value");
  }
  desc.Shadow = static_cast<BYTE>(level);
  desc.Threshold = 128;
  if (c.lineArt) {
    if (!c.Integer(L"//Threshold/Range/Value", level)) {
      return ConversionFails(L"ConvertXmlToSettings failed to find current Threshold value");
    }
    // A threshold of 0 is raised to 1. Streams other than line art keep 128 and need no Threshold
    // value.
    desc.Threshold = static_cast<BYTE>(level == 0 ? 1 : level);
  }
  return true;
}

// 16. Tone curve.
void CScannerSettings_AV::ConvertToneCurve(SourceConversion& c) {
  for (size_t i = 0; i < GAMMA_BUFFER_SIZE; ++i) {
    // The table number picks the channel's values, so the buffer must hold no more tables than
    // those arrays have entries, three being filled.
    const size_t k = i / GAMMA_TABLE_SIZE;
    const BYTE v = static_cast<BYTE>(ToneCurveValue(c.pbyGamma[i], static_cast<BYTE>(c.brightness[k]),
                                                    static_cast<BYTE>(c.contrast[k]), c.gamma[k]));
    // Values outside the levels jump to the ends and those between are not stretched: with black
    // 20 and white 235, 10 becomes 0, 240 becomes 255 and 20 stays 20.
    c.pbyGamma[i] = v < c.black ? 0 : v > c.white ? 255 : v;
  }
}
