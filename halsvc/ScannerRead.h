// The pieces of the scanner object's read: the texts of a driver block's metadata, and their
// copy into a raster block descriptor.
#pragma once

#include <map>
#include <string>

#include "common/log/LogInterface.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "outside/rastermm/RasterMM.h"

namespace lmn45::halsvc {

// The texts of a block's metadata document by their path below its root ("Format/Compression"),
// taken in one walk of the document, so that a block costs one pass instead of a query per
// value.
class BlockTexts {
 public:
  // Walks the document in the store (cursor on its root) down to the elements two levels below
  // the root; the cursor is back on the root afterwards.
  void Collect(MSXML6StoreSTL& result);
  // The text of the path below the root ("/Result/" taken off when given); false when absent.
  bool Text(const std::wstring& path, std::wstring& text) const;
  // The text as a number (read as the store reads one), or the default when absent.
  LONG Number(const std::wstring& path, LONG defaultValue) const;

 private:
  std::map<std::wstring, std::wstring, std::less<>> m_texts;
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
