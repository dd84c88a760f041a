// The Meta block that a read writes at the start of the client's metadata buffer (its layout:
// interfaces/MetaBlockLayout.h), and the side code of a read's Operation document.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml/MSXML6StoreSTL.h"
#include "interfaces/MetaBlockLayout.h"
#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// The side code of an Operation document (the store holds it): 2 unless the first Result has
// an Address; then its ScanMode "Simplex" gives 0, and its Side "Back" gives 1.
ULONGLONG MetaSideCode(MSXML6StoreSTL& operation);
// The same rule over what was read of the first Result: whether it has an Address, and that
// Address's ScanMode and Side (null when absent).
ULONGLONG MetaSideCodeOf(bool hasAddress, const std::wstring_view* scanMode, const std::wstring_view* side);

// The bytes of a Meta block, made whole.
class MetaBlock {
 public:
  // xmlParts: the text, part after part.
  MetaBlock(const std::vector<std::wstring_view>& xmlParts, const BYTE* data, size_t dataSize, ULONGLONG sideCode);

  // Header, text and data together.
  ULONGLONG Size() const { return kMetaHeaderSize + m_textBytes + m_dataSize; }
  // Writes the block to out, which holds at least Size() bytes.
  void WriteTo(BYTE* out) const;

 private:
  // The text's parts, written as UTF-16LE straight into the block, and their bytes with the
  // terminating null.
  std::vector<std::wstring_view> m_text;
  size_t m_textBytes = 2;
  const BYTE* m_data;
  size_t m_dataSize;
  ULONGLONG m_sideCode;
};

}  // namespace lmn45::halsvc
