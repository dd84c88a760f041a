// The pieces of the scanner object's read: the copy of a block's metadata into a raster block
// descriptor.
#pragma once

#include "common/log/LogInterface.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "outside/rastermm/RasterMM.h"

namespace lmn45::halsvc {

// Copies the metadata of the block just read (the result store holds its Result document, the
// cursor on its root) into the working descriptor: the enumerated texts coded as the memory
// manager codes them, then the numbers. For the first driver block of a raster block
// LineOffset and NumberOfLines are taken as read; for a later one NumberOfLines grows by the
// block's count and LineOffset stays, and a count that either block leaves unknown (-1, as a
// JPEG block has none) keeps the total unknown. False, logged through log, when a text is
// missing or the descriptor refuses a value; duplex tells whether ScanMode is "Duplex".
bool CopyMetaToRasterBlock(CLogClient& log, MSXML6StoreSTL& result, IRasterBlockDescriptor* descriptor,
                           bool firstBlock, bool* duplex);

}  // namespace lmn45::halsvc
