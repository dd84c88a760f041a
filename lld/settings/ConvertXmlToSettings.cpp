// The current settings turned into the scan window record, gamma tables, colour matrix and
// truncation lengths of each document source in use. All or nothing: the results replace the
// previous ones only when every source converted.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/trace/FuncTrace.h"
#include "common/utils/WinUtils.h"
#include "lld/settings/ScannerSettingsAV.h"
#include "lld/settings/SettingsGlobals.h"
#include "lld/settings/SettingsOwner.h"
#include "lld/settings/StoreText.h"
#include "platform/base/WideFormat.h"

namespace {

constexpr wchar_t kSetSources[] = L"//Item[@Name=\"DocumentSource\"][@IsSet=\"true\"]";
constexpr wchar_t kCurrentValue[] = L"/Enum/Value[@IsCurrent=\"true\"]";

std::wstring Nth(const std::wstring& xpath, int index) {
  wchar_t number[16];
  FormatCLocale(number, 16, L"%d", index);
  return L"(" + xpath + L")[" + number + L"]";
}

int64_t RoundUp(int64_t value, int64_t multiple) {
  if (multiple <= 1) return value;
  return (value + multiple - 1) / multiple * multiple;
}

int ClampByte(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// One source's results, kept apart until every source has converted.
struct SourceResult {
  AvisionWindowDesc desc;
  BYTE gamma[GAMMA_BUFFER_SIZE];
  WORD matrix[9];
  DWORD head;
  DWORD tail;
  std::wstring id;
};

}  // namespace

bool CScannerSettings_AV::ConvertXmlToSettings(const wchar_t* strCurrentSettings) {
  m_bUseAlternateSource = false;
  MSXML6StoreSTL store;
  if (!store.Initialize()) {
    LOG_ERROR(L"ConvertXmlToSettings failed because MSXML6StoreBSTR.Initialize() failed");
    return false;
  }
  if (!store.ParseXML(strCurrentSettings ? strCurrentSettings : L"")) {
    LOG_ERROR(L"ConvertXmlToSettings failed to parse strCurrentSettings");
    return false;
  }
  if (!store.SetContext(kSetSources)) {
    LOG_ERROR(L"ConvertXmlToSettings cannot find current DocumentSource");
    return false;
  }
  int mainIndex = 1;
  int alternateIndex = 0;
  if (store.SetContext(Nth(kSetSources, 2).c_str())) {
    std::wstring type;
    if (!ReadAttribute(store, L"Type", type)) {
      LOG_ERROR(L"ConvertXmlToSettings cannot find DocumentSource type");
      return false;
    }
    mainIndex = type == L"Feeder" ? 2 : 1;
    alternateIndex = type == L"Feeder" ? 1 : 2;
  }

  auto convert = [&](int index, SourceResult& result) {
    std::memset(&result.desc, 0, sizeof(result.desc));
    std::memset(result.gamma, 0, sizeof(result.gamma));
    std::memset(result.matrix, 0, sizeof(result.matrix));
    result.head = result.tail = 0;
    result.desc.VendorSP = 0xFF;
    result.desc.VSPLength = static_cast<BYTE>(m_byVendorSpecificLength & 0xFF);
    if (!store.SetContext(Nth(kSetSources, index).c_str()) || !ReadAttribute(store, L"ID", result.id)) {
      LOG_ERROR(L"ConvertXmlToSettings cannot find second image source type");
      return false;
    }
    return ConvertXmlToSettingsForSource(store, result.desc, result.gamma, result.matrix, result.head, result.tail);
  };

  SourceResult main;
  if (!convert(mainIndex, main)) return false;
  SourceResult alternate;
  if (alternateIndex != 0 && !convert(alternateIndex, alternate)) return false;

  auto store_set = [&](int set, const SourceResult& result) {
    m_WindowDesc[set] = result.desc;
    std::memcpy(m_byGamma[set], result.gamma, sizeof(result.gamma));
    std::memcpy(m_wMatrix[set], result.matrix, sizeof(result.matrix));
    m_ulTruncLenHead[set] = result.head;
    m_ulTruncLenTail[set] = result.tail;
    m_strDocumentSourceID[set] = result.id;
  };
  m_bHasAlternateSource = alternateIndex != 0;
  if (m_bHasAlternateSource) store_set(1, alternate);
  store_set(0, main);
  return true;
}

bool CScannerSettings_AV::ConvertXmlToSettingsForSource(MSXML6StoreSTL& store, AvisionWindowDesc& desc,
                                                        BYTE* pbyGamma, WORD* pMatrix, DWORD& ulTruncLenHead,
                                                        DWORD& ulTruncLenTail) {
  std::wstring base;
  if (!GetNodeXPath(store, base)) return false;
  auto fail = [&](const wchar_t* text) {
    LOG_ERROR(L"%s", text);
    return false;
  };
  auto text = [&](const std::wstring& relative, std::wstring& out) {
    return ReadText(store, (base + relative).c_str(), out);
  };
  auto current = [&](const std::wstring& relative, std::wstring& out) { return text(relative + kCurrentValue, out); };
  auto exists = [&](const std::wstring& relative) {
    std::wstring ignored;
    return text(relative, ignored);
  };
  // An integer at a relative path; false when absent.
  auto integer = [&](const std::wstring& relative, int64_t& out) {
    std::wstring value;
    if (!text(relative, value)) return false;
    out = _wtoi(value.c_str());
    return true;
  };
  auto integerOr = [&](const std::wstring& relative, int64_t fallback) {
    int64_t value = fallback;
    return integer(relative, value) ? value : fallback;
  };
  auto moveTo = [&](const std::wstring& absolute) {
    if (!store.SetContext(absolute.c_str())) return false;
    return GetNodeXPath(store, base);
  };

  // 1. Source type.
  std::wstring sourceType;
  if (!ReadAttribute(store, L"Type", sourceType)) return fail(L"ConvertXmlToSettings cannot find second image source type");
  const bool isFlatbed = sourceType == L"Flatbed";
  const bool isADF = sourceType == L"ADF";

  // 2. Operating mode.
  std::wstring value;
  if (!current(L"/OperatingModes", value)) {
    return fail(L"ConvertXmlToSettings cannot find current Operation mode for main source");
  }
  desc.SetCapEx1 = 0;
  if (value == L"Continuous") {
    desc.PagesPerJob = 0;
    desc.SetCapEx1 |= 0x80;
  } else {
    desc.PagesPerJob = 1;
  }

  // 3. Double-feed sensor.
  const std::wstring dfd = L"/Sensors/List/Item[@Type=\"DFD\"]";
  if (exists(dfd)) {
    const int64_t sensitivity = integerOr(dfd + L"/Sensitivities/Range/Value", 1);
    if (sensitivity < 0 || sensitivity > 2) return fail(L"ConvertXmlToSettings cannot find DFD sensitivity");
    desc.MFDlevel = sensitivity == 0 ? 128 : sensitivity == 1 ? 0 : 127;
    if (!current(dfd + L"/IsEnabled", value)) return fail(L"ConvertXmlToSettings cannot find DFD state");
    desc.MFDenable = value == L"On" ? 0x10 : 0;
    if (!current(dfd + L"/Action", value)) return fail(L"ConvertXmlToSettings cannot find DFD action mode");
    if (value == L"StopAndContinue") {
      desc.MFDenable += 0x08;
    } else if (value != L"Stop") {
      desc.SetCapEx1 += 0x40;
    }
  }

  // 4. Document-source options.
  const bool lengthDetection = !(current(L"//LengthDetection", value) && value == L"Off");
  if (current(L"//PaperHandling", value)) {
    if (value == L"Fragile") desc.UseTrans |= 0x40;
  } else {
    LOG_ERROR(L"ConvertXmlToSettings failed to find current PaperHandling value");
  }
  const bool longLength = current(L"//LongLengthEnabled", value) && value == L"On";
  if (longLength) {
    desc.MFDenable &= static_cast<BYTE>(~0x10);
    desc.LongLengthFlags |= 1;
  } else {
    desc.LongLengthFlags &= ~1u;
  }
  if (current(L"//LongDocumentMode", value) && value == L"On") {
    desc.Reserved2[3] |= 0x20;
  } else {
    if (!exists(std::wstring(L"//LongDocumentMode") + kCurrentValue)) {
      LOG_INFO(L"ConvertXmlToSettings failed to find current LongDocumentMode value");
    }
    desc.Reserved2[3] &= static_cast<BYTE>(~0x20);
  }
  if (isADF) {
    if (current(L"//Paperweight", value) && value == L"On") {
      desc.Reserved2[3] |= 0x08;
    } else {
      desc.Reserved2[3] &= static_cast<BYTE>(~0x08);
    }
  }

  // 5. Image sources.
  const std::wstring imageSources = base + L"//Item[@Name=\"ImageSource\"][@IsSet=\"true\"]";
  if (!store.SetContext(imageSources.c_str())) return fail(L"ConvertXmlToSettings cannot find current image source");
  int mainImage = 1;
  bool duplex = false;
  if (store.SetContext(Nth(imageSources, 2).c_str())) {
    std::wstring secondType;
    if (!ReadAttribute(store, L"Type", secondType)) {
      return fail(L"ConvertXmlToSettings cannot find second image source type");
    }
    if (secondType != L"Back") mainImage = 2;
    duplex = true;
    desc.SetCapEx1 += 0x10;
  }
  if (!moveTo(Nth(imageSources, mainImage))) return fail(L"ConvertXmlToSettings cannot find current image source");
  std::wstring imageType;
  if (!ReadAttribute(store, L"Type", imageType)) return fail(L"ConvertXmlToSettings cannot find main image source type");
  if (imageType == L"Back" && !duplex) desc.SetCapEx1 += 0x08;

  // 6. Image-source options.
  desc.IPBlankPageLevel = 0;
  if (current(L"//DiscardBlankPages", value) && value == L"On") {
    int64_t level = integerOr(L"//BlankPageThreshold/Range/Value", 0) * 255 / 100;
    if (level <= 0) level = 1;
    if (level > 255) level = 255;
    desc.IPBlankPageLevel = static_cast<BYTE>(level);
  }
  const bool crop = current(L"//AutoCrop", value) && value == L"On";
  const bool straighten = current(L"//Straighten", value) && value == L"On";
  desc.IPCropMode = crop && straighten ? 3 : crop ? 1 : straighten ? 2 : 0;
  const int rotation = current(L"//Rotations", value) ? _wtoi(value.c_str()) : 0;
  desc.IPRotation = rotation == 90 ? 1 : rotation == 180 ? 2 : rotation == 270 ? 3 : 0;

  // 7. Stream.
  if (!moveTo(base + L"//Item[@Name=\"Stream\"][@IsSet=\"true\"]")) {
    return fail(L"ConvertXmlToSettings cannot find current stream");
  }
  std::wstring bitDepthText;
  if (!ReadAttribute(store, L"BitDepth", bitDepthText)) LOG_ERROR(L"ConvertXmlToSettings cannot find current bit depth");
  const int bitDepth = _wtoi(bitDepthText.c_str());
  const bool colour = bitDepth == 24;
  const bool grey = bitDepth == 8;
  const bool lineArt = !colour && !grey;
  desc.ImageComp = colour ? 5 : grey ? 2 : 0;
  desc.BitsPerChannel = lineArt ? 1 : 8;
  desc.HalftoneNum = lineArt ? 0 : m_wHalftoneNum;

  // 8. Resolution and filters.
  const int64_t resolution = current(L"//Resolutions", value) ? _wtoi(value.c_str()) : 0;
  if (resolution < 1 || resolution > 0xFFFF) return fail(L"ConvertXmlToSettings cannot find current resolution");
  desc.XRes = desc.YRes = static_cast<WORD>(resolution);
  desc.IPBlurLevel = desc.IPSharpenLevel = 0;
  if (current(L"//ImageFilters", value)) {
    int64_t mask = integerOr(L"//FilterMask/Range/Value", 0);
    if (mask < 1) mask = 1;
    const BYTE level = static_cast<BYTE>((mask * 17) & 0xFF);
    if (value == L"Blur") desc.IPBlurLevel = level;
    if (value == L"Sharpen") desc.IPSharpenLevel = level;
  }

  // 9. Frame. Lengths are computed in 64 bits; what does not fit the record fails.
  const std::wstring frame = L"/Frame";
  if (!exists(frame)) return fail(L"ConvertXmlToSettings cannot find Frame");
  bool horizontal = false;
  bool vertical = false;
  for (const wchar_t* edge : {L"Top", L"Left", L"Width", L"Length"}) {
    std::wstring overScan;
    if (!store.SetContext((base + frame + L"/" + edge).c_str()) || !ReadAttribute(store, L"OverScan", overScan)) continue;
    const bool across = std::wstring(edge) == L"Left" || std::wstring(edge) == L"Width";
    if (overScan == L"On") (across ? horizontal : vertical) = true;
    if (overScan == L"Auto") horizontal = vertical = true;
  }
  if (longLength) {
    if (desc.IPCropMode != 0) horizontal = vertical = false;
    desc.IPCropMode = 0;
  } else if (desc.IPCropMode != 0) {
    horizontal = vertical = true;
  }
  ulTruncLenHead = vertical ? m_ulOverScanHead : 0;
  ulTruncLenTail = vertical ? m_ulOverScanTail : 0;
  constexpr int64_t kFieldMax = UINT32_MAX;
  int64_t left = -1;
  if (!integer(frame + L"/Left", left) || left < 0 || left * 12 / 10 > kFieldMax) {
    return fail(L"ConvertXmlToSettings cannot find Frame.Left");
  }
  int64_t top = -1;
  if (!integer(frame + L"/Top", top) || top < 0 || top * 12 / 10 > kFieldMax) {
    return fail(L"ConvertXmlToSettings cannot find Frame.Top");
  }
  int64_t xStart = left * 12 / 10;
  int64_t yStart = top * 12 / 10;
  int64_t w = 0;
  if (!integer(frame + L"/Width", w) || w < 1) return fail(L"ConvertXmlToSettings cannot find Frame.Width");
  if (horizontal) w += 2 * static_cast<int64_t>(m_ulOverScanWidth);
  const int64_t widthLimit = static_cast<int64_t>(g_AvisionInq.ADFMaxWidth) * 10 / 3;
  if (w > widthLimit) {
    const int64_t h = horizontal && g_AvisionInq.ExtWord165 != 0 ? g_AvisionInq.ExtWord165 : g_AvisionInq.ADFMaxWidth;
    w = h * 10 / 3;
    xStart = 0;
  } else if (!isFlatbed && xStart == 0) {
    xStart = (static_cast<int64_t>(g_AvisionInq.ADFMaxWidth) * 4 - w * 12 / 10) / 2;
  }
  int64_t l = 0;
  if (!integer(frame + L"/Length", l) || l < 1) return fail(L"ConvertXmlToSettings cannot find Frame.Length");
  if (vertical) l += (static_cast<int64_t>(ulTruncLenHead) + ulTruncLenTail) * 10 / 6;
  const int64_t lengthLimit = static_cast<int64_t>(g_AvisionInq.FlatbedMaxLength) * 10 / 3;
  if (!isADF && lengthLimit < l) {
    l = lengthLimit;
    yStart = 0;
  }
  if (l * 12 / 10 > kFieldMax) return fail(L"ConvertXmlToSettings cannot find Frame.Length");
  desc.XStart = static_cast<DWORD>(xStart);
  desc.YStart = static_cast<DWORD>(yStart);
  desc.Width = static_cast<DWORD>(w * 12 / 10);
  desc.Length = static_cast<DWORD>(l * 12 / 10);
  if (vertical) AdjustOverScanWindow(desc);
  const int64_t pixelWork = w * desc.XRes;
  const int64_t lineWork = (static_cast<int64_t>(desc.Length) * 10 / 12) * desc.YRes;

  // 10. Gamma tables and matrix.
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
  for (int k = 0; k < 3; ++k) {
    const Table& table = colour ? kColourTables[k] : kGrayTable;
    if (!text(table.path, value)) return fail(table.missing);
    if (!ParseGamma(value.c_str(), pbyGamma + k * GAMMA_TABLE_SIZE)) return fail(table.bad);
  }
  if (!text(L"//Matrix/TwelveBitMatrix", value)) return fail(L"ConvertXmlToSettings failed to find 3x3 matrix");
  if (!ParseMatrix(value.c_str(), pMatrix)) return fail(L"ConvertXmlToSettings failed to parse 3x3 matrix");

  // 11. JPEG.
  const bool jpeg = current(L"//JPEGTransfer", value) && value == L"On";
  const int64_t ratio = integerOr(L"//CompressionRatio/Range/Value", -1);
  if (ratio == -1 && jpeg) return fail(L"ConvertXmlToSettings failed to find current CompressionRatio value");
  const BYTE quality = JPEGQualityFor(static_cast<int>(ratio));
  const int subSampling = current(L"//CompressionSubSamping", value) ? _wtoi(value.c_str()) : -1;
  if (subSampling == -1 && jpeg && colour) {
    return fail(L"ConvertXmlToSettings failed to find current CompressionRatio value");
  }
  desc.CompressArg = 0;
  if (grey && jpeg) {
    desc.CompressType = 2;
    desc.CompressArg = 4;
    desc.JPEGQuality = quality;
  } else if (colour && jpeg) {
    desc.CompressType = 2;
    desc.JPEGQuality = quality;
    desc.CompressArg = subSampling == 1 ? 3 : subSampling == 2 ? 2 : 1;
  } else if (lineArt) {
    desc.CompressType = 0;
  }

  // 12. Length detection.
  desc.Reserved2[0] = 0;
  if (!lengthDetection && !vertical) {
    if (desc.CompressType == 2) {
      desc.CompressType = 3;
    } else {
      desc.Reserved2[0] = 1;
    }
  }

  // 13. Image quality.
  if (!current(L"//Invert", value)) return fail(L"ConvertXmlToSettings failed to find current Invert value");
  desc.RIF = 3;
  if (value == L"On" && lineArt) desc.RIF += 0x80;
  desc.Brightness = 0;
  desc.Contrast = 0;
  int brightness[3];
  int contrast[3];
  double gamma[3];
  auto readChannel = [&](const std::wstring& predicate, int& b, int& c, double& g) {
    std::wstring number;
    if (!text(L"//Brightness" + predicate + L"/Range/Value", number)) {
      return fail(L"ConvertXmlToSettings failed to find current Brightness value");
    }
    b = _wtoi(number.c_str());
    if (!text(L"//Contrast" + predicate + L"/Range/Value", number)) {
      return fail(L"ConvertXmlToSettings failed to find current Contrast value");
    }
    c = _wtoi(number.c_str());
    if (!text(L"//GammaCorrection" + predicate + L"/Range/Value", number)) {
      return fail(L"ConvertXmlToSettings failed to find current Gamma value");
    }
    g = TextToDouble(number, 1.0);
    return true;
  };
  if (colour && exists(L"//RGBChannel/Enum/Value")) {
    int bMain = 0;
    int cMain = 0;
    double gMain = 1.0;
    if (!readChannel(L"[@DependsOnValue='Main']", bMain, cMain, gMain)) return false;
    const wchar_t* channels[] = {L"Red", L"Green", L"Blue"};
    for (int k = 0; k < 3; ++k) {
      int b = 0;
      int c = 0;
      double g = 1.0;
      if (!readChannel(std::wstring(L"[@DependsOnValue='") + channels[k] + L"']", b, c, g)) return false;
      brightness[k] = ClampByte(bMain - 128 + b);
      contrast[k] = ClampByte(cMain - 128 + c);
      gamma[k] = g * gMain;
    }
  } else {
    if (!readChannel(L"", brightness[0], contrast[0], gamma[0])) return false;
    for (int k = 1; k < 3; ++k) {
      brightness[k] = brightness[0];
      contrast[k] = contrast[0];
      gamma[k] = gamma[0];
    }
  }
  const BYTE white = static_cast<BYTE>(integerOr(L"//WhiteLevel/Range/Value", 255));
  const BYTE black = static_cast<BYTE>(integerOr(L"//BlackLevel/Range/Value", 0));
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
  for (int k = 0; k < 3; ++k) {
    int64_t number = 0;
    if (!integer(exposures[k].path, number)) return fail(exposures[k].missing);
    exposure[k] = static_cast<WORD>(number);
  }
  // The record is packed: its fields are assigned, never addressed.
  desc.RExposure = exposure[0];
  desc.GExposure = exposure[1];
  desc.BExposure = exposure[2];
  int64_t level = 0;
  if (!integer(L"//Highlight/Range/Value", level)) return fail(L"ConvertXmlToSettings failed to find current Highlight value");
  desc.Highlight = static_cast<BYTE>(level);
  if (!integer(L"//Shadow/Range/Value", level)) return fail(L"ConvertXmlToSettings failed to find current Shadow value");
  desc.Shadow = static_cast<BYTE>(level);
  desc.Threshold = 128;
  if (lineArt) {
    if (!integer(L"//Threshold/Range/Value", level)) {
      return fail(L"ConvertXmlToSettings failed to find current Threshold value");
    }
    desc.Threshold = static_cast<BYTE>(level == 0 ? 1 : level);
  }

  // 14. Filters.
  if (!current(L"//Filters", value)) return fail(L"ConvertXmlToSettings failed to find current Filter value");
  desc.ADF = 0x40;
  if (!isFlatbed) desc.ADF += 0x80;
  if (colour) {
    desc.ADF += 0x20;
  } else {
    desc.ADF += value == L"Red" ? 0x08 : value == L"Green" ? 0x10 : value == L"Blue" ? 0x18 : 0x30;
  }

  // 15. Pixels and lines.
  const bool newProtocol = m_pOwnerLLD != nullptr && m_pOwnerLLD->GetUseNewProtocol();
  int64_t bound = colour ? g_AvisionInq.ColorPixelBound : grey ? g_AvisionInq.GrayPixelBound : g_AvisionInq.LineartPixelBound;
  if (desc.CompressType != 0 && !newProtocol) bound = 8;
  int64_t lines = lineWork * (duplex ? 2 : 1) / 1000;
  if (desc.CompressType == 0) {
    lines = duplex ? (m_ulLineMultiple[0] > 1 ? RoundUp(lines, 2 * int64_t{m_ulLineMultiple[0]}) : lines)
                   : RoundUp(lines, m_ulLineMultiple[1]);
  } else {
    lines = duplex ? (m_ulLineMultiple[2] > 1 ? RoundUp(lines, 2 * int64_t{m_ulLineMultiple[2]}) : lines)
                   : RoundUp(lines, m_ulLineMultiple[3]);
    lines = RoundUp(lines, duplex ? 16 : 8);
  }
  int64_t pixels = pixelWork / 1000;
  if (bound > 1) pixels = RoundUp(pixels, bound);
  if (!newProtocol) desc.Width = static_cast<DWORD>(pixels * 1200 / desc.XRes);
  const int64_t bytesPerLine = colour ? pixels * 3 : grey ? pixels : (pixels + 7) / 8;
  desc.PixelNum = static_cast<WORD>(bytesPerLine & 0xFFFF);
  desc.HiBytePixelNum = static_cast<BYTE>((bytesPerLine >> 16) & 0xFF);
  desc.LineNum = static_cast<WORD>(lines & 0xFFFF);
  desc.HiByteLineNum = static_cast<BYTE>((lines >> 16) & 0xFF);
  desc.BackgroundLines = 0;
  int64_t length = lines * 1200 / desc.YRes;
  if (duplex) length /= 2;
  desc.Length = static_cast<DWORD>(length);

  // 16. Tone curve.
  for (size_t i = 0; i < GAMMA_BUFFER_SIZE; ++i) {
    const size_t k = i / GAMMA_TABLE_SIZE;
    const BYTE v = static_cast<BYTE>(ToneCurveValue(pbyGamma[i], static_cast<BYTE>(brightness[k]),
                                                    static_cast<BYTE>(contrast[k]), gamma[k]));
    pbyGamma[i] = v < black ? 0 : v > white ? 255 : v;
  }

  // 17. Line-art bit-depth reduction.
  if (lineArt) {
    if (!current(L"//BitDepthReductions", value)) {
      return fail(L"ConvertXmlToSettings failed to find current Bitdepth reduction value");
    }
    if (value == L"ErrorDiffusion") {
      desc.ImageComp = 1;
      desc.HalftoneNum = g_AvisionInq.HalftoneNum;
    } else if (value.compare(0, 8, L"Halftone") == 0) {
      const int number = _wtoi(value.c_str() + 8);
      if (number < 0 || number >= g_AvisionInq.HalftoneNum) {
        LOG_ERROR(L"ConvertXmlToSettings failed because of bad HalftoneNum=%d", number);
        return false;
      }
      desc.ImageComp = 1;
      desc.HalftoneNum = static_cast<WORD>(number);
    } else if (value != L"Threshold") {
      return fail(L"ConvertXmlToSettings failed because of unsupported Bitdepth reduction");
    }
  }
  return true;
}
