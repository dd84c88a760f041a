// The pieces of the scanner object's read: the texts of a driver block's metadata, and their
// copy into a raster block descriptor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/log/LogInterface.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "servers/rastermm/RasterMM.h"

namespace lmn45::halsvc {

// The texts of a block's metadata document by their path below its root ("Format/Compression"):
// the text of every element two levels below the root, taken in one walk of the document (or
// by the fixed-form reader, ScannerReadDocument.h), so that a block costs one pass instead of a
// query per value. The texts are kept in one buffer that later blocks reuse.
class BlockTexts {
 public:
  // Walks the document in the store (cursor on its root) down to the elements two levels below
  // the root; the cursor is back on the root afterwards.
  void Collect(MSXML6StoreSTL& result);
  // Forgets the texts; Add then gives them one by one, a later text of a path replacing an
  // earlier one.
  void Clear();
  void Add(std::wstring_view outer, std::wstring_view inner, std::wstring_view text);
  // The text of the path below the root ("/Result/" taken off when given); false when absent.
  // The view lasts until the texts change.
  bool Text(std::wstring_view path, std::wstring_view& text) const;
  // The text as a number (read as the store reads one), or the default when absent.
  LONG Number(std::wstring_view path, LONG defaultValue) const;

 private:
  struct Entry {
    size_t outer, outerSize, inner, innerSize, text, textSize;
  };
  std::wstring_view Piece(size_t at, size_t size) const { return std::wstring_view(m_chars).substr(at, size); }
  size_t Keep(std::wstring_view piece);

  std::wstring m_chars;
  std::vector<Entry> m_entries;
  mutable std::wstring m_number;  // a text made a C string for the number reader
};

// Copies the metadata of the block just read into the working descriptor: the enumerated texts
// coded as the memory manager codes them, then the numbers. For the first driver block of a
// raster block LineOffset and NumberOfLines are taken as read; for a later one NumberOfLines
// grows by the block's count and LineOffset stays, and a count that either leaves unknown
// (-1, as a JPEG block has none) keeps the total unknown. False, logged through log, when a
// text is missing or the descriptor refuses a value; duplex tells whether ScanMode is "Duplex".
bool CopyMetaToRasterBlock(CLogClient& log, const BlockTexts& result, IRasterBlockDescriptor* descriptor,
                           bool firstBlock, bool* duplex);

}  // namespace lmn45::halsvc
