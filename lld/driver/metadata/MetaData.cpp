#include "lld/driver/metadata/MetaData.h"

#include <string>

#include "lld/driver/metadata/MetaDataDocument.h"

namespace lmn45::lld::metadata {

namespace {

constexpr BYTE kDuplexWindow = 0x10;   // Desc.SetCapEx1
constexpr BYTE kOverScanAbility = 0x04;  // AbilityEx5
constexpr BYTE kOverScanWindow = 0x80;   // Desc.ADF
constexpr BYTE kCompressJpegWithAddLines = 3;

DWORD WindowLines(const AvisionWindowDesc& desc) { return DWORD(desc.HiByteLineNum) * 65536 + desc.LineNum; }
bool IsDuplex(const AvisionWindowDesc& desc) { return (desc.SetCapEx1 & kDuplexWindow) != 0; }
bool IsJpeg(const AvisionWindowDesc& desc) { return desc.CompressType != 0; }

// The job's first page while the media flag is set reaches the host turned over.
bool IsFirstReversedPage(const MetaDataJob& job) {
  return job.pageInJob == 1 && job.mediaFlag && !job.adfAndFlatbed;
}

std::wstring Reversed(const std::wstring& value) {
  if (value == L"TopDown") return L"BottomUp";
  if (value == L"BottomUp") return L"TopDown";
  if (value == L"LeftRight") return L"RightLeft";
  if (value == L"RightLeft") return L"LeftRight";
  return value;
}

// Common steps before the stream is known: template and settings, the estimates, the page, the
// resolutions, crop and bytes per line.
bool Begin(MetaDataDocument& doc, const AvisionWindowDesc& desc, const MetaDataJob& job, DWORD& estimateLength) {
  if (!doc.Load(job)) return false;
  estimateLength = IsDuplex(desc) ? WindowLines(desc) / 2 : WindowLines(desc);
  if (!doc.SetNumber(L"EstimateLength", estimateLength) ||
      !doc.SetNumber(L"EstimateImageSize", estimateLength * job.bytesPerLine, L"EstimateLength")) {
    return false;
  }
  // A page number that cannot be written is only logged.
  doc.SetNumber(L"Address/Page", job.pageCounter, L"Image");
  return doc.SetNumber(L"Address/Image", 1) && doc.SetNumber(L"Resolutions/X", desc.XRes) &&
         doc.SetNumber(L"Resolutions/Y", desc.YRes) &&
         doc.SetText(L"Address/Crop", desc.IPCropMode != 0 ? L"On" : L"Off") &&
         doc.SetNumber(L"Format/BytesPerLine", job.bytesPerLine);
}

// Common steps from the stream: the pixel format, the stream's image number, the frame offsets
// and the gamma flag. bitsPerPixel receives the stream's bit depth.
bool ApplyStream(MetaDataDocument& doc, const AvisionWindowDesc& desc, const MetaDataJob& job,
                 const std::wstring& streamPath, const wchar_t* sourceId, DWORD& bitsPerPixel) {
  std::wstring pixels;
  if (!doc.CurrentValue(streamPath, L"Pixels", pixels) || !doc.SetText(L"Format/Pixels", pixels)) return false;
  if (pixels != L"SingleChannel") {
    std::wstring interleave;
    if (!doc.CurrentValue(streamPath, L"Interleaves", interleave) || !doc.SetText(L"Format/Interleave", interleave)) {
      return false;
    }
  }
  const std::wstring alignmentPath = streamPath + L"//Alignments/Range/Value";
  const int alignment = doc.Current().GetInt(alignmentPath.c_str(), 0);
  if (alignment < 1) return doc.Fail(L"GetInt(%s) failed", L"Alignments");
  if (!doc.SetNumber(L"Format/Alignment", DWORD(alignment))) return false;
  const bool reversed = IsFirstReversedPage(job);
  const struct {
    const wchar_t* setting;
    const wchar_t* element;
  } orders[] = {{L"LineOrders", L"Format/LineOrder"},
                {L"PixelOrders", L"Format/PixelOrder"},
                {L"PixelGenders", L"Format/PixelGender"},
                {L"BitOrders", L"Format/BitOrder"}};
  for (const auto& order : orders) {
    std::wstring value;
    if (!doc.CurrentValue(streamPath, order.setting, value)) return false;
    if (!doc.SetText(order.element, reversed ? Reversed(value) : value)) return false;
  }
  if (!doc.Current().SetContext(streamPath.c_str())) return doc.Fail(L"SetContext(%s) failed", streamPath);
  const int depth = doc.Current().GetAttributeInt(L"BitDepth", 0);
  if (depth <= 0) return doc.Fail(L"GetAttributeInt(kBITDEPTH) failed");
  bitsPerPixel = DWORD(depth);
  if (!doc.SetNumber(L"Format/BitsPerPixel", bitsPerPixel)) return false;
  const bool adf = std::wstring(sourceId) == L"ADF";
  const DWORD image = job.pageInJob - (adf && job.mediaFlagPages <= job.pageInJob ? job.mediaFlagPages : 0);
  if (!doc.SetNumber(L"Address/ImageFromTheStream", image)) return false;
  const int left = doc.Current().GetInt((streamPath + L"//Frame/Left").c_str(), 0);
  const int top = doc.Current().GetInt((streamPath + L"//Frame/Top").c_str(), 0);
  if (!doc.SetNumber(L"ImageDimensions/Left", DWORD(left > 0 ? left : 0) * desc.XRes / 1000) ||
      !doc.SetNumber(L"ImageDimensions/Top", DWORD(top > 0 ? top : 0) * desc.YRes / 1000)) {
    return false;
  }
  std::wstring gamma;
  const std::wstring gammaPath = streamPath + L"//UseVRSGammaTable/Enum/Value";
  if (doc.Current().GetString((gammaPath + L"[@IsCurrent='true']").c_str(), gamma) ||
      doc.Current().GetString(gammaPath.c_str(), gamma)) {
    if (gamma == L"On" && !doc.SetNumber(L"GammaApplied", 1)) return false;
  }
  return true;
}

// The bytes per line of a cropped side that the scanner reports at its end.
DWORD CroppedBytesPerLine(const AvisionWindowDesc& desc, DWORD width) {
  if (desc.ImageComp > 2) return width * 3;
  if (desc.ImageComp == 2) return width;
  return (width + 7) / 8;
}

}  // namespace

bool GenerateMetaData(const AvisionWindowDesc& desc, DWORD lines, DWORD bytes, bool sideEnded, BSTR* out,
                      const wchar_t* documentSourceId, DWORD extendedInfo1, DWORD extendedInfo2,
                      DWORD senseCount, bool blank, DWORD jpegMcu, const MetaDataJob& job) {
  const bool jpeg = IsJpeg(desc);
  const bool duplex = IsDuplex(desc);
  if (duplex && job.chunkInterleave && !jpeg) {
    return GenerateMetaDataInterleaved(desc, lines, bytes, sideEnded, out, documentSourceId, extendedInfo1,
                                       extendedInfo2, senseCount, blank, jpegMcu, job);
  }
  MetaDataDocument doc(job.log);
  if (out == nullptr) return doc.Fail(L"of invalid parameter.");
  DWORD estimateLength = 0;
  if (!Begin(doc, desc, job, estimateLength)) return false;

  bool back = job.backSide;
  if (duplex && IsFirstReversedPage(job)) back = !back;
  const wchar_t* side = back ? L"Back" : L"Front";
  if (!doc.SetText(L"Address/Side", side)) return false;
  if (!doc.SetNumber(L"Address/NumberOfLines", lines)) return false;
  if (!doc.SetText(L"Address/ScanMode", duplex ? L"Duplex" : L"Simplex")) return false;
  const bool overScan = (job.abilityEx5 & kOverScanAbility) != 0 && job.headTruncation != 0 &&
                        (desc.ADF & kOverScanWindow) != 0;
  if (!doc.SetText(L"Address/OverScan", overScan ? L"On" : L"Off")) return false;
  DWORD bytesPerLine = job.bytesPerLine;
  if (sideEnded && desc.IPCropMode != 0 && extendedInfo1 != 0) {
    bytesPerLine = CroppedBytesPerLine(desc, extendedInfo1);
    if (!doc.SetNumber(L"Format/BytesPerLine", bytesPerLine)) return false;
  }

  const wchar_t* sourceId = documentSourceId != nullptr ? documentSourceId : L"";
  std::wstring sourcePath, imagePath, imageId, streamPath, streamId;
  if (!doc.SelectSource(sourceId, sourcePath)) return false;
  if (!doc.SelectImageSource(sourcePath, side, imagePath, imageId)) return false;
  if (!doc.SelectStream(imagePath, streamPath, streamId)) return false;
  if (!doc.SetText(L"Address/DocumentSource", sourceId) || !doc.SetText(L"Address/ImageSource", imageId) ||
      !doc.SetText(L"Address/Stream", streamId)) {
    return false;
  }
  DWORD bitsPerPixel = 0;
  if (!ApplyStream(doc, desc, job, streamPath, sourceId, bitsPerPixel)) return false;

  DWORD length = 0, addLines = 0, imageSize = 0;
  if (sideEnded) {
    imageSize = job.sideBytes;
    if (jpeg || (desc.IPCropMode != 0 && extendedInfo2 != 0)) {
      length = extendedInfo2;
      if (desc.CompressType == kCompressJpegWithAddLines && estimateLength > extendedInfo2) {
        addLines = estimateLength - extendedInfo2;
      }
    } else {
      length = job.sideLines;
    }
  }
  if (!doc.SetNumber(L"ImageDimensions/Length", length) || !doc.SetNumber(L"ImageDimensions/AddLines", addLines) ||
      !doc.SetNumber(L"ImageSize", imageSize) || !doc.SetText(L"Format/Compression", jpeg ? L"JPG" : L"None")) {
    return false;
  }
  const DWORD width = jpeg ? extendedInfo1 : bytesPerLine * 8 / bitsPerPixel;
  if (!doc.SetNumber(L"ImageDimensions/Width", width)) return false;

  if (!jpeg) {
    const DWORD lineOffset = job.sideLines > lines ? job.sideLines - lines : 0;
    if (!doc.SetNumber(L"Address/LineOffset", lineOffset) ||
        !doc.SetNumber(L"Address/ByteOffset", bytesPerLine * lineOffset) ||
        !doc.SetNumber(L"Address/NumberOfBytes", lines * bytesPerLine)) {
      return false;
    }
  } else {
    // The side's bytes count the header and markers, so the header block stands at 0.
    const DWORD offset = job.sideBytes > bytes ? job.sideBytes - bytes : 0;
    if (sideEnded && !doc.SetNumber(L"Format/JPG_MCU", jpegMcu)) return false;
    if (!doc.Remove(L"Address/NumberOfLines") || !doc.Remove(L"Format/BytesPerLine")) return false;
    if (!doc.SetNumber(L"Address/LineOffset", offset) || !doc.SetNumber(L"Address/ByteOffset", offset) ||
        !doc.SetNumber(L"Address/NumberOfBytes", bytes)) {
      return false;
    }
  }
  if (blank && !doc.AddEmpty(L"PageWasBlank")) return false;
  return doc.Text(out);
}

bool GenerateMetaDataInterleaved(const AvisionWindowDesc& desc, DWORD lines, DWORD bytes, bool sideEnded,
                                 BSTR* out, const wchar_t* documentSourceId, DWORD extendedInfo1,
                                 DWORD extendedInfo2, DWORD senseCount, bool blank, DWORD jpegMcu,
                                 const MetaDataJob& job) {
  MetaDataDocument doc(job.log);
  if (out == nullptr) return doc.Fail(L"of invalid parameter.");
  DWORD estimateLength = 0;
  if (!Begin(doc, desc, job, estimateLength)) return false;
  // Both sides' lines: half the window's lines each, whatever the window's duplex bit says.
  estimateLength = WindowLines(desc) / 2;
  if (!doc.SetNumber(L"EstimateLength", estimateLength) ||
      !doc.SetNumber(L"EstimateImageSize", estimateLength * job.bytesPerLine, L"EstimateLength")) {
    return false;
  }
  const DWORD lineOffset = job.frontSideLines > lines ? job.frontSideLines - lines : 0;
  if (!doc.SetText(L"Address/Side", L"Both") || !doc.SetText(L"Address/ScanMode", L"Duplex") ||
      !doc.SetNumber(L"Address/LineOffset", lineOffset) || !doc.SetNumber(L"Address/NumberOfLines", lines)) {
    return false;
  }
  if (job.sideOrderFlag) {
    if (!doc.SetNumber(L"Address/SideOrder", job.pageInJob & 1) ||
        !doc.SetNumber(L"Address/LinesPerSide", job.chunkLines)) {
      return false;
    }
  }
  const bool overScan = (job.abilityEx5 & kOverScanAbility) != 0 && job.headTruncation != 0;
  if (!doc.SetText(L"Address/OverScan", overScan ? L"On" : L"Off")) return false;

  const wchar_t* sourceId = documentSourceId != nullptr ? documentSourceId : L"";
  std::wstring sourcePath, frontPath, frontId, frontStreamPath, frontStreamId, backPath, backId, backStreamPath,
      backStreamId;
  if (!doc.SelectSource(sourceId, sourcePath)) return false;
  if (!doc.SelectImageSource(sourcePath, L"Front", frontPath, frontId) ||
      !doc.SelectStream(frontPath, frontStreamPath, frontStreamId) ||
      !doc.SelectImageSource(sourcePath, L"Back", backPath, backId) ||
      !doc.SelectStream(backPath, backStreamPath, backStreamId)) {
    return false;
  }
  if (!doc.SetText(L"Address/DocumentSource", sourceId) || !doc.SetText(L"Address/ImageSource", L"") ||
      !doc.SetText(L"Address/Stream", L"") || !doc.SetText(L"Address/ImageSourceFrontSide", frontId) ||
      !doc.SetText(L"Address/StreamFrontSide", frontStreamId) ||
      !doc.SetText(L"Address/ImageSourceBackSide", backId) || !doc.SetText(L"Address/StreamBackSide", backStreamId)) {
    return false;
  }
  DWORD bitsPerPixel = 0;
  if (!ApplyStream(doc, desc, job, frontStreamPath, sourceId, bitsPerPixel)) return false;

  const DWORD width = desc.IPCropMode == 0 ? job.bytesPerLine * 8 / bitsPerPixel : extendedInfo1;
  if (!doc.SetText(L"Format/Compression", L"None") ||
      !doc.SetNumber(L"ImageDimensions/Length", sideEnded ? job.frontSideLines / 2 : 0) ||
      !doc.SetNumber(L"ImageDimensions/AddLines", 0) || !doc.SetNumber(L"ImageDimensions/Width", width)) {
    return false;
  }
  // Where the block's bytes stand in the interleaved stream and how many it carries.
  if (!doc.SetNumber(L"Address/ByteOffset", lineOffset * job.bytesPerLine) ||
      !doc.SetNumber(L"Address/NumberOfBytes", bytes) ||
      !doc.SetNumber(L"ImageSize", sideEnded ? job.frontSideLines * job.bytesPerLine : 0)) {
    return false;
  }
  if (blank && !doc.AddEmpty(L"PageWasBlank")) return false;
  return doc.Text(out);
}

}  // namespace lmn45::lld::metadata
