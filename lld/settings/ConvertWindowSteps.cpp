// The steps of one document source's conversion that fill its scan window record and its
// truncation lengths: what the source, its image sources and the set stream say, the frame, the
// compression, the filters, the pixels and lines and the line-art bit-depth reduction.
#include <cstdint>
#include <string>

#include "common/utils/WinUtils.h"
#include "lld/settings/ScannerSettingsAV.h"
#include "lld/settings/SettingsGlobals.h"
#include "lld/settings/SettingsOwner.h"
#include "lld/settings/SourceConversion.h"
#include "lld/settings/StoreText.h"

namespace {

// Turns the settings of one document source into its scan window record, step by step in the
// numbered order. The steps talk through the SourceConversion: early ones set flags such as isADF,
// duplex, longLength and lineArt and move the base path from the document source to its image
// source and then its stream; later ones read those flags and bits already in the record. The
// frame step leaves pixelWork and lineWork, a thousand times the pixel and line counts, for the
// step that rounds them. Store lengths are in 1/1000 inch and record lengths in 1/1200 inch.
int64_t RoundUpToMultiple(int64_t value, int64_t multiple) {
  if (multiple <= 1) return value;
  return (value + multiple - 1) / multiple * multiple;
}

}  // namespace

// 1. Source type.
bool CScannerSettings_AV::ConvertSourceType(SourceConversion& c) {
  std::wstring sourceType;
  if (!ReadAttribute(c.store, L"Type", sourceType)) {
    return ConversionFails(L"ConvertXmlToSettings cannot find second image source type");
  }
  // A type that is neither leaves both flags false. The frame step then centres such a source like
  // a feeder but limits its length like a flatbed.
  c.isFlatbed = sourceType == L"Flatbed";
  c.isADF = sourceType == L"ADF";
  return true;
}

// 2. Operating mode.
bool CScannerSettings_AV::ConvertOperatingMode(SourceConversion& c) {
  std::wstring value;
  if (!c.Current(L"/OperatingModes", value)) {
    return ConversionFails(L"ConvertXmlToSettings cannot find current Operation mode for main source");
  }
  // This clears the byte that the double-feed and image-source steps add bits to, so it has to
  // come before them.
  c.desc.SetCapEx1 = 0;
  if (value == L"Continuous") {
    c.desc.PagesPerJob = 0;
    c.desc.SetCapEx1 |= 0x80;
  } else {
    c.desc.PagesPerJob = 1;
  }
  return true;
}

// 3. Double-feed sensor.
bool CScannerSettings_AV::ConvertDoubleFeedSensor(SourceConversion& c) {
  AvisionWindowDesc& desc = c.desc;
  const std::wstring dfd = L"/Sensors/List/Item[@Type=\"DFD\"]";
  // A source without the sensor is no error; MFDlevel and MFDenable then keep what they had.
  if (!c.Exists(dfd)) return true;
  const int64_t sensitivity = c.IntegerOr(dfd + L"/Sensitivities/Range/Value", 1);
  if (sensitivity < 0 || sensitivity > 2) return ConversionFails(L"ConvertXmlToSettings cannot find DFD sensitivity");
  // Sensitivity 0, 1 and 2 become 128, 0 and 127. A missing value counts as 1.
  desc.MFDlevel = sensitivity == 0 ? 128 : sensitivity == 1 ? 0 : 127;
  std::wstring value;
  if (!c.Current(dfd + L"/IsEnabled", value)) return ConversionFails(L"ConvertXmlToSettings cannot find DFD state");
  desc.MFDenable = value == L"On" ? 0x10 : 0;
  if (!c.Current(dfd + L"/Action", value)) return ConversionFails(L"ConvertXmlToSettings cannot find DFD action mode");
  // StopAndContinue with the sensor on gives 0x18. Stop adds nothing, and any other action is
  // marked in SetCapEx1 instead.
  if (value == L"StopAndContinue") {
    desc.MFDenable += 0x08;
  } else if (value != L"Stop") {
    desc.SetCapEx1 += 0x40;
  }
  return true;
}

// 4. Document-source options.
void CScannerSettings_AV::ConvertDocumentSourceOptions(SourceConversion& c) {
  AvisionWindowDesc& desc = c.desc;
  std::wstring value;
  // Only an explicit Off turns detection off; a missing value counts as on. LongLengthEnabled
  // below works the other way round and needs an explicit On.
  c.lengthDetection = !(c.Current(L"//LengthDetection", value) && value == L"Off");
  if (c.Current(L"//PaperHandling", value)) {
    if (value == L"Fragile") desc.UseTrans |= 0x40;
  } else {
    LOG_ERROR(L"ConvertXmlToSettings failed to find current PaperHandling value");
  }
  c.longLength = c.Current(L"//LongLengthEnabled", value) && value == L"On";
  if (c.longLength) {
    // Long length takes back the enable bit that the double-feed step set, so it must run after
    // that step: 0x18 becomes 0x08.
    desc.MFDenable &= static_cast<BYTE>(~0x10);
    desc.LongLengthFlags |= 1;
  } else {
    desc.LongLengthFlags &= ~1u;
  }
  if (c.Current(L"//LongDocumentMode", value) && value == L"On") {
    desc.Reserved2[3] |= 0x20;
  } else {
    // Tells a missing value from one that is merely not On; only the missing one is logged.
    if (!c.Exists(std::wstring(L"//LongDocumentMode") + SourceConversion::kCurrentValue)) {
      LOG_INFO(L"ConvertXmlToSettings failed to find current LongDocumentMode value");
    }
    desc.Reserved2[3] &= static_cast<BYTE>(~0x20);
  }
  if (c.isADF) {
    if (c.Current(L"//Paperweight", value) && value == L"On") {
      desc.Reserved2[3] |= 0x08;
    } else {
      desc.Reserved2[3] &= static_cast<BYTE>(~0x08);
    }
  }
}

// 5. Image sources.
bool CScannerSettings_AV::ConvertImageSources(SourceConversion& c) {
  const std::wstring imageSources = c.base + L"//Item[@Name=\"ImageSource\"][@IsSet=\"true\"]";
  if (!c.store.SetContext(imageSources.c_str())) {
    return ConversionFails(L"ConvertXmlToSettings cannot find current image source");
  }
  int mainImage = 1;
  // A second set image source means duplex. The front is to be the main image in either order: for
  // Front, Back the first is taken, for Back, Front the second.
  if (c.store.SetContext(NthOfSelection(imageSources, 2).c_str())) {
    std::wstring secondType;
    if (!ReadAttribute(c.store, L"Type", secondType)) {
      return ConversionFails(L"ConvertXmlToSettings cannot find second image source type");
    }
    if (secondType != L"Back") mainImage = 2;
    c.duplex = true;
    c.desc.SetCapEx1 += 0x10;
  }
  // From here on, paths are read from the main image source, and the stream step searches below
  // it.
  if (!MoveConversionTo(c, NthOfSelection(imageSources, mainImage))) {
    return ConversionFails(L"ConvertXmlToSettings cannot find current image source");
  }
  std::wstring imageType;
  if (!ReadAttribute(c.store, L"Type", imageType)) {
    return ConversionFails(L"ConvertXmlToSettings cannot find main image source type");
  }
  // Marks a scan of the back alone; in duplex the bit 0x10 has already been added.
  if (imageType == L"Back" && !c.duplex) c.desc.SetCapEx1 += 0x08;
  return true;
}

// 6. Image-source options.
void CScannerSettings_AV::ConvertImageSourceOptions(SourceConversion& c) {
  AvisionWindowDesc& desc = c.desc;
  std::wstring value;
  desc.IPBlankPageLevel = 0;
  if (c.Current(L"//DiscardBlankPages", value) && value == L"On") {
    // Scales a percentage to 0..255: 50 gives 127. Since 0 in the record stands for the option
    // being off, a chosen threshold of 0 is raised to 1, and 120 percent is capped at 255.
    int64_t level = c.IntegerOr(L"//BlankPageThreshold/Range/Value", 0) * 255 / 100;
    if (level <= 0) level = 1;
    if (level > 255) level = 255;
    desc.IPBlankPageLevel = static_cast<BYTE>(level);
  }
  const bool crop = c.Current(L"//AutoCrop", value) && value == L"On";
  const bool straighten = c.Current(L"//Straighten", value) && value == L"On";
  // The frame step reads this mode to decide on overscan and clears it for long lengths, so it
  // must be set before that step.
  desc.IPCropMode = crop && straighten ? 3 : crop ? 1 : straighten ? 2 : 0;
  const int rotation = c.Current(L"//Rotations", value) ? _wtoi(value.c_str()) : 0;
  desc.IPRotation = rotation == 90 ? 1 : rotation == 180 ? 2 : rotation == 270 ? 3 : 0;
}

// 7. Stream.
bool CScannerSettings_AV::ConvertStream(SourceConversion& c) {
  AvisionWindowDesc& desc = c.desc;
  if (!MoveConversionTo(c, c.base + L"//Item[@Name=\"Stream\"][@IsSet=\"true\"]")) {
    return ConversionFails(L"ConvertXmlToSettings cannot find current stream");
  }
  std::wstring bitDepthText;
  if (!ReadAttribute(c.store, L"BitDepth", bitDepthText)) {
    LOG_ERROR(L"ConvertXmlToSettings cannot find current bit depth");
  }
  // A missing depth is only logged: the empty text converts to 0, and anything but 24 and 8 is
  // treated as line art.
  const int bitDepth = _wtoi(bitDepthText.c_str());
  c.colour = bitDepth == 24;
  c.grey = bitDepth == 8;
  c.lineArt = !c.colour && !c.grey;
  desc.ImageComp = c.colour ? 5 : c.grey ? 2 : 0;
  desc.BitsPerChannel = c.lineArt ? 1 : 8;
  // For line art, both this 0 and the ImageComp of 0 are replaced in the last step if a halftone
  // or error diffusion is chosen.
  desc.HalftoneNum = c.lineArt ? 0 : m_wHalftoneNum;
  return true;
}

// 8. Resolution and filters.
bool CScannerSettings_AV::ConvertResolutionAndFilters(SourceConversion& c) {
  AvisionWindowDesc& desc = c.desc;
  std::wstring value;
  // A missing resolution becomes 0 and fails the range check, whose upper end is what the WORD
  // fields can hold. The check also keeps later divisions by XRes and YRes from dividing by zero.
  const int64_t resolution = c.Current(L"//Resolutions", value) ? _wtoi(value.c_str()) : 0;
  if (resolution < 1 || resolution > 0xFFFF) {
    return ConversionFails(L"ConvertXmlToSettings cannot find current resolution");
  }
  desc.XRes = desc.YRes = static_cast<WORD>(resolution);
  desc.IPBlurLevel = desc.IPSharpenLevel = 0;
  if (c.Current(L"//ImageFilters", value)) {
    int64_t mask = c.IntegerOr(L"//FilterMask/Range/Value", 0);
    if (mask < 1) mask = 1;
    // Only the low byte is kept: mask 1 gives 17 and mask 15 gives 255. Raising the mask to 1
    // first keeps a chosen filter from getting level 0 when no mask is given.
    const BYTE level = static_cast<BYTE>((mask * 17) & 0xFF);
    if (value == L"Blur") desc.IPBlurLevel = level;
    if (value == L"Sharpen") desc.IPSharpenLevel = level;
  }
  return true;
}

// 9. Frame. Lengths are computed in 64 bits; what does not fit the record fails.
bool CScannerSettings_AV::ConvertFrame(SourceConversion& c) {
  AvisionWindowDesc& desc = c.desc;
  const std::wstring frame = L"/Frame";
  if (!c.Exists(frame)) return ConversionFails(L"ConvertXmlToSettings cannot find Frame");
  bool horizontal = false;
  bool vertical = false;
  for (const wchar_t* edge : {L"Top", L"Left", L"Width", L"Length"}) {
    std::wstring overScan;
    if (!c.store.SetContext((c.base + frame + L"/" + edge).c_str()) || !ReadAttribute(c.store, L"OverScan", overScan)) {
      continue;
    }
    const bool across = std::wstring(edge) == L"Left" || std::wstring(edge) == L"Width";
    // On widens only the edge's own axis, while Auto on any edge widens both. An edge without the
    // attribute has no say.
    if (overScan == L"On") (across ? horizontal : vertical) = true;
    if (overScan == L"Auto") horizontal = vertical = true;
  }
  // Long length excludes cropping and straightening: the mode is dropped, and the overscan with
  // it. Otherwise either mode forces overscan on both axes.
  if (c.longLength) {
    if (desc.IPCropMode != 0) horizontal = vertical = false;
    desc.IPCropMode = 0;
  } else if (desc.IPCropMode != 0) {
    horizontal = vertical = true;
  }
  c.vertical = vertical;
  c.ulTruncLenHead = vertical ? m_ulOverScanHead : 0;
  c.ulTruncLenTail = vertical ? m_ulOverScanTail : 0;
  constexpr int64_t kFieldMax = UINT32_MAX;
  int64_t left = -1;
  // The starting -1 and the bounds cover a missing value, a negative one and one that would
  // overflow the 32-bit field. The factor 12/10 converts 1/1000 inch to 1/1200 inch, so 8500
  // becomes 10200.
  if (!c.Integer(frame + L"/Left", left) || left < 0 || left * 12 / 10 > kFieldMax) {
    return ConversionFails(L"ConvertXmlToSettings cannot find Frame.Left");
  }
  int64_t top = -1;
  if (!c.Integer(frame + L"/Top", top) || top < 0 || top * 12 / 10 > kFieldMax) {
    return ConversionFails(L"ConvertXmlToSettings cannot find Frame.Top");
  }
  int64_t xStart = left * 12 / 10;
  int64_t yStart = top * 12 / 10;
  int64_t w = 0;
  if (!c.Integer(frame + L"/Width", w) || w < 1) {
    return ConversionFails(L"ConvertXmlToSettings cannot find Frame.Width");
  }
  // Overscan is added on both sides before the limit is tested, so a wide page can be cut back
  // here.
  if (horizontal) w += 2 * static_cast<int64_t>(m_ulOverScanWidth);
  // The maximum width is in 1/300 inch: 2550 gives 8500.
  const int64_t widthLimit = static_cast<int64_t>(g_AvisionInq.ADFMaxWidth) * 10 / 3;
  if (w > widthLimit) {
    // With horizontal overscan, a nonzero ExtWord165 replaces the ordinary maximum. The frame then
    // starts at 0, as it fills the width.
    const int64_t h = horizontal && g_AvisionInq.ExtWord165 != 0 ? g_AvisionInq.ExtWord165 : g_AvisionInq.ADFMaxWidth;
    w = h * 10 / 3;
    xStart = 0;
  } else if (!c.isFlatbed && xStart == 0) {
    // Centres a fed page that has no left offset: a maximum of 2592 and a width of 8500 give
    // (10368 - 10200) / 2 = 84. The limit above keeps the difference from going negative.
    xStart = (static_cast<int64_t>(g_AvisionInq.ADFMaxWidth) * 4 - w * 12 / 10) / 2;
  }
  int64_t l = 0;
  if (!c.Integer(frame + L"/Length", l) || l < 1) {
    return ConversionFails(L"ConvertXmlToSettings cannot find Frame.Length");
  }
  // The truncation lengths are in 1/600 inch: 60 at the head and 60 at the tail add 200, which is
  // 0.2 inch.
  if (vertical) l += (static_cast<int64_t>(c.ulTruncLenHead) + c.ulTruncLenTail) * 10 / 6;
  const int64_t lengthLimit = static_cast<int64_t>(g_AvisionInq.FlatbedMaxLength) * 10 / 3;
  // An ADF source has no limit here, so long pages pass, bounded only by the 32-bit check that
  // follows.
  if (!c.isADF && lengthLimit < l) {
    l = lengthLimit;
    yStart = 0;
  }
  if (l * 12 / 10 > kFieldMax) return ConversionFails(L"ConvertXmlToSettings cannot find Frame.Length");
  desc.XStart = static_cast<DWORD>(xStart);
  desc.YStart = static_cast<DWORD>(yStart);
  desc.Width = static_cast<DWORD>(w * 12 / 10);
  desc.Length = static_cast<DWORD>(l * 12 / 10);
  if (vertical) AdjustOverScanWindow(desc);
  c.pixelWork = w * desc.XRes;
  // Taken from the record and not from l, so that a change of the length by AdjustOverScanWindow
  // is counted.
  c.lineWork = (static_cast<int64_t>(desc.Length) * 10 / 12) * desc.YRes;
  return true;
}

// 11. JPEG.
bool CScannerSettings_AV::ConvertJPEG(SourceConversion& c) {
  AvisionWindowDesc& desc = c.desc;
  std::wstring value;
  const bool jpeg = c.Current(L"//JPEGTransfer", value) && value == L"On";
  const int64_t ratio = c.IntegerOr(L"//CompressionRatio/Range/Value", -1);
  // The ratio and, for colour, the subsampling are required only when JPEG is on; without it their
  // absence is harmless.
  if (ratio == -1 && jpeg) {
    return ConversionFails(L"ConvertXmlToSettings failed to find current CompressionRatio value");
  }
  const BYTE quality = JPEGQualityFor(static_cast<int>(ratio));
  const int subSampling = c.Current(L"//CompressionSubSamping", value) ? _wtoi(value.c_str()) : -1;
  if (subSampling == -1 && jpeg && c.colour) {
    return ConversionFails(L"ConvertXmlToSettings failed to find current CompressionRatio value");
  }
  desc.CompressArg = 0;
  if (c.grey && jpeg) {
    desc.CompressType = 2;
    desc.CompressArg = 4;
    desc.JPEGQuality = quality;
  } else if (c.colour && jpeg) {
    desc.CompressType = 2;
    desc.JPEGQuality = quality;
    // Subsampling 1 becomes 3, 2 stays 2 and any other becomes 1; grey uses 4. Line art gets type
    // 0 even when JPEGTransfer is On.
    desc.CompressArg = subSampling == 1 ? 3 : subSampling == 2 ? 2 : 1;
  } else if (c.lineArt) {
    desc.CompressType = 0;
  }
  return true;
}

// 12. Length detection.
void CScannerSettings_AV::ConvertLengthDetection(SourceConversion& c) {
  AvisionWindowDesc& desc = c.desc;
  desc.Reserved2[0] = 0;
  // Needs the results of the frame and JPEG steps. Vertical overscan leaves the record as if
  // detection were on; otherwise Off is told by type 3 for JPEG and by Reserved2[0] for the rest.
  if (!c.lengthDetection && !c.vertical) {
    if (desc.CompressType == 2) {
      desc.CompressType = 3;
    } else {
      desc.Reserved2[0] = 1;
    }
  }
}

// 14. Filters.
bool CScannerSettings_AV::ConvertFilters(SourceConversion& c) {
  std::wstring value;
  if (!c.Current(L"//Filters", value)) {
    return ConversionFails(L"ConvertXmlToSettings failed to find current Filter value");
  }
  BYTE adf = 0x40;
  if (!c.isFlatbed) adf += 0x80;
  if (c.colour) {
    adf += 0x20;
  } else {
    // Colour ignores the chosen filter, though the value must exist. Grey from a feeder with Red
    // gives 0x40 + 0x80 + 0x08 = 0xC8.
    adf += value == L"Red" ? 0x08 : value == L"Green" ? 0x10 : value == L"Blue" ? 0x18 : 0x30;
  }
  c.desc.ADF = adf;
  return true;
}

// 15. Pixels and lines.
void CScannerSettings_AV::ConvertPixelsAndLines(SourceConversion& c) {
  AvisionWindowDesc& desc = c.desc;
  const bool duplex = c.duplex;
  const bool newProtocol = m_pOwnerLLD != nullptr && m_pOwnerLLD->GetUseNewProtocol();
  int64_t bound =
      c.colour ? g_AvisionInq.ColorPixelBound : c.grey ? g_AvisionInq.GrayPixelBound : g_AvisionInq.LineartPixelBound;
  if (desc.CompressType != 0 && !newProtocol) bound = 8;
  // In duplex, lines counts both sides together, and so does LineNum below; only Length is halved
  // again.
  int64_t lines = c.lineWork * (duplex ? 2 : 1) / 1000;
  if (desc.CompressType == 0) {
    // Rounding to twice the multiple gives each side a whole multiple. Eleven inches at 150 dpi
    // are 3300 duplex lines; with a multiple of 16 they become 3328, or 1664 a side. The test for
    // more than 1 keeps a multiple of 1 from rounding to 2.
    lines = duplex ? (m_ulLineMultiple[0] > 1 ? RoundUpToMultiple(lines, 2 * int64_t{m_ulLineMultiple[0]}) : lines)
                   : RoundUpToMultiple(lines, m_ulLineMultiple[1]);
  } else {
    lines = duplex ? (m_ulLineMultiple[2] > 1 ? RoundUpToMultiple(lines, 2 * int64_t{m_ulLineMultiple[2]}) : lines)
                   : RoundUpToMultiple(lines, m_ulLineMultiple[3]);
    // Compressed windows also need whole groups of 8 lines a side: 3300 duplex lines become 3312,
    // or 1656 a side.
    lines = RoundUpToMultiple(lines, duplex ? 16 : 8);
  }
  int64_t pixels = c.pixelWork / 1000;
  if (bound > 1) pixels = RoundUpToMultiple(pixels, bound);
  // Under the old protocol the width follows the rounded pixels: 2550 at 300 dpi become 2552 with
  // a bound of 8, so the width is 10208. The new protocol keeps the width of the frame step.
  if (!newProtocol) desc.Width = static_cast<DWORD>(pixels * 1200 / desc.XRes);
  const int64_t bytesPerLine = c.colour ? pixels * 3 : c.grey ? pixels : (pixels + 7) / 8;
  // PixelNum holds bytes per line, not pixels. The count is split over 24 bits: 70000 is stored as
  // 4464 here and 1 in the high byte, and the lines are split likewise.
  desc.PixelNum = static_cast<WORD>(bytesPerLine & 0xFFFF);
  desc.HiBytePixelNum = static_cast<BYTE>((bytesPerLine >> 16) & 0xFF);
  desc.LineNum = static_cast<WORD>(lines & 0xFFFF);
  desc.HiByteLineNum = static_cast<BYTE>((lines >> 16) & 0xFF);
  desc.BackgroundLines = 0;
  int64_t length = lines * 1200 / desc.YRes;
  if (duplex) length /= 2;
  desc.Length = static_cast<DWORD>(length);
}

// 17. Line-art bit-depth reduction.
bool CScannerSettings_AV::ConvertLineArtBitDepthReduction(SourceConversion& c) {
  AvisionWindowDesc& desc = c.desc;
  if (!c.lineArt) return true;
  std::wstring value;
  if (!c.Current(L"//BitDepthReductions", value)) {
    return ConversionFails(L"ConvertXmlToSettings failed to find current Bitdepth reduction value");
  }
  if (value == L"ErrorDiffusion") {
    desc.ImageComp = 1;
    // This is one past the last pattern number accepted below: with 4 patterns, Halftone0 to
    // Halftone3 are valid and error diffusion writes 4.
    desc.HalftoneNum = g_AvisionInq.HalftoneNum;
  } else if (value.compare(0, 8, L"Halftone") == 0) {
    // The number follows the 8 letters of the word; a bare "Halftone" converts to pattern 0.
    const int number = _wtoi(value.c_str() + 8);
    if (number < 0 || number >= g_AvisionInq.HalftoneNum) {
      LOG_ERROR(L"ConvertXmlToSettings failed because of bad HalftoneNum=%d", number);
      return false;
    }
    desc.ImageComp = 1;
    desc.HalftoneNum = static_cast<WORD>(number);
  } else if (value != L"Threshold") {
    return ConversionFails(L"ConvertXmlToSettings failed because of unsupported Bitdepth reduction");
  }
  return true;
}
