// The block metadata document: made for every block that Read delivers from XML resource 120,
// saying where the block stands in the job, which source and stream produced it, its pixel
// format and the image dimensions.
#pragma once

#include "common/log/LogInterface.h"
#include "lld/driver/metadata/MetaDataTemplate.h"
#include "lld/transport/protocol/AvisionRecords.h"
#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

#define IDR_XML_METADATA 120

namespace lmn45::lld::metadata {

// The job state and model values a document is made from besides the block's own values.
struct MetaDataJob {
  // XML resource 120, compiled (MetaDataTemplate::Compile); null: it could not be loaded.
  const MetaDataTemplate* metaTemplate = nullptr;
  const wchar_t* currentSettings = nullptr;  // the settings' current document; null: none
  ULONGLONG currentStamp = 0;                // the number of that text (0: none; known by its text)
  DWORD bytesPerLine = 0;                    // m_ulBytesPerLine
  DWORD pageCounter = 0;                     // m_ulPageCounter
  DWORD pageInJob = 1;                       // m_ulPageInJob
  DWORD mediaFlagPages = 0;                  // m_ulMediaFlagPages
  bool mediaFlag = false;                    // m_bMediaFlag
  bool adfAndFlatbed = false;                // the settings' m_bADFAndFlatbed
  bool backSide = false;                     // the block belongs to the back side
  // The side's delivered lines and bytes, this block included. With JPEG the bytes count the
  // header, the markers and the end of image, so that offsets never run below 0.
  DWORD sideLines = 0;
  DWORD sideBytes = 0;
  DWORD frontSideLines = 0;    // interleaved sides: the front side's delivered lines
  bool chunkInterleave = false;  // m_bChunkInterleave
  DWORD chunkLines = 0;        // m_ulChunkLines
  bool sideOrderFlag = false;  // the model's side-order flag (off for this model)
  BYTE abilityEx5 = 0;         // the inquiry's AbilityEx5
  DWORD headTruncation = 0;    // the head truncation length of the source in use
  CLogClient* log = nullptr;   // where failures are logged
};

// The document of one block (lines n, bytes b). Uses the interleaved variant for a duplex
// window with chunk interleave and no JPEG. On failure the text is logged and out is untouched.
bool GenerateMetaData(const AvisionWindowDesc& desc, DWORD lines, DWORD bytes, bool sideEnded, BSTR* out,
                      const wchar_t* documentSourceId, DWORD extendedInfo1, DWORD extendedInfo2,
                      DWORD senseCount, bool blank, DWORD jpegMcu, const MetaDataJob& job);

// The document of a block that carries both sides' lines interleaved.
bool GenerateMetaDataInterleaved(const AvisionWindowDesc& desc, DWORD lines, DWORD bytes, bool sideEnded,
                                 BSTR* out, const wchar_t* documentSourceId, DWORD extendedInfo1,
                                 DWORD extendedInfo2, DWORD senseCount, bool blank, DWORD jpegMcu,
                                 const MetaDataJob& job);

}  // namespace lmn45::lld::metadata
