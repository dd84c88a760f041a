/*
 * Gathers the second-level texts of a block's metadata document and copies them into a raster
 * block descriptor. Collect walks the parsed document and hands each text to Add, which stores it
 * in one character buffer with an entry of offsets beside it. Text finds a text again by its path,
 * and Number builds on Text. CopyMetaToRasterBlock reads through these two, so the texts must be
 * filled before it runs. Coded texts are required there, while numbers fall back to a default.
 */
#include <iterator>
#include <string>
#include <string_view>

#include "halsvc/ScannerRead.h"
#include "platform/base/WideFormat.h"
#include "servers/rastermm/DescriptorCoding.h"

namespace lmn45::halsvc {

namespace {

using rastermm::DescriptorProperty;
using Putter = HRESULT (IRasterBlockDescriptor::*)(LONG);

// The setters of the properties that a block's metadata fills.
Putter PutterOf(DescriptorProperty property) {
  // CopyMetaToRasterBlock calls the result without a null check, so each property listed in
  // kCodedProperties needs a case here.
  switch (property) {
    case DescriptorProperty::Compression: return &IRasterBlockDescriptor::raw_PutCompression;
    case DescriptorProperty::Pixels: return &IRasterBlockDescriptor::raw_PutPixels;
    case DescriptorProperty::Interleave: return &IRasterBlockDescriptor::raw_PutInterleave;
    case DescriptorProperty::LineOrder: return &IRasterBlockDescriptor::raw_PutLineOrder;
    case DescriptorProperty::PixelOrder: return &IRasterBlockDescriptor::raw_PutPixelOrder;
    case DescriptorProperty::PixelGender: return &IRasterBlockDescriptor::raw_PutPixelGender;
    case DescriptorProperty::BitOrder: return &IRasterBlockDescriptor::raw_PutBitOrder;
    case DescriptorProperty::Side: return &IRasterBlockDescriptor::raw_PutSide;
    default: return nullptr;
  }
}

// The names the failure text gives the enumerated properties, in the order they are read.
constexpr const wchar_t* kCodedNames[] = {L"Compression", L"Pixels",      L"Interleave", L"LineOrder",
                                          L"PixelOrder",  L"PixelGender", L"BitOrder",   L"Side"};
// One index runs over both arrays in CopyMetaToRasterBlock. The assert compares only their sizes;
// a changed order would still compile and log the wrong name.
static_assert(std::size(kCodedNames) == std::size(rastermm::kCodedProperties));

struct NumericField {
  const wchar_t* path;
  // Put into the descriptor when the path is absent: a block without Page gets -1, one without
  // Width gets 0.
  LONG defaultValue;
  Putter put;
};

// In the order they are copied; LineOffset and NumberOfLines follow apart.
constexpr NumericField kNumericFields[] = {
    {L"/Result/Address/LinesPerSide", 0, &IRasterBlockDescriptor::raw_PutLinesPerSide},
    {L"/Result/Address/SideOrder", 0, &IRasterBlockDescriptor::raw_PutSideOrder},
    {L"/Result/Format/Alignment", -1, &IRasterBlockDescriptor::raw_PutAlignment},
    {L"/Result/Format/BytesPerLine", -1, &IRasterBlockDescriptor::raw_PutBytesPerLine},
    {L"/Result/Address/Page", -1, &IRasterBlockDescriptor::raw_PutPage},
    {L"/Result/Address/Image", -1, &IRasterBlockDescriptor::raw_PutImage},
    {L"/Result/ImageDimensions/Left", 0, &IRasterBlockDescriptor::raw_PutLeft},
    {L"/Result/ImageDimensions/Top", 0, &IRasterBlockDescriptor::raw_PutTop},
    {L"/Result/ImageDimensions/Width", 0, &IRasterBlockDescriptor::raw_PutWidth},
    {L"/Result/ImageDimensions/Length", 0, &IRasterBlockDescriptor::raw_PutLength},
    {L"/Result/Resolutions/X", 0, &IRasterBlockDescriptor::raw_PutXResolution},
    {L"/Result/Resolutions/Y", 0, &IRasterBlockDescriptor::raw_PutYResolution},
    {L"/Result/Format/BitsPerPixel", -1, &IRasterBlockDescriptor::raw_PutBitsPerPixel},
};

constexpr LONG kUnknownCount = -1;
constexpr std::wstring_view kRootPrefix = L"/Result/";

// The DOM names text and comment nodes "#text" and "#comment"; the leading # keeps them out of the
// paths.
bool IsElementName(const std::wstring& name) { return !name.empty() && name[0] != L'#'; }

}  // namespace

void BlockTexts::Collect(MSXML6StoreSTL& result) {
  Clear();
  std::wstring outer, inner, text;
  for (bool atOuter = result.SeekFirstChild(); atOuter; atOuter = result.SeekNextSibling()) {
    if (!result.GetCurrentNodeName(outer) || !IsElementName(outer)) continue;
    // Without a child there is no level to climb back from, so SeekParent is skipped and the walk
    // goes on to the next sibling.
    if (!result.SeekFirstChild()) continue;
    do {
      if (result.GetCurrentNodeName(inner) && IsElementName(inner) && result.GetText(text)) Add(outer, inner, text);
    } while (result.SeekNextSibling());
    result.SeekParent();
  }
  result.SeekRootNode();
}

void BlockTexts::Clear() {
  // Both go together, because the entries are offsets into m_chars.
  m_chars.clear();
  m_entries.clear();
}

// Gives back an offset instead of a pointer, since a later append may move the buffer.
size_t BlockTexts::Keep(std::wstring_view piece) {
  const size_t at = m_chars.size();
  m_chars.append(piece);
  return at;
}

// The arguments must not be views into m_chars, which the first Keep may reallocate. On an empty
// buffer, "Format", "Compression" and a text start at 0, 6 and 17.
void BlockTexts::Add(std::wstring_view outer, std::wstring_view inner, std::wstring_view text) {
  Entry entry{};
  entry.outer = Keep(outer);
  entry.outerSize = outer.size();
  entry.inner = Keep(inner);
  entry.innerSize = inner.size();
  entry.text = Keep(text);
  entry.textSize = text.size();
  m_entries.push_back(entry);
}

bool BlockTexts::Text(std::wstring_view path, std::wstring_view& text) const {
  // The prefix is only cut off, never compared with the document's real root name.
  // "/Result/Format/Compression" becomes outer "Format" and inner "Compression".
  if (path.substr(0, kRootPrefix.size()) == kRootPrefix) path.remove_prefix(kRootPrefix.size());
  const size_t slash = path.find(L'/');
  if (slash == std::wstring_view::npos) return false;
  const std::wstring_view outer = path.substr(0, slash), inner = path.substr(slash + 1);
  // From the last: a later text of a path replaces an earlier one.
  for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
    if (Piece(entry->inner, entry->innerSize) == inner && Piece(entry->outer, entry->outerSize) == outer) {
      text = Piece(entry->text, entry->textSize);
      return true;
    }
  }
  return false;
}

LONG BlockTexts::Number(std::wstring_view path, LONG defaultValue) const {
  std::wstring_view text;
  if (!Text(path, text)) return defaultValue;
  // A view into m_chars has no terminator of its own, hence the copy. Because this const method
  // writes m_number, two threads must not call it on one object at once. A text that is present
  // but not numeric gives 0, not the default.
  m_number.assign(text);
  return _wtoi(m_number.c_str());
}

// Values are put one at a time, so a false return can leave the descriptor partly filled.
bool CopyMetaToRasterBlock(CLogClient& log, const BlockTexts& result, IRasterBlockDescriptor* descriptor,
                           bool firstBlock, bool* duplex) {
  std::wstring_view text;
  for (size_t i = 0; i < std::size(rastermm::kCodedProperties); ++i) {
    const rastermm::CodedProperty& coded = rastermm::kCodedProperties[i];
    if (!result.Text(coded.metadataPath, text)) {
      LOG_ERROR_OF(log, L"CopyMetaToRasterBlock failed to read %s", kCodedNames[i]);
      return false;
    }
    if (FAILED((descriptor->*PutterOf(coded.property))(rastermm::CodeOfText(coded, text)))) return false;
  }
  // The comparison is exact, so any other text, even "duplex", gives false. *duplex stays
  // untouched if an earlier step fails.
  if (!result.Text(L"/Result/Address/ScanMode", text)) {
    LOG_ERROR_OF(log, L"CopyMetaToRasterBlock failed to read ScanMode");
    return false;
  }
  *duplex = text == L"Duplex";
  for (const NumericField& field : kNumericFields) {
    if (FAILED((descriptor->*field.put)(result.Number(field.path, field.defaultValue)))) return false;
  }
  const LONG lineOffset = result.Number(L"/Result/Address/LineOffset", -1);
  LONG lines = result.Number(L"/Result/Address/NumberOfLines", kUnknownCount);
  if (firstBlock) return SUCCEEDED(descriptor->raw_PutLineOffset(lineOffset)) &&
                         SUCCEEDED(descriptor->raw_PutNumberOfLines(lines));
  // A block of 50 lines after 100 makes 150. If either count is -1 the total becomes -1, and it
  // stays so for the later blocks, since before is then -1 each time.
  LONG before = kUnknownCount;
  if (FAILED(descriptor->raw_GetNumberOfLines(&before))) return false;
  if (before != kUnknownCount && lines != kUnknownCount) lines += before;
  else lines = kUnknownCount;
  return SUCCEEDED(descriptor->raw_PutNumberOfLines(lines));
}

}  // namespace lmn45::halsvc
