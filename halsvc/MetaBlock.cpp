#include "halsvc/MetaBlock.h"

#include <cstring>

#include "platform/base/Utf.h"

namespace lmn45::halsvc {

namespace {

void PutField(BYTE* out, int index, ULONGLONG value) {
  for (int i = 0; i < 8; ++i) out[index * 8 + i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

ULONGLONG MetaSideCodeOf(bool hasAddress, const std::wstring_view* scanMode, const std::wstring_view* side) {
  if (!hasAddress || !scanMode || *scanMode != L"Simplex") return kMetaSideOther;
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
  for (std::wstring_view part : xmlParts) m_textBytes += platform::Utf16Bytes(part);
}

void MetaBlock::WriteTo(BYTE* out) const {
  PutField(out, 0, kMetaHeaderSize);
  PutField(out, 1, m_textBytes);
  PutField(out, 2, kMetaHeaderSize + m_textBytes);
  PutField(out, 3, m_dataSize);
  PutField(out, 4, m_sideCode);
  BYTE* text = out + kMetaHeaderSize;
  for (std::wstring_view part : m_text) text = platform::WriteUtf16LE(part, text);
  text[0] = 0;
  text[1] = 0;
  if (m_dataSize != 0) std::memcpy(out + kMetaHeaderSize + m_textBytes, m_data, m_dataSize);
}

}  // namespace lmn45::halsvc
