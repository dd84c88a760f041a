// The generic READ and SEND of typed data blocks and the commands of the scan path: the scan
// window, image-processing parameters, tables, SCAN, calibration format, background raster
// and image data.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/utils/WinUtils.h"
#include "lld/transport/protocol/ByteList.h"
#include "lld/transport/protocol/ByteOrder.h"
#include "lld/transport/protocol/CAvisionInterface.h"

using namespace lmn45::protocol;

namespace {

constexpr DWORD kIPBlockBytes = 36;
// The size goes out twice, as a 16-bit field in the block and as a single byte in the command, so
// it must stay below 256. The highest index that SetWindowNew fills is 63; the remaining bytes are
// sent as zero.
constexpr DWORD kNewWindowBytes = 96;
constexpr DWORD kMatrixValues = 9;
constexpr DWORD kJPEGTableBytes = 128;

}  // namespace

// Builds a 10-byte READ for the given data type and lets RunCommand fill pbyData, which must have
// room for dwLength bytes. The number of bytes that really came is left in m_dwTransferred, and
// callers such as ReadImageData take it from there, so no other command may run in between.
bool CAvisionInterface::Read(BYTE byDataType, BYTE* pbyData, DWORD dwLength) {
  LOG_INFO(L"Read Entered");
  LOG_DATA_INFO(L"Data Type: 0x%02X", byDataType);
  LOG_DATA_INFO(L"Data Type Qualifier: 0x%04X", AV_READ_QUALIFIER);
  bool bResult = RunCommand(MakeReadSend10(AV_OP_READ, byDataType, AV_READ_QUALIFIER, dwLength), pbyData,
                            dwLength, AV_DIR_READ);
  // The dump is cut to the bytes that arrived, so old buffer content does not pass for device
  // data. Asking DataDumpWanted first avoids formatting a large buffer when nothing would be
  // logged.
  if (DataDumpWanted()) DataDump(FormatByteList(pbyData, std::min(m_dwTransferred, dwLength)));
  LOG_INFO(L"Read Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::Send(BYTE byDataType, WORD wQualifier, const BYTE* pbyData, DWORD dwLength) {
  LOG_INFO(L"Send Entered");
  if (DataDumpWanted()) DataDump(FormatByteList(pbyData, dwLength));
  // RunCommand has one non-const buffer parameter for both directions, hence the cast; the
  // direction flag marks this as a write.
  bool bResult = RunCommand(MakeReadSend10(AV_OP_SEND, byDataType, wQualifier, dwLength),
                            const_cast<BYTE*>(pbyData), dwLength, AV_DIR_WRITE);
  LOG_INFO(L"Send Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Counterpart of Read in the New framing, with a 16-bit data type and no qualifier. The New blocks
// handled in this file put their own header in front of the payload, and it counts towards
// dwLength.
bool CAvisionInterface::ReadNew(WORD wDataType, BYTE* pbyData, DWORD dwLength) {
  LOG_INFO(L"Read Entered");
  LOG_DATA_INFO(L"Data Type: 0x%02X", wDataType);
  LOG_DATA_INFO(L"Data size: 0x%04X", dwLength);
  bool bResult = RunCommand(MakeReadSendNew(AV_OP_READ_NEW, wDataType, dwLength), pbyData, dwLength, AV_DIR_READ);
  if (DataDumpWanted()) DataDump(FormatByteList(pbyData, std::min(m_dwTransferred, dwLength)));
  LOG_INFO(L"Read Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::SendNew(WORD wDataType, const BYTE* pbyData, DWORD dwLength) {
  LOG_INFO(L"Send Entered");
  if (DataDumpWanted()) DataDump(FormatByteList(pbyData, dwLength));
  bool bResult = RunCommand(MakeReadSendNew(AV_OP_SEND_NEW, wDataType, dwLength), const_cast<BYTE*>(pbyData),
                            dwLength, AV_DIR_WRITE);
  LOG_INFO(L"Send Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Sends the caller's own structure instead of a copy. It is in wire order while the command runs,
// so no other code may read it during the call.
bool CAvisionInterface::SetWindow(AvisionWindowParams* pParams) {
  LOG_INFO(L"SetWindow Entered");
  DumpWindow(*pParams);
  // The length byte covers the header and the descriptor; never more than the list holds.
  const DWORD dwLength = std::min<DWORD>(BYTE(pParams->Data.Length + 8), sizeof(AvisionWindowParams));
  // The length has to be worked out before this swap, while Data.Length is still in host order: a
  // Length of 100 gives 108 bytes, unless the structure is smaller. The second swap, after the
  // command, gives the caller host order back whether the command succeeded or not.
  SwapWindowData(*pParams);
  bool bResult = RunCommand(MakeCommand10(AV_OP_SET_WINDOW, 0, BYTE(dwLength)), reinterpret_cast<BYTE*>(pParams),
                            dwLength, AV_DIR_WRITE);
  SwapWindowData(*pParams);
  LOG_INFO(L"SetWindow Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Translates the classic descriptor into the 96-byte New block; the caller's structure is only
// read. Byte 63 is a sum, and its carries matter: with MFDenable bit 0x02 clear, a LongLengthFlags
// of 1 gives 0x10, and bit 0x20 of Reserved2[3] adds another 0x10, making 0x20, where a bitwise OR
// would leave 0x10.
bool CAvisionInterface::SetWindowNew(const AvisionWindowParams* pParams) {
  LOG_INFO(L"SetWindow Entered");
  const AvisionWindowDesc& d = pParams->Desc;
  BYTE block[kNewWindowBytes] = {};
  block[2] = 2;
  PutBE16(&block[3], kNewWindowBytes);
  PutBE16(&block[5], 1200);
  PutBE32(&block[7], d.XStart);
  PutBE32(&block[11], d.YStart);
  PutBE32(&block[15], d.Width);
  PutBE32(&block[19], d.Length);
  PutBE16(&block[23], d.XRes);
  PutBE16(&block[25], d.YRes);
  // Pixels per line are derived from this byte count instead of being taken from Width, so the two
  // line fields of the block always agree with each other.
  const DWORD dwBytesPerLine = WindowBytesPerLine(d);
  PutBE32(&block[31], WindowLines(d));
  PutBE32(&block[35], dwBytesPerLine);
  DWORD dwPixels = 0, dwKind = 0;
  // The composition selects both the kind code and the pixel packing. Types 0 and 1 hold 8 pixels
  // per byte, so 100 bytes make 800 pixels; type 2 holds one per byte; type 5 uses three bytes per
  // pixel, so 300 bytes make 100 pixels. For other values both fields go out as zero.
  switch (d.ImageComp) {
    case 0: dwKind = 1; dwPixels = dwBytesPerLine * 8; break;
    case 1: dwKind = 2; dwPixels = dwBytesPerLine * 8; break;
    case 2: dwKind = 16; dwPixels = dwBytesPerLine; break;
    case 5: dwKind = 128; dwPixels = dwBytesPerLine / 3; break;
    default: break;
  }
  PutBE32(&block[27], dwPixels);
  PutBE32(&block[39], dwKind);
  WORD wSide = 0;
  // Without ADF bit 0x80 the value stays 0. With it, SetCapEx1 bit 0x10 is tested first, so it
  // wins over 0x08 when both are set; with neither the value is 1.
  if ((d.ADF & 0x80) != 0) wSide = (d.SetCapEx1 & 0x10) != 0 ? 4 : (d.SetCapEx1 & 0x08) != 0 ? 5 : 1;
  PutBE16(&block[43], wSide);
  // Compression codes are renumbered: 0 stays 0, 3 becomes 4, and every other value becomes 3.
  block[45] = d.CompressType == 0 ? 0 : d.CompressType == 3 ? 4 : 3;
  block[46] = d.CompressArg;
  block[47] = d.JPEGQuality;
  // Zero in the descriptor stands for "not set" here and is replaced by 128, so a caller cannot
  // request a real 0 for contrast or brightness.
  block[50] = d.Contrast == 0 ? 128 : d.Contrast;
  block[51] = d.Brightness == 0 ? 128 : d.Brightness;
  block[52] = BYTE(d.HalftoneNum);
  block[53] = d.Highlight;
  block[54] = d.Shadow;
  // RIF bit 0x80 takes precedence and gives 1; the 0x20 value is considered only when that bit is
  // clear.
  block[55] = (d.RIF & 0x80) != 0 ? 1 : ((d.RIF & 0x38) != 0 || (d.UseTrans & 0x40) != 0) ? 0x20 : 0;
  block[56] = d.Threshold;
  PutBE16(&block[57], d.PagesPerJob);
  block[59] = d.BackgroundLines;
  // MFDenable bit 0x10 decides which meaning the byte gets. When set, the result is 0x10, plus 8
  // if SetCapEx1 bit 0x40 is clear, plus 4 if MFDenable bit 0x08 is set, so at most 0x1C.
  // SetCapEx1 bit 0x04 counts only in the other branch.
  if ((d.MFDenable & 0x10) != 0) {
    block[62] = BYTE(0x10 + ((d.SetCapEx1 & 0x40) == 0 ? 8 : 0) + ((d.MFDenable & 0x08) != 0 ? 4 : 0));
  } else {
    block[62] = (d.SetCapEx1 & 0x04) != 0 ? 1 : 0;
  }
  // Built by addition, as the device expects it.
  block[63] = BYTE((((d.MFDenable & 0x02) * 2) + (d.LongLengthFlags & 0xFF)) * 16 +
                   ((d.Reserved2[3] & 0x20) != 0 ? 0x10 : 0) + ((d.SetCapEx1 & 0x80) != 0 ? 1 : 0));
  bool bResult = RunCommand(MakeCommandNew(AV_OP_SET_WINDOW_NEW, BYTE(kNewWindowBytes)), block, sizeof block,
                            AV_DIR_WRITE);
  LOG_INFO(L"SetWindow Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Exists in the New framing only: without m_bNewProtocol nothing is sent and the result is false.
// pbyIPBlock must point to at least 36 readable bytes.
bool CAvisionInterface::SendIPNew(const BYTE* pbyIPBlock) {
  LOG_INFO(L"SendIP Entered.");
  bool bResult = false;
  if (m_bNewProtocol) {
    BYTE block[kIPBlockBytes];
    // The header bytes 2 to 5 are rewritten in a local copy, so whatever the caller has there is
    // ignored and the caller's block stays as it was.
    std::memcpy(block, pbyIPBlock, sizeof block);
    block[2] = 2;
    block[3] = BYTE(kIPBlockBytes);
    block[4] = 0;
    block[5] = 0;
    bResult = SendNew(AV_DT_IP_PARAMETERS, block, sizeof block);
  }
  LOG_INFO(L"SendIP Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::SendGammaTables(const BYTE* pbyRed, const BYTE* pbyGreen, const BYTE* pbyBlue,
                                        DWORD dwLength) {
  LOG_INFO(L"SendGammaTables Entered.");
  if (DataDumpWanted()) {
    DataDump(L"\nGamma Red: " + FormatByteList(pbyRed, dwLength) + L"\nGamma Green: " +
             FormatByteList(pbyGreen, dwLength) + L"\nGamma Blue: " + FormatByteList(pbyBlue, dwLength) + L"\n\n");
  }
  const BYTE* tables[3] = {pbyRed, pbyGreen, pbyBlue};
  bool bResult = true;
  // The loop index doubles as the qualifier that tells the device which colour follows: 0 red, 1
  // green, 2 blue. The first failure ends the loop, so a false result can mean that some of the
  // tables were already sent.
  for (WORD wColour = 0; wColour < 3 && bResult; ++wColour) {
    bResult = Send(BYTE(AV_DT_GAMMA_TABLE), wColour, tables[wColour], dwLength);
  }
  LOG_INFO(L"SendGammaTables Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::SendGammaTablesNew(const BYTE* pbyRed, const BYTE* pbyGreen, const BYTE* pbyBlue,
                                           DWORD dwLength) {
  LOG_INFO(L"SendGammaTables Entered.");
  std::vector<BYTE> block;
  try {
    // One buffer serves all three colours: 8 header bytes, then the table. An allocation failure
    // is turned into a false result, so it does not leave this method as an exception.
    block.assign(size_t(dwLength) + 8, 0);
  } catch (const std::bad_alloc&) {
    LOG_INFO(L"SendGammaTables Exit. [%s]", BoolText(false));
    return false;
  }
  const BYTE* tables[3] = {pbyRed, pbyGreen, pbyBlue};
  bool bResult = true;
  for (WORD wColour = 0; wColour < 3 && bResult; ++wColour) {
    // The length field counts the header too: a table of 256 bytes gives 264, stored as 01 08.
    PutBE16(&block[3], dwLength + 8);
    PutBE16(&block[5], wColour);
    block[7] = 0x10;
    std::memcpy(&block[8], tables[wColour], dwLength);
    bResult = SendNew(AV_DT_GAMMA_TABLE, block.data(), DWORD(block.size()));
  }
  LOG_INFO(L"SendGammaTables Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::SendMatrix(const WORD* pwMatrix) {
  LOG_INFO(L"SendMatrix Entered.");
  // The caller's values stay in host order; the wire copy is big-endian.
  BYTE data[kMatrixValues * 2];
  for (DWORD i = 0; i < kMatrixValues; ++i) PutBE16(&data[2 * i], pwMatrix[i]);
  if ((m_InquiryData.AbilityEx3 & 0x10) == 0) LOG_INFO(L"SendMatrix Not Supported");
  if (DataDumpWanted()) DataDump(L"\nmatrix 3x3: " + FormatByteList(data, sizeof data) + L"\n\n");
  bool bResult = Send(BYTE(AV_DT_COLOR_MATRIX), 0x0D0A, data, sizeof data);
  LOG_INFO(L"SendMatrix Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::SendMatrixNew(const WORD* pwMatrix) {
  LOG_INFO(L"SendMatrix Entered.");
  // The last header byte, 0x16, is 22, the size of the whole block: 4 header bytes plus nine
  // 16-bit values. It has to follow any change of kMatrixValues.
  BYTE data[4 + kMatrixValues * 2] = {0x00, 0x00, 0x02, 0x16};
  // The New form carries the values in host byte order, as the device takes them.
  std::memcpy(&data[4], pwMatrix, kMatrixValues * 2);
  bool bResult = SendNew(AV_DT_COLOR_MATRIX, data, sizeof data);
  LOG_INFO(L"SendMatrix Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::SendTruncLen(bool bHead, DWORD dwLength) {
  LOG_INFO(L"SendTruncLen Entered.");
  if (DataDumpWanted()) {
    std::wstring dump, piece;
    dump += FormatAlloc(piece, L"\nTrunk %s\n", bHead ? L"Head" : L"Tail");
    dump += FormatAlloc(piece, L"Length: %d\n", dwLength);
    dump += FormatAlloc(piece, L"Hort Length: %d\n\n", dwLength);
    DataDump(dump);
  }
  BYTE data[4];
  // The low word goes first, and each word is big-endian: 0x00012345 becomes 23 45 00 01. This
  // order lets the 2-byte form, used when m_bLongSense is set, send just the start of the same
  // buffer and still carry the low 16 bits.
  PutBE16(&data[0], dwLength & 0xFFFF);
  PutBE16(&data[2], dwLength >> 16);
  bool bResult = Send(BYTE(bHead ? AV_DT_TRUNC_LEN_HEAD : AV_DT_TRUNC_LEN_TAIL), 1, data, m_bLongSense ? 2 : 4);
  LOG_INFO(L"SendTruncLen Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::SendTruncLenNew(bool bHead, DWORD dwLength) {
  LOG_INFO(L"SendTruncLen Entered.");
  // Header byte 3, 0x0A, is the size of the whole block. The length has a single 16-bit field
  // here, so only the low word of dwLength is sent; the last two bytes stay zero.
  BYTE data[10] = {0x00, 0x00, 0x64, 0x0A, 0x00, 0x01};
  PutBE16(&data[6], dwLength & 0xFFFF);
  bool bResult = SendNew(bHead ? AV_DT_TRUNC_LEN_HEAD : AV_DT_TRUNC_LEN_TAIL, data, sizeof data);
  LOG_INFO(L"SendTruncLen Exit. [%s]", BoolText(bResult));
  return bResult;
}

// pbyTables must point to 128 readable bytes; the count is fixed and is not passed in.
bool CAvisionInterface::SendJPEGQuantizationTables(const BYTE* pbyTables) {
  LOG_INFO(L"SendJPEGQuantizationTables Entered.");
  BYTE data[kJPEGTableBytes];
  std::memcpy(data, pbyTables, sizeof data);
  bool bResult = Send(BYTE(AV_DT_JPEG_QTABLES), 0x0A0D, data, sizeof data);
  LOG_INFO(L"SendJPEGQuantizationTables Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::SendJPEGQuantizationTablesNew(const BYTE* pbyTables) {
  LOG_INFO(L"SendJPEGQuantizationTables Entered.");
  // 0x84 is 132, the 4 header bytes plus kJPEGTableBytes, and must change along with that
  // constant.
  BYTE data[4 + kJPEGTableBytes] = {0x00, 0x00, 0x64, 0x84};
  std::memcpy(&data[4], pbyTables, kJPEGTableBytes);
  bool bResult = SendNew(AV_DT_JPEG_QTABLES, data, sizeof data);
  LOG_INFO(L"SendJPEGQuantizationTables Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::Scan() {
  LOG_INFO(L"Scan Entered.");
  if (DataDumpWanted()) {
    std::wstring dump, piece;
    dump += FormatAlloc(piece, L"Preview: [%s]\n", L"FALSE");
    dump += FormatAlloc(piece, L"Quality: [%s]\n", L"TRUE");
    DataDump(dump);
  }
  // SCAN has no data phase; image bytes are fetched afterwards with ReadImageData. The preview and
  // quality texts in the dump are constants and do not reflect any setting.
  bool bResult = RunCommand(MakeCommand6(AV_OP_SCAN, 0, 0, 0, 0, 0x80), nullptr, 0, AV_DIR_NONE);
  LOG_INFO(L"Scan Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::ReadCalibrationFormat(AvisionCalibrationFormat* pFormat) {
  LOG_INFO(L"ReadCalibrationFormat Entered.");
  AvisionCalibrationFormat received = *pFormat;
  // The receive buffer starts as the caller's values in wire order. After a short transfer, the
  // fields that did not arrive are therefore swapped back to the caller's old values. On failure
  // *pFormat is left alone, and the dump below shows those old values.
  SwapCalibrationFormat(received);
  bool bResult = Read(BYTE(AV_DT_CALIBRATION_FORMAT), reinterpret_cast<BYTE*>(&received), sizeof received);
  if (bResult) {
    SwapCalibrationFormat(received);
    *pFormat = received;
  }
  DumpCalibrationFormat(*pFormat);
  LOG_INFO(L"ReadCalibrationFormat Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Unlike the classic form, a short answer here leaves the missing fields zero instead of keeping
// the caller's values. On failure *pFormat is not touched.
bool CAvisionInterface::ReadCalibrationFormatNew(AvisionCalibrationFormat* pFormat) {
  LOG_INFO(L"ReadCalibrationFormat Entered.");
  BYTE response[4 + sizeof(AvisionCalibrationFormat)] = {};
  bool bResult = ReadNew(AV_DT_CALIBRATION_FORMAT, response, sizeof response);
  if (bResult) {
    const DWORD dwReceived = std::min<DWORD>(m_dwTransferred, sizeof response);
    std::memset(pFormat, 0, sizeof *pFormat);
    // The first 4 bytes are the header and are skipped. The test also protects the unsigned
    // subtraction: with 3 bytes received, 3 - 4 would wrap to a huge copy length.
    if (dwReceived > 4) std::memcpy(pFormat, &response[4], dwReceived - 4);
    SwapCalibrationFormat(*pFormat);
  }
  LOG_INFO(L"ReadCalibrationFormat Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::ReadBackgroundRaster(BYTE* pbyData, DWORD dwLength) {
  LOG_INFO(L"ReadBackgroundRaster Entered.");
  bool bResult = Read(BYTE(AV_DT_BACKGROUND_RASTER), pbyData, dwLength);
  if (DataDumpWanted()) DataDump(L"\nBackground Raster: " + FormatByteList(pbyData, std::min(m_dwTransferred, dwLength)));
  LOG_INFO(L"ReadBackgroundRaster Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::ReadBackgroundRasterNew(BYTE* pbyData, DWORD dwLength) {
  LOG_INFO(L"ReadBackgroundRaster Entered.");
  bool bResult = ReadNew(AV_DT_BACKGROUND_RASTER, pbyData, dwLength);
  if (DataDumpWanted()) DataDump(L"\nBackground Raster: " + FormatByteList(pbyData, std::min(m_dwTransferred, dwLength)));
  LOG_INFO(L"ReadBackgroundRaster Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Reads one block in the framing chosen by m_bNewProtocol and turns certain sense codes into
// end-of-data results. Each output pointer may be null. *pbyEndFlag is also an input, so callers
// must set it before the call. A false result can still come with delivered bytes, so
// *pdwDelivered has to be checked too.
bool CAvisionInterface::ReadImageData(BYTE* pbyData, DWORD dwRequested, DWORD* pdwDelivered, BYTE* pbyEndFlag,
                                      DWORD* pdwSense1, DWORD* pdwSense2, DWORD* pdwSense3, DWORD* pdwFailedCount,
                                      BYTE* pbySecondEndFlag) {
  LOG_INFO(L"ReadImageData Entered.");
  if (pbySecondEndFlag != nullptr) *pbySecondEndFlag = 0;
  // Saved before the flag is overwritten, because it decides below how the information bytes are
  // read.
  const BYTE byEndOnEntry = pbyEndFlag != nullptr ? *pbyEndFlag : 0;
  DWORD dwDelivered = 0;
  bool bResult = m_bNewProtocol ? ReadNew(AV_DT_IMAGE_DATA, pbyData, dwRequested)
                                : Read(BYTE(AV_DT_IMAGE_DATA), pbyData, dwRequested);
  // What the data phase really moved: a short transfer with GOOD status delivers only that.
  const DWORD dwArrived = std::min(m_dwTransferred, dwRequested);
  if (bResult) {
    dwDelivered = dwArrived;
    if (pbyEndFlag != nullptr) *pbyEndFlag = 0;
  } else {
    const AvisionSenseData& sense = m_SenseData;
    const bool bMediumOrIli = (sense.SenseKey & 0x0F) == SENSE_KEY_MEDIUM_ERROR || (sense.SenseKey & SENSE_ILI) != 0;
    // Only these three qualifiers, with a medium error or the ILI bit, count as an end of data.
    // After any other failure the delivered count is 0, and the end flag and the three sense
    // outputs keep what the caller put there.
    if (bMediumOrIli && sense.ASC == 0x80 && (sense.ASCQ == 0x04 || sense.ASCQ == 0x21 || sense.ASCQ == 0x22)) {
      const DWORD dwInfo = sense.InfoBytes;
      if (dwInfo > dwRequested) {
        dwDelivered = dwRequested;
      } else {
        // With 1000 bytes requested and InfoBytes 300, an entry flag of 0 means 300 were
        // delivered; a nonzero one means 300 are missing, so 700 were. The first test keeps the
        // subtraction from going below zero.
        dwDelivered = byEndOnEntry == 0 ? dwInfo : dwRequested - dwInfo;
      }
      // Never more than arrived in the data phase.
      dwDelivered = std::min(dwDelivered, dwArrived);
      if (pdwSense1 != nullptr) *pdwSense1 = GetExtendedInfo1(sense);
      if (pdwSense2 != nullptr) *pdwSense2 = GetExtendedInfo2(sense);
      if (pdwSense3 != nullptr) *pdwSense3 = sense.ExtendedInfo3;
      // The qualifiers differ in flag and result: 0x04 sets the end flag and succeeds, 0x21 sets
      // the same flag but still returns false, and 0x22 sets the second flag, succeeds and leaves
      // *pbyEndFlag at its entry value.
      if (sense.ASCQ == 0x04) {
        if (pbyEndFlag != nullptr) *pbyEndFlag = 1;
        bResult = true;
      } else if (sense.ASCQ == 0x21) {
        if (pbyEndFlag != nullptr) *pbyEndFlag = 1;
      } else {
        if (pbySecondEndFlag != nullptr) *pbySecondEndFlag = 1;
        bResult = true;
      }
    }
  }
  if (pdwDelivered != nullptr) *pdwDelivered = dwDelivered;
  // Written on success as well, from whatever m_SenseData holds at that moment.
  if (pdwFailedCount != nullptr) *pdwFailedCount = m_SenseData.CommandInfo;
  LOG_INFO(L"ReadImageData Exit. [%s]", BoolText(bResult));
  return bResult;
}
