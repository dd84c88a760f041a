/*
 * Converts the packed records between wire and host order in place, reversing the bytes of each
 * listed multi-byte field. The offsets are written out by hand, so a layout change in the header
 * must be repeated here. Single bytes and text stay as they are.
 */
#include "lld/transport/protocol/AvisionRecords.h"

#include <cstring>
#include <initializer_list>

#include "lld/transport/protocol/ByteOrder.h"

// The swaps reverse bytes unconditionally, which gives host order only on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are kept in little-endian host order");

using lmn45::protocol::SwapField;

namespace {

BYTE* Bytes(void* record) { return static_cast<BYTE*>(record); }

void SwapWords(BYTE* record, std::initializer_list<size_t> offsets) {
  for (size_t offset : offsets) SwapField(record, offset, 2);
}
void SwapDwords(BYTE* record, std::initializer_list<size_t> offsets) {
  for (size_t offset : offsets) SwapField(record, offset, 4);
}

// Expects the field already swapped: wire bytes 01 02 03 are stored as 03 02 01 and read as
// 0x010203.
DWORD GetU24(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16); }

}  // namespace

DWORD GetExtendedInfo1(const AvisionSenseData& sense) { return GetU24(sense.ExtendedInfo1); }
DWORD GetExtendedInfo2(const AvisionSenseData& sense) { return GetU24(sense.ExtendedInfo2); }

void SwapSenseData(AvisionSenseData& sense) {
  BYTE* p = Bytes(&sense);
  SwapField(p, offsetof(AvisionSenseData, InfoBytes), 4);
  SwapField(p, offsetof(AvisionSenseData, ExtendedInfo1), 3);
  SwapField(p, offsetof(AvisionSenseData, ExtendedInfo2), 3);
  SwapField(p, offsetof(AvisionSenseData, ExtendedInfo3), 4);
}

void SwapInquiryData(AvisionInq& inq) {
  SwapWords(Bytes(&inq), {40, 42, 44, 46, 48, 75, 77, 79, 81, 83, 85, 87, 89, 131, 134, 136, 138, 140,
                          142, 144, 151});
}

void SwapInquiryDataNew(BYTE* response, size_t len) {
  // Only the words that lie wholly inside the bytes received are turned.
  for (size_t offset : {0, 3, 8, 10, 12, 14, 16, 19, 22, 25, 28, 31, 34, 36, 38, 40, 42, 44, 46, 49,
                        52, 54, 56, 58, 60, 62, 64, 66, 68, 80, 82, 84, 86, 94}) {
    // The word at 94 needs len of at least 96; with 95 it is left alone.
    if (offset + 2 <= len) SwapField(response, offset, 2);
  }
}

void SwapNVMData(AvisionNVMData& nvm) {
  BYTE* p = Bytes(&nvm);
  SwapDwords(p, {0, 4, 8, 12, 73, 77, 81});
  // Fourteen adjacent words, from LeadingEdgeFlatbed to HorizontalMagnification.
  for (size_t offset = 16; offset <= 42; offset += 2) SwapField(p, offset, 2);
  SwapWords(p, {70, 122});
}

void SwapWindowDesc(AvisionWindowDesc& desc) {
  BYTE* p = Bytes(&desc);
  SwapWords(p, {2, 4, 27, 30, 34, 45, 47, 51, 53, 55, 68});
  SwapDwords(p, {6, 10, 14, 18});
}

void SwapWindowData(AvisionWindowParams& params) {
  // The length belongs to the header, so SwapWindowDesc, whose offsets count from the descriptor,
  // cannot reach it.
  SwapField(Bytes(&params), offsetof(AvisionWindowParams, Data.Length), 2);
  SwapWindowDesc(params.Desc);
}

void SwapCalibrationFormat(AvisionCalibrationFormat& format) {
  SwapWords(Bytes(&format), {0, 9, 11, 13, 15, 17, 19, 22, 24});
}
