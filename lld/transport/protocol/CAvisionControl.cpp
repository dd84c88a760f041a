// Device control commands: unit readiness, media check, reserve and release, resets, object
// position, lamp, buttons, LED, power timers, flash memory, LCD tables and duplex mode.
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

// Upper bound on attempts in WaitForUnitReady; a timeout ends the loop earlier.
constexpr DWORD kUnitReadyTries = 10;
constexpr DWORD kUnitReadyTimeout = 1000;
// A 2-byte field, one single byte and the 4-byte total length at offset 3; the entries start right
// after it.
constexpr DWORD kLcdHeadBytes = 7;
constexpr DWORD kLcdEntryBytes = 260;

}  // namespace

// Has no data phase, so the answer is the status byte alone. On CHECK CONDITION the command layer
// has already fetched the sense and set m_dwLastError by the time this returns false.
bool CAvisionInterface::TestUnitReady() {
  LOG_INFO(L"TestUnitReady Entered.");
  bool bResult = RunCommand(MakeCommand6(AV_OP_TEST_UNIT_READY), nullptr, 0, AV_DIR_NONE);
  LOG_INFO(L"TestUnitReady Exit. [%s]", BoolText(bResult));
  return bResult;
}

// The New form asks for the sense data directly and derives readiness from it. A request that
// fails is reported as LLD_ERR_CANNOT_CONNECT, replacing whatever code the command layer had
// stored.
bool CAvisionInterface::TestUnitReadyNew() {
  LOG_INFO(L"TestUnitReady Entered.");
  bool bResult = RequestSenseNew(&m_SenseData, false);
  if (bResult) {
    m_dwLastError = SenseToErrorCode(m_SenseData);
    // The sense key is the low four bits; SCSI keeps flags in the upper bits of that byte, so a
    // value of 0x40 still counts as no sense.
    bResult = (m_SenseData.SenseKey & 0x0F) == SENSE_KEY_NO_SENSE;
  } else {
    m_dwLastError = LLD_ERR_CANNOT_CONNECT;
  }
  LOG_INFO(L"TestUnitReady Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Returns LLD_ERR_OK as soon as one attempt succeeds, otherwise the error of the last attempt.
// There is no pause between attempts.
DWORD CAvisionInterface::WaitForUnitReady() {
  // The command layer copies m_dwCommandTimeout to the device for each command, so changing the
  // member is enough to shorten the polls. It must be put back before returning, or later commands
  // would run with the short limit.
  const DWORD dwKept = m_dwCommandTimeout;
  m_dwCommandTimeout = kUnitReadyTimeout;
  DWORD dwResult = LLD_ERR_OK;
  bool bReady = false;
  for (DWORD i = 0; i < kUnitReadyTries && !bReady; ++i) {
    bReady = m_bNewProtocol ? TestUnitReadyNew() : TestUnitReady();
    // A device that does not answer in time would cost the full timeout on every further try, so
    // polling stops here; other errors, such as a not-ready sense, are tried again.
    if (!bReady && m_dwLastError == LLD_ERR_TIMEOUT) break;
  }
  if (!bReady) dwResult = m_dwLastError;
  m_dwCommandTimeout = dwKept;
  return dwResult;
}

// Writes *pbyStatus on failure too, so the pointer must be valid and the return value has to be
// checked before a zero is taken as the device's answer.
bool CAvisionInterface::MediaCheck(BYTE* pbyStatus, BYTE byCheckType) {
  LOG_INFO(L"MediaCheck Entered.");
  LOG_INFO(L"Check Type: 0x%02X", byCheckType);
  BYTE byStatus = 0;
  bool bResult = RunCommand(MakeCommand6(AV_OP_MEDIA_CHECK, 0, 0, byCheckType, 1), &byStatus, 1, AV_DIR_READ);
  if (m_dwTransferred == 0) byStatus = 0;
  *pbyStatus = byStatus;
  LOG_INFO(L"ADF Status : 0x%02X", byStatus);
  LOG_INFO(L"MediaCheck Exit. [%s]", BoolText(bResult));
  return bResult;
}

// The answer is a 4-byte head with the status in byte 4. Anything shorter than 5 bytes yields
// status 0.
bool CAvisionInterface::MediaCheckNew(BYTE* pbyStatus) {
  LOG_INFO(L"MediaCheck Entered.");
  BYTE response[5] = {};
  bool bResult = RunCommand(MakeCommandNew(AV_OP_MEDIA_CHECK_NEW, 5), response, sizeof response, AV_DIR_READ);
  const BYTE byStatus = m_dwTransferred >= 5 ? response[4] : 0;
  *pbyStatus = byStatus;
  LOG_INFO(L"ADF Status : 0x%02X", byStatus);
  // A zero status alone does not tell why, so the sense is fetched as well. The call then fails if
  // that request fails or the sense maps to anything but LLD_ERR_OK or LLD_ERR_NO_SENSE. A nonzero
  // status is accepted without asking.
  if (bResult && byStatus == 0) {
    bResult = RequestSenseNew(&m_SenseData, false);
    m_dwLastError = SenseToErrorCode(m_SenseData);
    if (m_dwLastError != LLD_ERR_OK && m_dwLastError != LLD_ERR_NO_SENSE) bResult = false;
  }
  LOG_INFO(L"MediaCheck Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Common body of the reserve and release commands in both framings. byControl is only logged here;
// the value sent is the one already inside `block`, so callers must pass the same value to both.
bool CAvisionInterface::SendUnitControl(const wchar_t* pszName, const AvisionCommandBlock& block, BYTE byControl) {
  LOG_INFO(L"%s Entered.", pszName);
  LOG_INFO(L"Control: 0x%02X", byControl);
  bool bResult = RunCommand(block, nullptr, 0, AV_DIR_NONE);
  LOG_INFO(L"%s Exit. [%s]", pszName, BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::ReserveUnit(BYTE byControl) {
  return SendUnitControl(L"ReserveUnit", MakeCommand6(AV_OP_RESERVE_UNIT, 0, 0, 0, 0, byControl), byControl);
}

bool CAvisionInterface::ReserveUnitNew(BYTE byControl) {
  return SendUnitControl(L"ReserveUnit", MakeCommandNew(AV_OP_RESERVE_UNIT_NEW, 0, byControl), byControl);
}

bool CAvisionInterface::ReleaseUnit(BYTE byControl) {
  return SendUnitControl(L"ReleaseUnit", MakeCommand6(AV_OP_RELEASE_UNIT, 0, 0, 0, 0, byControl), byControl);
}

bool CAvisionInterface::ReleaseUnitNew(BYTE byControl) {
  return SendUnitControl(L"ReleaseUnit", MakeCommandNew(AV_OP_RELEASE_UNIT_NEW, 0, byControl), byControl);
}

// Uses the opcode of TestUnitReady; only the 1 in the last argument, the place where ReserveUnit
// passes its control byte, makes it a reset. Dropping that argument would turn this into a plain
// readiness test.
bool CAvisionInterface::ResetUnit() {
  LOG_INFO(L"ResetUnit Entered.");
  bool bResult = RunCommand(MakeCommand6(AV_OP_TEST_UNIT_READY, 0, 0, 0, 0, 1), nullptr, 0, AV_DIR_NONE);
  LOG_INFO(L"ResetUnit Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::ResetFWNew() {
  LOG_INFO(L"ResetFWNew Entered.");
  // Handed over as a write without data: the command layer sends it without a data phase.
  bool bResult = RunCommand(MakeCommandNew(AV_OP_RESET_FW_NEW), nullptr, 0, AV_DIR_WRITE);
  LOG_INFO(L"ResetFWNew Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::ObjectPosition() {
  LOG_INFO(L"ObjectPosition Entered.");
  LOG_INFO(L"Position: 0x%02X", 0);
  bool bResult = RunCommand(MakeCommand10(AV_OP_OBJECT_POSITION, 0), nullptr, 0, AV_DIR_NONE);
  LOG_INFO(L"ObjectPosition Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Reports success without sending anything, so m_dwLastError and m_dwTransferred still describe
// the previous command.
bool CAvisionInterface::ObjectPositionNew() {
  LOG_INFO(L"Function not supported");
  return true;
}

bool CAvisionInterface::LampControl(bool bOn) {
  LOG_INFO(L"LampControl Entered.");
  LOG_DATA_INFO(L"\nLamp: %d", bOn ? 1 : 0);
  BYTE byLamp = bOn ? 1 : 0;
  bool bResult = Send(BYTE(AV_DT_LAMP), 0, &byLamp, 1);
  LOG_INFO(L"LampControl Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::ReadLampStatus(BYTE* pbyStatus) {
  LOG_INFO(L"ReadLampStatus Entered.");
  BYTE byStatus = 0;
  bool bResult = Read(BYTE(AV_DT_LAMP), &byStatus, 1);
  // m_dwTransferred is the only sign that the byte came from the device; without data the status
  // is forced to 0.
  if (m_dwTransferred == 0) byStatus = 0;
  *pbyStatus = byStatus;
  LOG_INFO(L"Lamp Status: 0x%02X", byStatus);
  LOG_INFO(L"ReadLampStatus Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Unlike the classic form, the status follows a 4-byte head, so all 5 bytes must arrive before
// byte 4 is used.
bool CAvisionInterface::ReadLampStatusNew(BYTE* pbyStatus) {
  LOG_INFO(L"ReadLampStatus Entered.");
  BYTE response[5] = {};
  bool bResult = ReadNew(AV_DT_LAMP, response, sizeof response);
  *pbyStatus = m_dwTransferred >= 5 ? response[4] : 0;
  LOG_INFO(L"Lamp Status: 0x%02X", *pbyStatus);
  LOG_INFO(L"ReadLampStatus Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Reads into a local record and hands over only the bytes that arrived. The caller's record is
// cleared first, so after a short or failed read the remaining fields are zero and not left from
// an earlier call.
bool CAvisionInterface::ReadButtonStatus(AvisionButtonStatus* pStatus) {
  LOG_INFO(L"ReadButtonStatus Entered.");
  AvisionButtonStatus received{};
  bool bResult = Read(BYTE(AV_DT_BUTTON_STATUS), reinterpret_cast<BYTE*>(&received), sizeof received);
  std::memset(pStatus, 0, sizeof *pStatus);
  std::memcpy(pStatus, &received, std::min<DWORD>(m_dwTransferred, sizeof received));
  if (DataDumpWanted()) {
    std::wstring dump, piece;
    dump += FormatAlloc(piece, L"\nStatus: 0x%02X", pStatus->Status);
    dump += L"Index: " + FormatByteList(pStatus->Index, sizeof pStatus->Index);
    dump += FormatAlloc(piece, L"Func Num: 0x%02X\n\n", pStatus->FuncNum);
    DataDump(dump);
  }
  LOG_INFO(L"ReadButtonStatus Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::ReadButtonStatusNew(AvisionButtonStatus* pStatus) {
  LOG_INFO(L"ReadButtonStatus Entered.");
  // Room for the 4-byte head that precedes the record in the New framing.
  BYTE response[4 + sizeof(AvisionButtonStatus)] = {};
  bool bResult = ReadNew(AV_DT_BUTTON_STATUS, response, sizeof response);
  std::memset(pStatus, 0, sizeof *pStatus);
  const DWORD dwReceived = std::min<DWORD>(m_dwTransferred, sizeof response);
  // The comparison also keeps the unsigned subtraction from wrapping when not even the head is
  // complete. With 6 bytes received, 2 bytes of the record are copied and the rest stays zero.
  if (dwReceived > 4) std::memcpy(pStatus, &response[4], dwReceived - 4);
  LOG_DATA_INFO(L"\nStatus: 0x%02X", pStatus->Status);
  LOG_INFO(L"ReadButtonStatus Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Sends all four bytes of dwValue followed by four zeros, while the log shows only the low byte. A
// value of 0x0102 goes out as 02 01 00 00 00 00 00 00.
bool CAvisionInterface::SendLEDNum(DWORD dwValue) {
  LOG_INFO(L"SendLEDNum Entered.");
  LOG_DATA_INFO(L"\nLED Num: %d", dwValue & 0xFF);
  // Little-endian, as the device takes it.
  BYTE data[8] = {BYTE(dwValue), BYTE(dwValue >> 8), BYTE(dwValue >> 16), BYTE(dwValue >> 24), 0, 0, 0, 0};
  bool bResult = Send(BYTE(AV_DT_LED_NUM), 0x0A0D, data, sizeof data);
  LOG_INFO(L"SendLEDNum Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::SendLEDNumNew(BYTE byValue) {
  LOG_INFO(L"SendLEDNum Entered.");
  LOG_DATA_INFO(L"\nLED Num: %d", byValue);
  // The value sits directly after the 4-byte head and the bytes behind it are zero. The 0x0C in
  // the head equals the 12 bytes of the whole block, so the two have to change together.
  BYTE data[12] = {0x00, 0x00, 0x02, 0x0C, byValue};
  bool bResult = SendNew(AV_DT_LED_NUM, data, sizeof data);
  LOG_INFO(L"SendLEDNum Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Shared by the classic power timers; the data is just the 16-bit value, high byte first, so 300
// is sent as 01 2C.
bool CAvisionInterface::SendTime(const wchar_t* pszName, BYTE byDataType, WORD wValue) {
  LOG_INFO(L"%s Entered.", pszName);
  LOG_DATA_INFO(L"\nTime: %d", wValue);
  BYTE data[2];
  PutBE16(data, wValue);
  bool bResult = Send(byDataType, 0, data, sizeof data);
  LOG_INFO(L"%s Exit. [%s]", pszName, BoolText(bResult));
  return bResult;
}

// Puts a 4-byte head before the value. Its last byte, 0x06, is the size of the whole block, so 300
// is sent as 00 00 00 06 01 2C.
bool CAvisionInterface::SendTimeNew(const wchar_t* pszName, WORD wDataType, WORD wValue) {
  LOG_INFO(L"%s Entered.", pszName);
  LOG_DATA_INFO(L"\nTime: %d", wValue);
  BYTE data[6] = {0x00, 0x00, 0x00, 0x06};
  PutBE16(&data[4], wValue);
  bool bResult = SendNew(wDataType, data, sizeof data);
  LOG_INFO(L"%s Exit. [%s]", pszName, BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::SendPowerSavingTime(WORD wMinutes) {
  return SendTime(L"SendPowerSavingTime", BYTE(AV_DT_POWER_SAVING_TIME), wMinutes);
}

bool CAvisionInterface::SendPowerSavingTimeNew(WORD wMinutes) {
  return SendTimeNew(L"SendPowerSavingTime", AV_DT_POWER_SAVING_TIME_NEW, wMinutes);
}

bool CAvisionInterface::SendPowerOffTime(WORD wTime) {
  return SendTime(L"SendPowerOffTime", BYTE(AV_DT_POWER_OFF_TIME), wTime);
}

bool CAvisionInterface::SendPowerOffTimeNew(WORD wTime) {
  return SendTimeNew(L"SendPowerOffTime", AV_DT_POWER_OFF_TIME_NEW, wTime);
}

bool CAvisionInterface::SendFlashRAM(const BYTE* pbyBlock, DWORD dwLength) {
  LOG_INFO(L"SendFlashRAM Entered.");
  if (DataDumpWanted()) {
    std::wstring piece;
    DataDump(FormatAlloc(piece, L"\ndtq: 0x%04X\n", 2) + L"Flash RAM: " + FormatByteList(pbyBlock, dwLength));
  }
  bool bResult = Send(BYTE(AV_DT_FLASH_RAM), 2, pbyBlock, dwLength);
  LOG_INFO(L"SendFlashRAM Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Needs one contiguous buffer, because SendNew takes head and data as a single block; the classic
// form can pass the caller's memory straight through.
bool CAvisionInterface::SendFlashRAMNew(const BYTE* pbyBlock, DWORD dwLength) {
  LOG_INFO(L"SendFlashRAM Entered.");
  LOG_DATA_INFO(L"\ndtq: 0x%04X\n", 2);
  std::vector<BYTE> block;
  // When the buffer cannot be allocated nothing is sent and m_dwLastError keeps its earlier value,
  // so only the return value shows this failure.
  try {
    block.assign(size_t(dwLength) + 9, 0);
  } catch (const std::bad_alloc&) {
    LOG_INFO(L"SendFlashRAM Exit. [%s]", BoolText(false));
    return false;
  }
  // The 9-byte head: dwLength lies big-endian in bytes 3 to 6, and bytes 7 and 8 hold the same 2
  // that the classic form passes to Send. The data starts at byte 9.
  block[2] = 0x02;
  PutBE32(&block[3], dwLength);
  block[8] = 0x02;
  // Skipping the copy for a zero length allows pbyBlock to be null in that case.
  if (dwLength != 0) std::memcpy(&block[9], pbyBlock, dwLength);
  bool bResult = SendNew(AV_DT_FLASH_RAM, block.data(), DWORD(block.size()));
  LOG_INFO(L"SendFlashRAM Exit. [%s]", BoolText(bResult));
  return bResult;
}

// pbyHeader must have room for 20 bytes; all of them are written, also after a failure.
bool CAvisionInterface::ReadLCDStringInfoHeaderNew(BYTE* pbyHeader) {
  LOG_INFO(L"ReadLCDStringInfoHeaderNew Entered.");
  BYTE response[20] = {};
  bool bResult = ReadNew(AV_DT_LCD_STRING_INFO_HEADER, response, sizeof response);
  // Clears everything beyond the counted bytes, for example bytes 12 to 19 after 12 arrived. This
  // has to come before the swaps, which could otherwise move uncounted bytes into the valid part.
  std::memset(response + std::min<DWORD>(m_dwTransferred, 20), 0, 20 - std::min<DWORD>(m_dwTransferred, 20));
  // From here on the 16-bit fields at 0 and 8 and the 32-bit field at 4 are in host order; the
  // other bytes stay as received.
  SwapField(response, 0, 2);
  SwapField(response, 4, 4);
  SwapField(response, 8, 2);
  std::memcpy(pbyHeader, response, sizeof response);
  LOG_INFO(L"ReadLCDStringInfoHeaderNew Exit. [%s]", BoolText(bResult));
  return bResult;
}

// Converts the numbers in the caller's buffer in place: the head first, then the 2-byte number
// that opens each 260-byte entry. With fewer than 7 bytes received nothing is converted.
bool CAvisionInterface::ReadLCDSpecifyStringDataAllNew(BYTE* pbyData, WORD wLength) {
  LOG_INFO(L"ReadLCDSpecifyStringDataAllNew Entered.");
  bool bResult = ReadNew(AV_DT_LCD_STRING_DATA, pbyData, wLength);
  // Only the bytes that arrived are interpreted; a length in the head never reaches past them.
  const DWORD dwReceived = std::min<DWORD>(m_dwTransferred, wLength);
  if (dwReceived >= kLcdHeadBytes) {
    SwapField(pbyData, 0, 2);
    SwapField(pbyData, 3, 4);
    DWORD dwTotal = 0;
    // Must follow the swap, which puts the length in host order. The copy avoids a misaligned read
    // at offset 3.
    std::memcpy(&dwTotal, pbyData + 3, 4);
    const DWORD dwEnd = std::min(dwTotal, dwReceived);
    // Counts whole entries only. With a total of 527 and all of it received, (527 - 7) / 260 gives
    // 2 entries, at 7 and 267; if just 400 bytes arrived, only the first is swapped. The
    // comparison keeps a total below 7 from wrapping the subtraction.
    const DWORD dwEntries = dwEnd >= kLcdHeadBytes + kLcdEntryBytes ? (dwEnd - kLcdHeadBytes) / kLcdEntryBytes : 0;
    for (DWORD i = 0; i < dwEntries; ++i) SwapField(pbyData, kLcdHeadBytes + i * kLcdEntryBytes, 2);
  }
  LOG_INFO(L"ReadLCDSpecifyStringDataAllNew Exit. [%s]", BoolText(bResult));
  return bResult;
}

bool CAvisionInterface::ReadDuplexTransferMode(AvisionDuplexTransferMode* pMode) {
  LOG_INFO(L"ReadDuplexTransferMode Entered.");
  AvisionDuplexTransferMode received{};
  bool bResult = ReadNew(AV_DT_DUPLEX_TRANSFER_MODE, reinterpret_cast<BYTE*>(&received), sizeof received);
  std::memset(pMode, 0, sizeof *pMode);
  std::memcpy(pMode, &received, std::min<DWORD>(m_dwTransferred, sizeof received));
  // The record's one field wider than a byte that needs turning starts at offset 5; swapping after
  // the bounded copy works on zeros when those bytes did not arrive.
  SwapField(reinterpret_cast<BYTE*>(pMode), 5, 2);
  LOG_INFO(L"ReadDuplexTransferMode Exit. [%s]", BoolText(bResult));
  return bResult;
}
