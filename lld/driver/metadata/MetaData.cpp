#include "lld/driver/metadata/MetaData.h"

#include <string>

#include "lld/driver/metadata/CurrentSettings.h"
#include "lld/driver/metadata/MetaDataDocument.h"

namespace lmn45::lld::metadata {

namespace {

constexpr BYTE kDuplexWindow = 0x10;     // Desc.SetCapEx1
constexpr BYTE kOverScanAbility = 0x04;  // AbilityEx5
constexpr BYTE kOverScanWindow = 0x80;   // Desc.ADF
constexpr BYTE kCompressJpegWithAddLines = 3;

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

// Common steps before the stream: the template, the estimates, the page, the resolutions, crop
// and bytes per line. estimateLength is the window's lines, halved for a duplex window.
bool Begin(MetaDataDocument& doc, const AvisionWindowDesc& desc, const MetaDataJob& job, DWORD estimateLength) {
  if (!doc.Load(job)) return false;
  if (job.currentSettings == nullptr) return doc.Fail(L"GetCurrent() failed");
  doc.SetNumber(L"EstimateLength", estimateLength);
  doc.SetNumber(L"EstimateImageSize", estimateLength * job.bytesPerLine, L"EstimateLength");
  // A page number that cannot be written is only logged.
  doc.SetNumber(L"Address/Page", job.pageCounter, L"Image", false);
  doc.SetNumber(L"Address/Image", 1);
  doc.SetNumber(L"Resolutions/X", desc.XRes);
  doc.SetNumber(L"Resolutions/Y", desc.YRes);
  doc.SetText(L"Address/Crop", desc.IPCropMode != 0 ? L"On" : L"Off");
  doc.SetNumber(L"Format/BytesPerLine", job.bytesPerLine);
  return true;
}

// Common steps from the stream: the pixel format, the stream's image number, the frame offsets
// and the gamma flag.
void ApplyStream(MetaDataDocument& doc, const AvisionWindowDesc& desc, const MetaDataJob& job,
                 const StreamValues& stream, const wchar_t* sourceId) {
  doc.SetText(L"Format/Pixels", stream.pixels);
  if (stream.pixels != L"SingleChannel") doc.SetText(L"Format/Interleave", stream.interleave);
  doc.SetNumber(L"Format/Alignment", stream.alignment);
  const bool reversed = IsFirstReversedPage(job);
  doc.SetText(L"Format/LineOrder", reversed ? Reversed(stream.lineOrder) : stream.lineOrder);
  doc.SetText(L"Format/PixelOrder", reversed ? Reversed(stream.pixelOrder) : stream.pixelOrder);
  doc.SetText(L"Format/PixelGender", reversed ? Reversed(stream.pixelGender) : stream.pixelGender);
  doc.SetText(L"Format/BitOrder", reversed ? Reversed(stream.bitOrder) : stream.bitOrder);
  doc.SetNumber(L"Format/BitsPerPixel", stream.bitsPerPixel);
  const bool adf = std::wstring(sourceId) == L"ADF";
  const DWORD image = job.pageInJob - (adf && job.mediaFlagPages <= job.pageInJob ? job.mediaFlagPages : 0);
  doc.SetNumber(L"Address/ImageFromTheStream", image);
  doc.SetNumber(L"ImageDimensions/Left", DWORD(stream.frameLeft > 0 ? stream.frameLeft : 0) * desc.XRes / 1000);
  doc.SetNumber(L"ImageDimensions/Top", DWORD(stream.frameTop > 0 ? stream.frameTop : 0) * desc.YRes / 1000);
  if (stream.gammaOn) doc.SetNumber(L"GammaApplied", 1);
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
  const DWORD estimateLength = duplex ? WindowLines(desc) / 2 : WindowLines(desc);
  if (!Begin(doc, desc, job, estimateLength)) return false;

  bool back = job.backSide;
  if (duplex && IsFirstReversedPage(job)) back = !back;
  const wchar_t* side = back ? L"Back" : L"Front";
  doc.SetText(L"Address/Side", side);
  doc.SetNumber(L"Address/NumberOfLines", lines);
  doc.SetText(L"Address/ScanMode", duplex ? L"Duplex" : L"Simplex");
  const bool overScan = (job.abilityEx5 & kOverScanAbility) != 0 && job.headTruncation != 0 &&
                        (desc.ADF & kOverScanWindow) != 0;
  doc.SetText(L"Address/OverScan", overScan ? L"On" : L"Off");
  DWORD bytesPerLine = job.bytesPerLine;
  if (sideEnded && desc.IPCropMode != 0 && extendedInfo1 != 0) {
    bytesPerLine = CroppedBytesPerLine(desc, extendedInfo1);
    doc.SetNumber(L"Format/BytesPerLine", bytesPerLine);
  }

  const wchar_t* sourceId = documentSourceId != nullptr ? documentSourceId : L"";
  StreamValues stream;
  if (!ReadStreamValues(job.currentSettings, sourceId, side, stream, job.log)) return false;
  doc.SetText(L"Address/DocumentSource", sourceId);
  doc.SetText(L"Address/ImageSource", stream.imageSourceId);
  doc.SetText(L"Address/Stream", stream.streamId);
  ApplyStream(doc, desc, job, stream, sourceId);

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
  doc.SetNumber(L"ImageDimensions/Length", length);
  doc.SetNumber(L"ImageDimensions/AddLines", addLines);
  doc.SetNumber(L"ImageSize", imageSize);
  doc.SetText(L"Format/Compression", jpeg ? L"JPG" : L"None");
  doc.SetNumber(L"ImageDimensions/Width", jpeg ? extendedInfo1 : bytesPerLine * 8 / stream.bitsPerPixel);

  if (!jpeg) {
    const DWORD lineOffset = job.sideLines > lines ? job.sideLines - lines : 0;
    doc.SetNumber(L"Address/LineOffset", lineOffset);
    doc.SetNumber(L"Address/ByteOffset", bytesPerLine * lineOffset);
    doc.SetNumber(L"Address/NumberOfBytes", lines * bytesPerLine);
  } else {
    // The side's bytes count the header and markers, so the header block stands at 0.
    const DWORD offset = job.sideBytes > bytes ? job.sideBytes - bytes : 0;
    if (sideEnded) doc.SetNumber(L"Format/JPG_MCU", jpegMcu);
    doc.Remove(L"Address/NumberOfLines");
    doc.Remove(L"Format/BytesPerLine");
    doc.SetNumber(L"Address/LineOffset", offset);
    doc.SetNumber(L"Address/ByteOffset", offset);
    doc.SetNumber(L"Address/NumberOfBytes", bytes);
  }
  if (blank) doc.AddEmpty(L"PageWasBlank");
  return doc.Text(out);
}

bool GenerateMetaDataInterleaved(const AvisionWindowDesc& desc, DWORD lines, DWORD bytes, bool sideEnded,
                                 BSTR* out, const wchar_t* documentSourceId, DWORD extendedInfo1,
                                 DWORD extendedInfo2, DWORD senseCount, bool blank, DWORD jpegMcu,
                                 const MetaDataJob& job) {
  MetaDataDocument doc(job.log);
  if (out == nullptr) return doc.Fail(L"of invalid parameter.");
  // Both sides' lines: half the window's lines each, whatever the window's duplex bit says.
  if (!Begin(doc, desc, job, WindowLines(desc) / 2)) return false;
  const DWORD lineOffset = job.frontSideLines > lines ? job.frontSideLines - lines : 0;
  doc.SetText(L"Address/Side", L"Both");
  doc.SetText(L"Address/ScanMode", L"Duplex");
  doc.SetNumber(L"Address/LineOffset", lineOffset);
  doc.SetNumber(L"Address/NumberOfLines", lines);
  if (job.sideOrderFlag) {
    doc.SetNumber(L"Address/SideOrder", job.pageInJob & 1);
    doc.SetNumber(L"Address/LinesPerSide", job.chunkLines);
  }
  const bool overScan = (job.abilityEx5 & kOverScanAbility) != 0 && job.headTruncation != 0;
  doc.SetText(L"Address/OverScan", overScan ? L"On" : L"Off");

  const wchar_t* sourceId = documentSourceId != nullptr ? documentSourceId : L"";
  StreamValues front, back;
  if (!ReadStreamValues(job.currentSettings, sourceId, L"Front", front, job.log) ||
      !ReadStreamValues(job.currentSettings, sourceId, L"Back", back, job.log)) {
    return false;
  }
  doc.SetText(L"Address/DocumentSource", sourceId);
  doc.SetText(L"Address/ImageSource", L"");
  doc.SetText(L"Address/Stream", L"");
  doc.SetText(L"Address/ImageSourceFrontSide", front.imageSourceId);
  doc.SetText(L"Address/StreamFrontSide", front.streamId);
  doc.SetText(L"Address/ImageSourceBackSide", back.imageSourceId);
  doc.SetText(L"Address/StreamBackSide", back.streamId);
  ApplyStream(doc, desc, job, front, sourceId);

  doc.SetText(L"Format/Compression", L"None");
  doc.SetNumber(L"ImageDimensions/Length", sideEnded ? job.frontSideLines / 2 : 0);
  doc.SetNumber(L"ImageDimensions/AddLines", 0);
  doc.SetNumber(L"ImageDimensions/Width",
                desc.IPCropMode == 0 ? job.bytesPerLine * 8 / front.bitsPerPixel : extendedInfo1);
  // Where the block's bytes stand in the interleaved stream and how many it carries.
  doc.SetNumber(L"Address/ByteOffset", lineOffset * job.bytesPerLine);
  doc.SetNumber(L"Address/NumberOfBytes", bytes);
  doc.SetNumber(L"ImageSize", sideEnded ? job.frontSideLines * job.bytesPerLine : 0);
  if (blank) doc.AddEmpty(L"PageWasBlank");
  return doc.Text(out);
}

}  // namespace lmn45::lld::metadata
