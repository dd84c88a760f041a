// REQUEST SENSE in both forms and the dump of the sense record.
#include <cstring>
#include <string>

#include "common/utils/WinUtils.h"
#include "lld/transport/protocol/ByteList.h"
#include "lld/transport/protocol/ByteOrder.h"
#include "lld/transport/protocol/CAvisionInterface.h"

using namespace lmn45::protocol;

namespace {

constexpr DWORD kShortSenseBytes = 22;
constexpr DWORD kLongSenseBytes = 32;
constexpr DWORD kNewSenseBytes = 44;

}  // namespace

// Fetches the classic sense record, 32 bytes with m_bLongSense and 22 without. m_bInSense is true
// for the whole command and must be cleared on every way out, so an early return added here would
// have to reset it.
bool CAvisionInterface::RequestSense(AvisionSenseData* pSense) {
  LOG_INFO(L"RequestSense Entered");
  m_bInSense = true;
  const DWORD dwLength = m_bLongSense ? kLongSenseBytes : kShortSenseBytes;
  // The record is received into a copy and taken over only as far as bytes arrived.
  AvisionSenseData received = *pSense;
  // The bytes land directly in the structure, so its layout must match the wire record and it must
  // be at least dwLength bytes long.
  bool bResult = RunCommand(MakeCommand6(AV_OP_REQUEST_SENSE, 0, 0, 0, BYTE(dwLength)),
                            reinterpret_cast<BYTE*>(&received), dwLength, AV_DIR_READ);
  // Runs even if the command failed, so whatever part of the record arrived is still kept.
  std::memcpy(pSense, &received, std::min<DWORD>(m_dwTransferred, dwLength));
  SwapSenseData(*pSense);
  DumpSense(*pSense);
  m_bInSense = false;
  LOG_INFO(L"RequestSense Exit. [%s]", bResult ? L"TRUE" : L"FALSE");
  return bResult;
}

// Fetches the New response and spreads it over the classic record, so that later code can read one
// sense layout for both framings. Fields not assigned below keep the zero from the memset. The
// command carries 0 for bRealSense and 1 otherwise.
bool CAvisionInterface::RequestSenseNew(AvisionSenseData* pSense, bool bRealSense) {
  LOG_INFO(L"RequestSense Entered");
  m_bInSense = true;
  std::memset(pSense, 0, sizeof *pSense);
  BYTE response[kNewSenseBytes] = {};
  bool bResult = RunCommand(MakeCommandNew(AV_OP_REQUEST_SENSE_NEW, BYTE(kNewSenseBytes), bRealSense ? 0 : 1),
                            response, kNewSenseBytes, AV_DIR_READ);
  // Bytes that did not arrive stay zero.
  std::memset(response + std::min<DWORD>(m_dwTransferred, kNewSenseBytes), 0,
              kNewSenseBytes - std::min<DWORD>(m_dwTransferred, kNewSenseBytes));
  pSense->ErrorCode = response[4];
  pSense->SenseKey = response[5];
  pSense->ASC = response[7];
  pSense->ASCQ = response[8];
  pSense->InfoBytes = GetBE32(&response[9]);
  // The value is three bytes wide; the mask drops response[19], so only bytes 20 to 22 count.
  const DWORD dwExt1 = GetBE32(&response[19]) & 0xFFFFFF;
  const DWORD dwExt2 = GetBE32(&response[23]) & 0xFFFFFF;
  for (int i = 0; i < 3; ++i) {
    // Stored lowest byte first: 0x123456 becomes 56 34 12.
    pSense->ExtendedInfo1[i] = BYTE(dwExt1 >> (8 * i));
    pSense->ExtendedInfo2[i] = BYTE(dwExt2 >> (8 * i));
  }
  pSense->ExtendedInfo3 = GetBE32(&response[27]);
  pSense->ASByte = GetBE32(&response[33]);
  DumpSense(*pSense);
  m_bInSense = false;
  LOG_INFO(L"RequestSense Exit. [%s]", bResult ? L"TRUE" : L"FALSE");
  return bResult;
}

void CAvisionInterface::DumpSense(const AvisionSenseData& sense) {
  if (!DataDumpWanted()) return;
  // The offsets 8, 15 and 18 used below index the raw structure, so they must be adjusted if the
  // layout of AvisionSenseData changes.
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&sense);
  std::wstring dump, piece;
  dump += FormatAlloc(piece, L"\nErrorCode = 0x%02X\n", sense.ErrorCode);
  dump += FormatAlloc(piece, L"SegNum = 0x%02X\n", sense.SegNum);
  dump += FormatAlloc(piece, L"SenseKey = 0x%02X\n", sense.SenseKey);
  dump += FormatAlloc(piece, L"InfoBytes = %d\n", sense.InfoBytes);
  dump += FormatAlloc(piece, L"AddLength = 0x%02X\n", sense.AddLength);
  dump += L"CommandInfo: " + FormatByteList(bytes + 8, 4) + L"\n";
  dump += FormatAlloc(piece, L"Additional Sense Code = 0x%02X\n", sense.ASC);
  dump += FormatAlloc(piece, L"Additional Sense Qualifier= 0x%02X\n", sense.ASCQ);
  dump += L"SenseKeySpecific: " + FormatByteList(bytes + 15, 3);
  dump += L"\nASByte: " + FormatByteList(bytes + 18, 4) + L"\n";
  DataDump(dump);
}
