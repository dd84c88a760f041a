/*
 * Works out a read's side code and writes header, text and data as one contiguous block. A
 * MetaBlock copies neither text nor data, so what its views and pointer refer to must stay alive
 * until WriteTo has run. Callers use Size first to provide a large enough buffer.
 */
#include "halsvc/MetaBlock.h"

#include <cstring>

#include "platform/base/Utf.h"

namespace lmn45::halsvc {

ULONGLONG MetaSideCodeOf(bool hasAddress, const std::wstring_view* scanMode, const std::wstring_view* side) {
  if (!hasAddress || !scanMode || *scanMode != L"Simplex") return kMetaSideOther;
  // Simplex without a Side counts as the front.
  return side && *side == L"Back" ? kMetaSideSimplexBack : kMetaSideSimplexFront;
}

ULONGLONG MetaSideCode(MSXML6StoreSTL& operation) {
  if (!operation.SetContext(L"/Operation/Result[1]/Address")) return kMetaSideOther;
  std::wstring scanMode, side;
  if (!operation.GetString(L"ScanMode", scanMode)) return kMetaSideOther;
  const bool hasSide = operation.GetString(L"Side", side);
  const std::wstring_view modeText(scanMode), sideText(side);
  return MetaSideCodeOf(true, &modeText, hasSide ? &sideText : nullptr);
}

MetaBlock::MetaBlock(const std::vector<std::wstring_view>& xmlParts, const BYTE* data, size_t dataSize,
                     ULONGLONG sideCode)
    : m_text(xmlParts), m_data(data), m_dataSize(data ? dataSize : 0), m_sideCode(sideCode) {
  // Starts from the two terminator bytes: parts of 3 and 2 basic characters give 2 + 6 + 4 = 12.
  for (std::wstring_view part : xmlParts) m_textBytes += platform::Utf16Bytes(part);
}

void MetaBlock::WriteTo(BYTE* out) const {
  PutMetaField(out, kMetaFieldHeaderSize, kMetaHeaderSize);
  PutMetaField(out, kMetaFieldXmlSize, m_textBytes);
  PutMetaField(out, kMetaFieldDataOffset, kMetaHeaderSize + m_textBytes);
  PutMetaField(out, kMetaFieldDataSize, m_dataSize);
  PutMetaField(out, kMetaFieldSideCode, m_sideCode);
  BYTE* text = out + kMetaHeaderSize;
  // Each write returns the position after its part, so text ends where the terminator goes.
  for (std::wstring_view part : m_text) text = platform::WriteUtf16LE(part, text);
  text[0] = 0;
  text[1] = 0;
  if (m_dataSize != 0) std::memcpy(out + kMetaHeaderSize + m_textBytes, m_data, m_dataSize);
}

}  // namespace lmn45::halsvc
