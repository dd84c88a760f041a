// INQUIRY in both forms (the New response mapped onto the classic record) and the reading and
// writing of the non-volatile data. Every copy out of a device response is bounded by the
// bytes that arrived.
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

constexpr DWORD kClassicInquiryFirst = 96;
// Limit of the second classic request; it also fits the single length byte of the command.
constexpr DWORD kClassicInquiryMax = 159;
constexpr DWORD kNewInquiryHeader = 5;
constexpr DWORD kNVMBytes = sizeof(AvisionNVMData);

// A device response: the bytes asked for, of which `received` arrived (the rest reads as zero).
class CResponse {
 public:
  // Keeps only the pointer, so the response buffer must outlive this object.
  CResponse(const BYTE* data, DWORD received) : m_data(data), m_received(received) {}
  DWORD Size() const { return m_received; }
  BYTE Byte(DWORD offset) const { return offset < m_received ? m_data[offset] : 0; }
  // A 16-bit field already turned to host order by SwapInquiryDataNew.
  WORD HostWord(DWORD offset) const {
    // Both bytes must have arrived; a field cut in half reads as 0 and not as half a number.
    return offset + 2 <= m_received ? WORD(m_data[offset] | (m_data[offset + 1] << 8)) : 0;
  }
  // Copies up to `count` bytes from `offset`, never past what arrived.
  void Copy(DWORD offset, void* target, DWORD count) const {
    // Without this check m_received - offset would wrap to a huge count for an offset past the
    // data.
    if (offset >= m_received) return;
    std::memcpy(target, m_data + offset, std::min(count, m_received - offset));
  }

 private:
  const BYTE* m_data;
  DWORD m_received;
};

// Sets `targetBit` in `target` when `sourceBit` is set in `source`.
void MapBit(DWORD source, DWORD sourceBit, BYTE& target, BYTE targetBit) {
  // Only sets bits and never clears them, so several sources can feed one target bit, and a mask
  // with more than one bit matches when any of them is set. The target therefore has to start from
  // zero.
  if ((source & sourceBit) != 0) target |= targetBit;
}

// Expects a response that SwapInquiryDataNew has already turned and a record the caller has
// cleared, because the ability bytes are ORed. Fields that did not arrive come out as 0.
void MapInquiryNew(const CResponse& r, DWORD dwAsked, AvisionInq* pInq) {
  pInq->ProductQualifier = r.Byte(5);

  // Strings: an offset of 0 is absent; offsets at or past the bytes asked for are ignored.
  auto copyString = [&](DWORD offsetField, char* target, DWORD width) {
    const DWORD offset = r.HostWord(offsetField);
    // Bounded three ways: by the bytes asked for, by the field width and, inside Copy, by the
    // bytes received. With 200 asked for and an offset of 190, a 16-byte field gets at most 10
    // bytes.
    if (offset != 0 && offset < dwAsked) r.Copy(offset, target, std::min(dwAsked - offset, width));
  };
  copyString(8, pInq->VendorIdent, sizeof pInq->VendorIdent);
  copyString(10, pInq->ProductIdent, sizeof pInq->ProductIdent);
  copyString(12, pInq->ProductReversion, sizeof pInq->ProductReversion);

  pInq->FlatbedMaxWidth = r.HostWord(19);
  pInq->FlatbedMaxLength = r.HostWord(22);
  pInq->ADFMaxWidth = r.HostWord(25);
  pInq->ADFMaxLength = r.HostWord(28);
  pInq->TransparencyMaxWidth = r.HostWord(31);
  pInq->TransparencyMaxLength = r.HostWord(34);
  pInq->ADFHardMaxLengthHighByte = r.Byte(48);
  pInq->ADFHardMaxLength = r.HostWord(49);

  const WORD w54 = r.HostWord(54);
  const WORD w56 = r.HostWord(56);
  pInq->ScannerType = BYTE(w54);
  // The low six bits of w54 select which of two words gives the maximum resolution; that one value
  // then fills the X and Y limits for gray and color alike.
  const WORD wMaxRes = (w54 & 0x3F) != 0 ? r.HostWord(60) : r.HostWord(62);
  const WORD wOptical = r.HostWord(58);
  // The byte fields count in hundreds, so 600 is stored as 6; the division drops any remainder.
  pInq->OpticalResolution = BYTE(wOptical / 100);
  pInq->OpticalResEx = BYTE(wOptical / 100);
  pInq->MaximumResolution = BYTE(wMaxRes / 100);
  pInq->MaxGrayXRes = wMaxRes;
  pInq->MaxGrayYRes = wMaxRes;
  pInq->MaxColorXRes = wMaxRes;
  pInq->MaxColorYRes = wMaxRes;

  pInq->HalftoneNum = 0;
  const DWORD dwHalftone = r.HostWord(66);
  if (dwHalftone != 0 && dwHalftone < dwAsked) {
    // The word at 66 points to a count byte followed by that many index bytes. Only the copy is
    // limited to the size of HalftoneIndex; HalftoneNum keeps the count as reported.
    pInq->HalftoneNum = r.Byte(dwHalftone);
    const DWORD count = std::min<DWORD>(pInq->HalftoneNum, sizeof pInq->HalftoneIndex);
    if (dwHalftone + 1 < dwAsked) r.Copy(dwHalftone + 1, pInq->HalftoneIndex, std::min(count, dwAsked - dwHalftone - 1));
  }
  pInq->ErrorDiffusionNum = 0;
  const DWORD dwDiffusion = r.HostWord(68);
  // Only the count is taken over here, not the list behind it.
  if (dwDiffusion != 0 && dwDiffusion < dwAsked) pInq->ErrorDiffusionNum = r.Byte(dwDiffusion);

  pInq->LineartPixelBound = r.Byte(70);
  pInq->GrayPixelBound = r.Byte(71);
  pInq->ColorPixelBound = r.Byte(72);
  pInq->HalftonePixelBound = r.Byte(73);
  pInq->Gray4bitsPixelBound = r.Byte(74);
  pInq->ErrorDiffusionPixelBound = r.Byte(75);
  pInq->ButtonNumber = r.Byte(76);
  pInq->ExtWord138 = r.HostWord(80);
  pInq->ExtWord134 = r.HostWord(82);
  pInq->ExtWord140 = r.HostWord(84);
  pInq->ExtWord136 = r.HostWord(86);
  pInq->YCbCrCapability = r.Byte(93);
  r.Copy(98, pInq->ExtDword160, sizeof pInq->ExtDword160);

  // Averages three bytes in integer arithmetic: a sum of 386 gives 128 and sets the bit, 387 gives
  // 129 and does not. Bytes that did not arrive count as 0 and so set it as well.
  if ((r.Byte(103) + r.Byte(104) + r.Byte(105)) / 3 <= 128) pInq->AbilityByte154 |= 0x01;
  if ((r.Byte(109) + r.Byte(110) + r.Byte(111)) / 3 <= 128) pInq->AbilityByte154 |= 0x10;

  const BYTE c88 = r.Byte(88), c89 = r.Byte(89), c90 = r.Byte(90), c91 = r.Byte(91), c92 = r.Byte(92);
  const BYTE c96 = r.Byte(96);
  // Adjusts the type taken from w54 above, so it must stay after that assignment.
  if ((w56 & 0x0002) != 0) pInq->ScannerType = BYTE(pInq->ScannerType + 2);
  pInq->AbilityEx6 |= 0x06;
  MapBit(w56, 1u << 8, pInq->AbilityEx6, 0x01);
  // These two are inverted: a clear bit in w56 sets the ability, so both are also set when w56 did
  // not arrive.
  if ((w56 & (1u << 5)) == 0) pInq->AbilityByte155 |= 0x01;
  if ((w56 & (1u << 4)) == 0) pInq->AbilityByte155 |= 0x02;
  MapBit(w56, 1u << 6, pInq->AbilityEx5, 0x20);
  // Needs bits 7 and 8 together; each of them alone sets a different flag through its own MapBit
  // line.
  if ((w56 & (1u << 7)) != 0 && (w56 & (1u << 8)) != 0) pInq->AbilityEx5 |= 0x08;
  MapBit(w56, 1u << 7, pInq->AbilityByte148, 0x80);
  MapBit(w56, 1u << 9, pInq->AbilityEx7, 0x80);
  MapBit(w56, 1u << 10, pInq->AbilityByte158, 0x02);
  MapBit(w56, 1u << 11, pInq->AbilityByte158, 0x04);
  MapBit(c88, 0x80, pInq->ExtendedAbility, 0x40);
  MapBit(c88, 0x40, pInq->ExtendedAbility, 0x10);
  MapBit(c88, 0x20, pInq->AbilityEx1, 0x80);
  MapBit(c88, 0x10, pInq->AbilityEx1, 0x04);
  MapBit(c88, 0x08, pInq->AbilityEx1, 0x02);
  MapBit(c88, 0x04, pInq->AbilityEx1, 0x01);
  MapBit(c88, 0x02, pInq->AbilityEx2, 0x20);
  MapBit(c88, 0x01, pInq->AbilityEx2, 0x01);
  pInq->AbilityEx2 |= 0x04;
  MapBit(c89, 0x80, pInq->AbilityEx3, 0x02);
  // One source bit turns on two target bits, 0x01 and 0x04.
  MapBit(c89, 0x40, pInq->AbilityByte149, 0x05);
  MapBit(c89, 0x20, pInq->AbilityEx4, 0x01);
  MapBit(c89, 0x01, pInq->AbilityEx7, 0x01);
  // Second source for this bit: bit 9 of w56 sets it too, and either is enough. The 0x02 and 0x04
  // bits of AbilityByte158 are likewise fed from both w56 and c92.
  MapBit(c90, 0x20, pInq->AbilityEx7, 0x80);
  MapBit(c90, 0x10, pInq->AbilityByte157, 0x08);
  MapBit(c90, 0x04, pInq->AbilityByte157, 0x20);
  MapBit(c90, 0x08, pInq->AbilityEx8, 0x01);
  // Either of the two low bits of c90 is enough.
  MapBit(c90, 0x03, pInq->AbilityEx8, 0x80);
  MapBit(c90, 0x20, pInq->AbilityByte156, 0x20);
  MapBit(c90, 0x40, pInq->AbilityByte156, 0x40);
  MapBit(c91, 0x10, pInq->AbilityByte158, 0x80);
  MapBit(c91, 0x04, pInq->AbilityByte157, 0x01);
  MapBit(c91, 0x02, pInq->AbilityEx7, 0x10);
  MapBit(c91, 0x01, pInq->AbilityEx5, 0x04);
  MapBit(c92, 0x80, pInq->AbilityByte158, 0x02);
  MapBit(c92, 0x40, pInq->AbilityByte158, 0x04);
  MapBit(c92, 0x02, pInq->AbilityEx8, 0x20);
  if ((c96 & 0x10) != 0) {
    pInq->AbilityByte159 |= 0x10;
    pInq->AbilityByte164 |= 0x01;
  }
  pInq->AbilityEx3 |= 0x10;
}

}  // namespace

// Asks twice: 96 bytes to identify the device and learn the full length, then the whole record. A
// failed second request returns false but leaves the first 96 bytes usable in *pInq.
bool CAvisionInterface::Inquiry(AvisionInq* pInq) {
  LOG_INFO(L"Inquiry Entered");
  BYTE* pbyRecord = reinterpret_cast<BYTE*>(pInq);
  // Cleared so that a 6 left over in the caller's record cannot pass for an answer when the read
  // fails.
  pInq->ProductQualifier = 0;
  bool bResult = RunCommand(MakeCommand6(AV_OP_INQUIRY, 0, 0, 0, BYTE(kClassicInquiryFirst)), pbyRecord,
                            kClassicInquiryFirst, AV_DIR_READ);
  if (pInq->ProductQualifier == 6) {
    SwapInquiryData(*pInq);
    // In SCSI inquiry data the additional length counts the bytes after byte 4, hence the 5. A
    // value of 100 asks for 105 bytes, while 200 is cut to 159.
    const DWORD dwLength = std::min<DWORD>(DWORD(pInq->AdditionalLength) + 5, kClassicInquiryMax);
    // The second answer goes to a copy of the host-order record, so that a failure (or a short
    // answer) leaves the record in host order.
    AvisionInq second = *pInq;
    // Back to wire order before the read, so that arriving bytes and those kept from the first
    // answer are in the same order when the whole record is swapped afterwards.
    SwapInquiryData(second);
    bResult = RunCommand(MakeCommand6(AV_OP_INQUIRY, 0, 0, 0, BYTE(dwLength)), reinterpret_cast<BYTE*>(&second),
                         dwLength, AV_DIR_READ);
    if (bResult) {
      SwapInquiryData(second);
      *pInq = second;
    }
  }
  DumpInquiry(*pInq);
  LOG_INFO(L"Inquiry Exit. [%s]", bResult ? L"TRUE" : L"FALSE");
  return bResult;
}

// Reads a 5-byte header for the total length, then the full response. *pInq is changed only when
// the second read succeeds, so a true result with a total of 5 or less leaves the record as the
// caller passed it.
bool CAvisionInterface::InquiryNew(AvisionInq* pInq) {
  LOG_INFO(L"Inquiry Entered");
  BYTE header[kNewInquiryHeader] = {};
  AvisionCommandBlock block = MakeCommandNew(AV_OP_INQUIRY_NEW, BYTE(kNewInquiryHeader));
  bool bResult = RunCommand(block, header, kNewInquiryHeader, AV_DIR_READ);
  // An incomplete header counts as a total of 0, which skips the second request.
  const DWORD dwTotal = bResult && m_dwTransferred >= kNewInquiryHeader ? GetBE16(&header[3]) : 0;
  if (bResult && dwTotal > kNewInquiryHeader) {
    // The block carries 8 bits of the length: that many bytes are asked for.
    const DWORD dwAsked = dwTotal & 0xFF;
    // The same block is sent again; only the length in byte 10 changes.
    block.bytes[10] = BYTE(dwAsked);
    std::vector<BYTE> response;
    try {
      response.assign(std::max<DWORD>(dwTotal, 1), 0);
    } catch (const std::bad_alloc&) {
      LOG_INFO(L"Inquiry Exit. [%s]", L"FALSE");
      return false;
    }
    bResult = RunCommand(block, response.data(), dwAsked, AV_DIR_READ);
    if (bResult) {
      const DWORD dwReceived = std::min(m_dwTransferred, dwAsked);
      // Must run before the mapping, because HostWord reads the low byte first. It gets the
      // received count, so it knows where the valid bytes end.
      SwapInquiryDataNew(response.data(), dwReceived);
      MapInquiryNew(CResponse(response.data(), dwReceived), dwAsked, pInq);
    }
  }
  DumpInquiry(*pInq);
  LOG_INFO(L"Inquiry Exit. [%s]", bResult ? L"TRUE" : L"FALSE");
  return bResult;
}

// The caller's record serves as the default: it is turned to wire order, overlaid with the bytes
// that arrived, and turned back. After a short or failed read the untouched fields keep the values
// they came with.
bool CAvisionInterface::ReadNVRAM(AvisionNVMData* pNVM) {
  LOG_INFO(L"ReadNVRAM Entered.");
  SwapNVMData(*pNVM);
  AvisionNVMData received = *pNVM;
  bool bResult = Read(BYTE(AV_DT_READ_NVM_DATA), reinterpret_cast<BYTE*>(&received), kNVMBytes);
  if (bResult) std::memcpy(pNVM, &received, std::min(m_dwTransferred, kNVMBytes));
  SwapNVMData(*pNVM);
  DumpNVM(*pNVM);
  LOG_INFO(L"ReadNVRAM Exit. [%s]", bResult ? L"TRUE" : L"FALSE");
  return bResult;
}

// Starts from a zeroed record, unlike the classic form, which keeps the caller's values. The first
// read fetches only the header to size the second.
bool CAvisionInterface::ReadNVRAMNew(AvisionNVMData* pNVM) {
  LOG_INFO(L"ReadNVRAM Entered.");
  std::memset(pNVM, 0, sizeof *pNVM);
  BYTE header[5] = {};
  bool bResult = ReadNew(AV_DT_READ_NVM_DATA, header, sizeof header);
  if (m_dwTransferred < sizeof header) std::memset(header + m_dwTransferred, 0, sizeof header - m_dwTransferred);
  // A 2 in byte 2 marks a 16-bit big-endian length in bytes 3 and 4; otherwise byte 3 alone holds
  // it. The header 00 00 02 01 05 therefore means 0x0105, or 261 bytes.
  const DWORD dwLength = header[2] == 2 ? GetBE16(&header[3]) : header[3];
  // A length of 5 or less ends here with the record still zero and the result of the header read.
  if (bResult && dwLength > 5) {
    std::vector<BYTE> response;
    try {
      response.assign(dwLength, 0);
    } catch (const std::bad_alloc&) {
      LOG_INFO(L"ReadNVRAM Exit. [%s]", L"FALSE");
      return false;
    }
    bResult = ReadNew(AV_DT_READ_NVM_DATA, response.data(), dwLength);
    if (bResult) {
      // The record follows the header of this answer; what did not arrive stays zero.
      const DWORD dwReceived = std::min(m_dwTransferred, dwLength);
      // The width of the length field decides where the record starts: after 5 bytes for the
      // 16-bit form, after 4 otherwise. It is taken from this answer, not from the earlier header.
      const DWORD dwStart = dwReceived > 2 && response[2] == 2 ? 5 : 4;
      if (dwReceived > dwStart) {
        std::memcpy(pNVM, response.data() + dwStart, std::min(dwReceived - dwStart, kNVMBytes));
      }
      SwapNVMData(*pNVM);
    }
  }
  DumpNVM(*pNVM);
  LOG_INFO(L"ReadNVRAM Exit. [%s]", bResult ? L"TRUE" : L"FALSE");
  return bResult;
}

bool CAvisionInterface::SendNVRAM(AvisionNVMData* pNVM) {
  LOG_INFO(L"SendNVRAM Entered.");
  // Dumped before the swap, while the numbers are still in host order.
  DumpNVM(*pNVM);
  SwapNVMData(*pNVM);
  bool bResult = Send(BYTE(AV_DT_SEND_NVM_DATA), 0x12, reinterpret_cast<const BYTE*>(pNVM), kNVMBytes);
  LOG_INFO(L"SendNVRAM Exit. [%s]", bResult ? L"TRUE" : L"FALSE");
  return bResult;
}

bool CAvisionInterface::SendNVRAMNew(const AvisionNVMData* pNVM) {
  LOG_INFO(L"SendNVRAMNew Entered.");
  // A 7-byte head precedes the record: the 2 that marks a 16-bit length, the size of the whole
  // block including the head, then 0x0012, the value the classic form passes to Send.
  BYTE block[7 + kNVMBytes] = {};
  block[2] = 2;
  PutBE16(&block[3], sizeof block);
  PutBE16(&block[5], 0x0012);
  // The swap works on a copy, so the caller's record stays in host order.
  AvisionNVMData wire = *pNVM;
  SwapNVMData(wire);
  std::memcpy(&block[7], &wire, kNVMBytes);
  bool bResult = SendNew(AV_DT_SEND_NVM_DATA, block, sizeof block);
  LOG_INFO(L"SendNVRAMNew Exit. [%s]", bResult ? L"TRUE" : L"FALSE");
  return bResult;
}
