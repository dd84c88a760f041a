/*
 * Fills in the metadata document that goes with each delivered image block. GenerateMetaData
 * serves blocks of one side and passes uncompressed duplex blocks with chunk interleave on to
 * GenerateMetaDataInterleaved. Both run the same course: Begin loads the template and sets the
 * common values, ReadStreamValues supplies the stream, ApplyStream copies its format, and the
 * block's own position and sizes follow. Setting a value only records it, so a later call for the
 * same element replaces the earlier one, and missing elements come to light in the final Text
 * call.
 */
#include "lld/driver/metadata/MetaData.h"

#include <cwchar>
#include <string>
#include <string_view>

#include "lld/driver/metadata/CurrentSettings.h"
#include "lld/driver/metadata/MetaDataDocument.h"

namespace lmn45::lld::metadata {

namespace {

using E = MetaElement;

constexpr BYTE kOverScanAbility = 0x04;  // AbilityEx5
constexpr BYTE kOverScanWindow = 0x80;   // Desc.ADF
constexpr BYTE kCompressJpegWithAddLines = 3;

bool IsDuplex(const AvisionWindowDesc& desc) { return (desc.SetCapEx1 & kDuplexWindow) != 0; }
bool IsJpeg(const AvisionWindowDesc& desc) { return desc.CompressType != 0; }

// The job's first page while the media flag is set reaches the host turned over.
bool IsFirstReversedPage(const MetaDataJob& job) {
  return job.pageInJob == 1 && job.mediaFlag && !job.adfAndFlatbed;
}

// Swaps the direction words and passes other values through. The result is a view of a literal or
// of the argument, so the argument must outlive it.
std::wstring_view Reversed(std::wstring_view value) {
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
  doc.SetNumber(E::EstimateLength, estimateLength);
  // The third argument is the name logged if the element is missing, here that of the preceding
  // element.
  doc.SetNumber(E::EstimateImageSize, estimateLength * job.bytesPerLine, L"EstimateLength");
  // A page number that cannot be written is only logged.
  doc.SetNumber(E::Page, job.pageCounter, L"Image", false);
  doc.SetNumber(E::Image, 1);
  doc.SetNumber(E::ResolutionX, desc.XRes);
  doc.SetNumber(E::ResolutionY, desc.YRes);
  doc.SetText(E::Crop, desc.IPCropMode != 0 ? L"On" : L"Off");
  doc.SetNumber(E::BytesPerLine, job.bytesPerLine);
  return true;
}

// Common steps from the stream: the pixel format, the stream's image number, the frame offsets
// and the gamma flag.
void ApplyStream(MetaDataDocument& doc, const AvisionWindowDesc& desc, const MetaDataJob& job,
                 const StreamValues& stream, const wchar_t* sourceId) {
  doc.SetText(E::Pixels, stream.pixels);
  if (stream.pixels != L"SingleChannel") doc.SetText(E::Interleave, stream.interleave);
  doc.SetNumber(E::Alignment, stream.alignment);
  const bool reversed = IsFirstReversedPage(job);
  auto order = [reversed](const std::wstring& value) { return reversed ? Reversed(value) : std::wstring_view(value); };
  doc.SetText(E::LineOrder, order(stream.lineOrder));
  doc.SetText(E::PixelOrder, order(stream.pixelOrder));
  doc.SetText(E::PixelGender, order(stream.pixelGender));
  doc.SetText(E::BitOrder, order(stream.bitOrder));
  doc.SetNumber(E::BitsPerPixel, stream.bitsPerPixel);
  const bool adf = std::wcscmp(sourceId, L"ADF") == 0;
  // For the feeder the count starts anew once the media flag pages are reached: with
  // mediaFlagPages 3, page 5 becomes image 2, while page 2 stays 2.
  const DWORD image = job.pageInJob - (adf && job.mediaFlagPages <= job.pageInJob ? job.mediaFlagPages : 0);
  doc.SetNumber(E::ImageFromTheStream, image);
  // Turns mils into pixels: 500 mils at 300 dpi give 150. Negative offsets become 0 before the
  // conversion to DWORD, where they would turn into huge numbers.
  doc.SetNumber(E::Left, DWORD(stream.frameLeft > 0 ? stream.frameLeft : 0) * desc.XRes / 1000);
  doc.SetNumber(E::Top, DWORD(stream.frameTop > 0 ? stream.frameTop : 0) * desc.YRes / 1000);
  if (stream.gammaOn) doc.SetNumber(E::GammaApplied, 1);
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
  // Decided before a document is made, so that only one of the two variants loads the template and
  // logs failures.
  if (duplex && job.chunkInterleave && !jpeg) {
    return GenerateMetaDataInterleaved(desc, lines, bytes, sideEnded, out, documentSourceId, extendedInfo1,
                                       extendedInfo2, senseCount, blank, jpegMcu, job);
  }
  MetaDataDocument doc(job.log);
  if (out == nullptr) return doc.Fail(L"of invalid parameter.");
  const DWORD estimateLength = duplex ? WindowLines(desc) / 2 : WindowLines(desc);
  if (!Begin(doc, desc, job, estimateLength)) return false;

  bool back = job.backSide;
  // On a duplex page that arrives turned over the sides change places. The swapped name also
  // selects the stream below, so side and format stay in step.
  if (duplex && IsFirstReversedPage(job)) back = !back;
  const wchar_t* side = back ? L"Back" : L"Front";
  doc.SetText(E::Side, side);
  doc.SetNumber(E::NumberOfLines, lines);
  doc.SetText(E::ScanMode, duplex ? L"Duplex" : L"Simplex");
  const bool overScan = (job.abilityEx5 & kOverScanAbility) != 0 && job.headTruncation != 0 &&
                        (desc.ADF & kOverScanWindow) != 0;
  doc.SetText(E::OverScan, overScan ? L"On" : L"Off");
  // Begin has already set the job's value. At the end of a cropped side the reported width
  // replaces it, here and in the width and offsets calculated further down.
  DWORD bytesPerLine = job.bytesPerLine;
  if (sideEnded && desc.IPCropMode != 0 && extendedInfo1 != 0) {
    bytesPerLine = CroppedBytesPerLine(desc, extendedInfo1);
    doc.SetNumber(E::BytesPerLine, bytesPerLine);
  }

  const wchar_t* sourceId = documentSourceId != nullptr ? documentSourceId : L"";
  const StreamValues* found = ReadStreamValues(job.currentSettings, job.currentStamp, sourceId, side, job.log);
  // ReadStreamValues has logged the reason already.
  if (found == nullptr) return false;
  const StreamValues& stream = *found;
  doc.SetText(E::DocumentSource, stream.documentSourceId);
  doc.SetText(E::ImageSource, stream.imageSourceId);
  doc.SetText(E::Stream, stream.streamId);
  ApplyStream(doc, desc, job, stream, sourceId);

  // The final dimensions are known at the end of the side only; blocks before that carry 0 in all
  // three elements.
  DWORD length = 0, addLines = 0, imageSize = 0;
  if (sideEnded) {
    imageSize = job.sideBytes;
    // JPEG and cropped sides take their length from the scanner's report, other sides from the
    // lines delivered.
    if (jpeg || (desc.IPCropMode != 0 && extendedInfo2 != 0)) {
      length = extendedInfo2;
      // With 3504 lines expected and 3400 reported, 104 are added. The comparison keeps the
      // unsigned difference from wrapping when more lines arrive than expected.
      if (desc.CompressType == kCompressJpegWithAddLines && estimateLength > extendedInfo2) {
        addLines = estimateLength - extendedInfo2;
      }
    } else {
      length = job.sideLines;
    }
  }
  doc.SetNumber(E::Length, length);
  doc.SetNumber(E::AddLines, addLines);
  doc.SetNumber(E::ImageSize, imageSize);
  doc.SetText(E::Compression, jpeg ? L"JPG" : L"None");
  // Uncompressed width comes from the line size: 7440 bytes x 8 / 24 bits = 2480 pixels. The
  // reader refuses depths below 1, so the divisor is not zero.
  doc.SetNumber(E::Width, jpeg ? extendedInfo1 : bytesPerLine * 8 / stream.bitsPerPixel);

  if (!jpeg) {
    const DWORD lineOffset = job.sideLines > lines ? job.sideLines - lines : 0;
    doc.SetNumber(E::LineOffset, lineOffset);
    doc.SetNumber(E::ByteOffset, bytesPerLine * lineOffset);
    doc.SetNumber(E::NumberOfBytes, lines * bytesPerLine);
  } else {
    // The side's bytes count the header and markers, so the header block stands at 0.
    const DWORD offset = job.sideBytes > bytes ? job.sideBytes - bytes : 0;
    if (sideEnded) doc.SetNumber(E::JpgMcu, jpegMcu);
    // Lines have no fixed size in compressed data. Both elements were given values earlier, but
    // removal wins over a value when the text is built.
    doc.Remove(E::NumberOfLines);
    doc.Remove(E::BytesPerLine);
    // With JPEG the line offset holds the byte offset as well.
    doc.SetNumber(E::LineOffset, offset);
    doc.SetNumber(E::ByteOffset, offset);
    doc.SetNumber(E::NumberOfBytes, bytes);
  }
  if (blank) doc.AddBlank();
  return doc.Text(out);
}

// Describes a block with lines of both sides. The pixel format, frame and gamma come from the
// front stream; the back stream contributes its IDs only.
bool GenerateMetaDataInterleaved(const AvisionWindowDesc& desc, DWORD lines, DWORD bytes, bool sideEnded,
                                 BSTR* out, const wchar_t* documentSourceId, DWORD extendedInfo1,
                                 DWORD extendedInfo2, DWORD senseCount, bool blank, DWORD jpegMcu,
                                 const MetaDataJob& job) {
  MetaDataDocument doc(job.log);
  if (out == nullptr) return doc.Fail(L"of invalid parameter.");
  // Both sides' lines: half the window's lines each, whatever the window's duplex bit says.
  if (!Begin(doc, desc, job, WindowLines(desc) / 2)) return false;
  const DWORD lineOffset = job.frontSideLines > lines ? job.frontSideLines - lines : 0;
  doc.SetText(E::Side, L"Both");
  doc.SetText(E::ScanMode, L"Duplex");
  doc.SetNumber(E::LineOffset, lineOffset);
  doc.SetNumber(E::NumberOfLines, lines);
  if (job.sideOrderFlag) {
    // Odd pages give 1, even pages 0.
    doc.SetNumber(E::SideOrder, job.pageInJob & 1);
    doc.SetNumber(E::LinesPerSide, job.chunkLines);
  }
  const bool overScan = (job.abilityEx5 & kOverScanAbility) != 0 && job.headTruncation != 0;
  doc.SetText(E::OverScan, overScan ? L"On" : L"Off");

  const wchar_t* sourceId = documentSourceId != nullptr ? documentSourceId : L"";
  const StreamValues* front = ReadStreamValues(job.currentSettings, job.currentStamp, sourceId, L"Front", job.log);
  if (front == nullptr) return false;
  // Same text and stamp as the call before, so the cache is not rebuilt and front stays valid.
  const StreamValues* back = ReadStreamValues(job.currentSettings, job.currentStamp, sourceId, L"Back", job.log);
  if (back == nullptr) return false;
  doc.SetText(E::DocumentSource, front->documentSourceId);
  // Set to empty on purpose: an element that is not set would keep the template's own content.
  doc.SetText(E::ImageSource, L"");
  doc.SetText(E::Stream, L"");
  doc.SetText(E::ImageSourceFrontSide, front->imageSourceId);
  doc.SetText(E::StreamFrontSide, front->streamId);
  doc.SetText(E::ImageSourceBackSide, back->imageSourceId);
  doc.SetText(E::StreamBackSide, back->streamId);
  ApplyStream(doc, desc, job, *front, sourceId);

  doc.SetText(E::Compression, L"None");
  // frontSideLines is halved for the length of one side, 7008 giving 3504, but enters the image
  // size below as a whole.
  doc.SetNumber(E::Length, sideEnded ? job.frontSideLines / 2 : 0);
  doc.SetNumber(E::AddLines, 0);
  // A cropped window takes the reported width in every block, not just in the last one.
  doc.SetNumber(E::Width, desc.IPCropMode == 0 ? job.bytesPerLine * 8 / front->bitsPerPixel : extendedInfo1);
  // Where the block's bytes stand in the interleaved stream and how many it carries.
  doc.SetNumber(E::ByteOffset, lineOffset * job.bytesPerLine);
  doc.SetNumber(E::NumberOfBytes, bytes);
  doc.SetNumber(E::ImageSize, sideEnded ? job.frontSideLines * job.bytesPerLine : 0);
  if (blank) doc.AddBlank();
  return doc.Text(out);
}

}  // namespace lmn45::lld::metadata
