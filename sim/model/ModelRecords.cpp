/*
 * Turns the model's settings into the byte records a host reads from the scanner, and the NVM
 * record back into settings. Each builder starts from a zeroed buffer and writes at fixed offsets,
 * so a byte that is not assigned goes out as 0. Numbers wider than a byte go through the
 * big-endian helpers, and texts through one padding helper. The functions share no state, but
 * NVMBytes and ParseNVM describe the same layout and must change together.
 */
#include "sim/model/ModelRecords.h"

#include <algorithm>
#include <cstring>

#include "sim/model/BigEndian.h"

namespace lmn45::sim {

namespace {

// A text field: the characters, blank-padded to the width (or zero-padded when zeroPad).
void PutText(BYTE* p, const std::string& text, size_t width, bool zeroPad) {
  // The whole width is filled first, so a short text keeps its padding. A longer one is cut at the
  // width, and no terminator is written.
  std::memset(p, zeroPad ? 0 : ' ', width);
  std::memcpy(p, text.data(), std::min(text.size(), width));
}
// Stops at the first zero or at the width. The second limit matters for a text that fills its
// field, such as a serial of 24 characters, which has no zero after it. Blanks are kept, so this
// suits the zero-padded fields only.
std::string GetText(const BYTE* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The length of the part with fixed offsets. The texts follow it: vendor at 112, product at 120,
// revision at 136, and the halftone list at 140.
constexpr size_t kNewFixedBytes = 112;

}  // namespace

std::vector<BYTE> ClassicInquiryBytes(const ModelInquiry& q) {
  std::vector<BYTE> b(159, 0);
  b[0] = q.deviceType;
  // Taken from the settings as it stands, not worked out from the 159 bytes of the buffer.
  b[4] = q.additionalLength;
  PutText(&b[8], q.vendor, 8, false);
  PutText(&b[16], q.product, 16, false);
  PutText(&b[32], q.revision, 4, false);
  b[36] = q.ability;
  // Resolutions are given in hundreds here, 600 dpi as 6, with any remainder dropped; the words
  // from 40 on carry the full number.
  b[37] = BYTE(q.opticalDpi / 100);
  b[38] = BYTE(q.maxDpi / 100);
  b[39] = q.extendedAbility;
  for (size_t offset : {40, 42, 44, 46}) Put16(&b[offset], q.maxDpi);
  b[50] = q.abilityEx1;
  b[51] = q.abilityEx2;
  b[52] = q.abilityEx3;
  b[54] = q.colorPixelBound;
  b[55] = q.grayPixelBound;
  b[56] = q.gray4PixelBound;
  b[57] = q.lineartPixelBound;
  b[58] = q.halftonePixelBound;
  b[59] = q.errorDiffusionPixelBound;
  b[60] = 3;
  b[61] = 8;
  b[62] = BYTE(q.w54);
  b[63] = BYTE(q.halftoneIndices.size());
  b[64] = q.errorDiffusionCount;
  // The list has ten places, bytes 65 to 74; the limit keeps a longer one from running into the
  // fields behind it.
  std::copy_n(q.halftoneIndices.begin(), std::min<size_t>(q.halftoneIndices.size(), 10), b.begin() + 65);
  Put16(&b[77], q.transparencyMaxWidth);
  Put16(&b[79], q.transparencyMaxLength);
  Put16(&b[81], q.flatbedMaxWidth);
  Put16(&b[83], q.flatbedMaxLength);
  Put16(&b[85], q.adfMaxWidth);
  Put16(&b[87], q.adfMaxLength);
  Put16(&b[89], q.opticalDpi / 100);
  b[92] = q.buttonNumber;
  b[93] = q.abilityEx4;
  b[94] = q.abilityEx5;
  b[95] = q.abilityEx6;
  b[128] = q.abilityEx7;
  b[129] = q.yCbCr;
  b[130] = q.adfHardMaxLengthHighByte;
  Put16(&b[131], q.adfHardMaxLength);
  b[133] = q.abilityEx8;
  b[149] = q.abilityByte149;
  return b;
}

std::vector<BYTE> NewInquiryBytes(const ModelInquiry& q) {
  // What follows the texts moves with the list. With 3 halftone indices the count is at 140, the
  // indices at 141 to 143, the diffusion count at 144, and the record is 145 bytes long.
  const size_t halftoneOffset = kNewFixedBytes + 28;
  const size_t diffusionOffset = halftoneOffset + 1 + q.halftoneIndices.size();
  std::vector<BYTE> b(diffusionOffset + 1, 0);
  // An override changes only the length that the record states; the buffer keeps its real size.
  Put16(&b[3], q.totalLengthOverride != 0 ? q.totalLengthOverride : WORD(b.size()));
  b[5] = q.deviceType;
  // These words tell the reader where the texts start, so they must move together with the PutText
  // calls below.
  Put16(&b[8], kNewFixedBytes);
  Put16(&b[10], kNewFixedBytes + 8);
  Put16(&b[12], kNewFixedBytes + 24);
  Put16(&b[19], q.flatbedMaxWidth);
  Put16(&b[22], q.flatbedMaxLength);
  Put16(&b[25], q.adfMaxWidth);
  Put16(&b[28], q.adfMaxLength);
  Put16(&b[31], q.transparencyMaxWidth);
  Put16(&b[34], q.transparencyMaxLength);
  b[48] = q.adfHardMaxLengthHighByte;
  Put16(&b[49], q.adfHardMaxLength);
  Put16(&b[54], q.w54);
  Put16(&b[56], q.w56);
  Put16(&b[58], q.opticalDpi);
  Put16(&b[60], q.maxDpi);
  Put16(&b[62], q.maxDpiAlt);
  Put16(&b[66], halftoneOffset);
  Put16(&b[68], diffusionOffset);
  b[70] = q.lineartPixelBound;
  b[71] = q.grayPixelBound;
  b[72] = q.colorPixelBound;
  b[73] = q.halftonePixelBound;
  b[74] = q.gray4PixelBound;
  b[75] = q.errorDiffusionPixelBound;
  b[76] = q.buttonNumber;
  Put16(&b[80], q.word80);
  Put16(&b[82], q.word82);
  Put16(&b[84], q.word84);
  Put16(&b[86], q.word86);
  b[88] = q.c88;
  b[89] = q.c89;
  b[90] = q.c90;
  b[91] = q.c91;
  b[92] = q.c92;
  b[93] = q.yCbCr;
  b[96] = q.c96;
  // The three copies take their lengths from the containers. The room is 5 bytes from 98, 6 from
  // 103 and 3 from 109, where the vendor text begins at 112.
  std::copy(q.extDword160.begin(), q.extDword160.end(), b.begin() + 98);
  std::copy(q.levels103.begin(), q.levels103.end(), b.begin() + 103);
  std::copy(q.levels109.begin(), q.levels109.end(), b.begin() + 109);
  PutText(&b[kNewFixedBytes], q.vendor, 8, false);
  PutText(&b[kNewFixedBytes + 8], q.product, 16, false);
  PutText(&b[kNewFixedBytes + 24], q.revision, 4, false);
  b[halftoneOffset] = BYTE(q.halftoneIndices.size());
  // Copied whole, unlike in the classic record, because the buffer was sized for the list.
  std::copy(q.halftoneIndices.begin(), q.halftoneIndices.end(), b.begin() + halftoneOffset + 1);
  b[diffusionOffset] = q.errorDiffusionCount;
  return b;
}

std::array<BYTE, 128> NVMBytes(const ModelNVM& n) {
  std::array<BYTE, 128> b{};
  Put32(&b[0], n.padScanCount);
  Put32(&b[4], n.adfSingleModeScanCount);
  Put32(&b[8], n.adfDuplexModeScanCount);
  Put32(&b[12], n.flatbedScanCount);
  // The order is the layout: word i lies at 16 + 2i, so bornYear, at index 8, is at byte 32. The
  // 14 words end at byte 43, just before ccdType.
  const WORD words[] = {n.leadingEdgeFlatbed, n.sideEdgeFlatbed, n.leadingEdgeADFFrontPage, n.sideEdgeADFFrontPage,
                        n.leadingEdgeADFRearPage, n.sideEdgeADFRearPage, n.bornMonth, n.bornDay, n.bornYear,
                        n.firstScanMonth, n.firstScanDay, n.firstScanYear, n.verticalMagnification,
                        n.horizontalMagnification};
  for (size_t i = 0; i < std::size(words); ++i) Put16(&b[16 + 2 * i], words[i]);
  b[44] = n.ccdType;
  b[45] = n.scanSpeedCode;
  // Padded with zeros, not blanks, because GetText finds the end of the text by the first zero.
  PutText(&b[46], n.serialNumber, 24, true);
  Put16(&b[70], n.powerSavingTime);
  b[72] = n.autoFeed;
  Put32(&b[73], n.rollerCount);
  Put32(&b[77], n.multifeedCount);
  Put32(&b[81], n.jamCount);
  PutText(&b[86], n.identifyInfo, 16, true);
  PutText(&b[102], n.formalName, 16, true);
  Put16(&b[122], n.powerOffTime);
  return b;
}

// No length is passed, so the caller must supply the full record; the last bytes read are 122 and
// 123.
ModelNVM ParseNVM(const BYTE* b) {
  ModelNVM n;
  n.padScanCount = Get32(&b[0]);
  n.adfSingleModeScanCount = Get32(&b[4]);
  n.adfDuplexModeScanCount = Get32(&b[8]);
  n.flatbedScanCount = Get32(&b[12]);
  // Must list the fields in the same order as NVMBytes does. A swap on one side alone would still
  // compile and exchange two values.
  WORD* words[] = {&n.leadingEdgeFlatbed, &n.sideEdgeFlatbed, &n.leadingEdgeADFFrontPage, &n.sideEdgeADFFrontPage,
                   &n.leadingEdgeADFRearPage, &n.sideEdgeADFRearPage, &n.bornMonth, &n.bornDay, &n.bornYear,
                   &n.firstScanMonth, &n.firstScanDay, &n.firstScanYear, &n.verticalMagnification,
                   &n.horizontalMagnification};
  for (size_t i = 0; i < std::size(words); ++i) *words[i] = Get16(&b[16 + 2 * i]);
  n.ccdType = b[44];
  n.scanSpeedCode = b[45];
  n.serialNumber = GetText(&b[46], 24);
  n.powerSavingTime = Get16(&b[70]);
  n.autoFeed = b[72];
  n.rollerCount = Get32(&b[73]);
  n.multifeedCount = Get32(&b[77]);
  n.jamCount = Get32(&b[81]);
  n.identifyInfo = GetText(&b[86], 16);
  n.formalName = GetText(&b[102], 16);
  n.powerOffTime = Get16(&b[122]);
  return n;
}

}  // namespace lmn45::sim
