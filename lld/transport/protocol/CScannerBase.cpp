/*
 * Keeps the link to the bound device and wraps command execution in logging. SetDeviceObject
 * stores the device under its USB or SCSI type. DoSCSICommand then dumps the command, passes it to
 * the virtual ExecuteCommand, which a derived class supplies, and dumps the answer if that
 * succeeded. The dump methods share one switch, DataDumpWanted, and do nothing while it is off.
 */
#include "lld/transport/protocol/CScannerBase.h"

#include <string>

#include "common/utils/WinUtils.h"
#include "lld/transport/protocol/AvisionCommands.h"
#include "lld/transport/protocol/ByteList.h"
#include "lld/transport/usb/Device.h"

using lmn45::protocol::FormatByteList;

CScannerBase::CScannerBase() : CLogClient(LOGNAME_SCANNER_BASE) {}

CScannerBase::~CScannerBase() = default;

bool CScannerBase::SetDeviceObject(CDevice* pDevice, DWORD dwKind) {
  // Both pointers are cleared first, so a failed call leaves no earlier device bound and at most
  // one pointer is ever set here.
  m_pUSBDevice = nullptr;
  m_pSCSIDevice = nullptr;
  if (dwKind == SCANNER_DEVICE_USB) {
    // The cast yields null if the object is not of the class that dwKind promises, or if pDevice
    // is null; the method then returns false without the error message, which is logged for an
    // unknown kind only.
    m_pUSBDevice = dynamic_cast<CUSBDevice*>(pDevice);
  } else if (dwKind == SCANNER_DEVICE_SCSI) {
    m_pSCSIDevice = dynamic_cast<CSCSIDevice*>(pDevice);
  } else {
    LOG_ERROR(L"Attempt to set an incompatible device object failed.");
  }
  return m_pUSBDevice != nullptr || m_pSCSIDevice != nullptr;
}

// The base version refuses every command; a protocol class has to override it.
bool CScannerBase::ExecuteCommand(const BYTE*, DWORD, BYTE*, DWORD, DWORD) { return false; }

bool CScannerBase::DoSCSICommand(const BYTE* pbyCommand, DWORD dwCommandLength, BYTE* pbyData,
                                 DWORD dwDataLength, DWORD dwDirection) {
  LOG_INFO(L"DoSCSICommand Entered.");
  DumpBeforeCommand(pbyCommand, dwCommandLength, pbyData, dwDataLength, dwDirection);
  bool bResult = false;
  if (m_pSCSIDevice == nullptr) {
    bResult = ExecuteCommand(pbyCommand, dwCommandLength, pbyData, dwDataLength, dwDirection);
    // After a failure the buffer may hold no valid answer, so it is not dumped.
    if (bResult) DumpAfterCommand(pbyCommand, dwCommandLength, pbyData, dwDataLength, dwDirection);
  }
  LOG_INFO(L"DoSCSICommand Exit. [%s]", bResult ? L"TRUE" : L"FALSE");
  return bResult;
}

namespace {

// Any value other than read or write is reported as no data.
const wchar_t* DirectionText(DWORD dwDirection) {
  if (dwDirection == AV_DIR_READ) return L"(Read Data)\n";
  if (dwDirection == AV_DIR_WRITE) return L"(Write Data)\n";
  return L"(No Data)\n";
}

}  // namespace

void CScannerBase::DumpBeforeCommand(const BYTE* pbyCommand, DWORD dwCommandLength, const BYTE* pbyData,
                                     DWORD dwDataLength, DWORD dwDirection) {
  if (!DataDumpWanted()) return;
  std::wstring dump = L"Before Sending Command:\n";
  dump += DirectionText(dwDirection);
  std::wstring piece;
  dump += FormatAlloc(piece, L"Cmd [%d]: ", dwCommandLength);
  dump += FormatByteList(pbyCommand, dwCommandLength) + L"\n";
  // Only outgoing data is shown here; for a read, the buffer has no answer in it yet.
  if (dwDirection == AV_DIR_WRITE && pbyData != nullptr) {
    dump += FormatAlloc(piece, L"Data [%d]:", dwDataLength);
    dump += FormatByteList(pbyData, dwDataLength) + L"\n";
  }
  DataDump(dump);
}

void CScannerBase::DumpAfterCommand(const BYTE* pbyCommand, DWORD dwCommandLength, const BYTE* pbyData,
                                    DWORD dwDataLength, DWORD dwDirection) {
  if (dwDirection != AV_DIR_READ || pbyData == nullptr) return;
  if (!DataDumpWanted()) return;
  std::wstring dump = L"After Sending Command:\n(Read Data)\n";
  std::wstring piece;
  dump += FormatAlloc(piece, L"Cmd [%d]: ", dwCommandLength);
  dump += FormatByteList(pbyCommand, dwCommandLength) + L"\n";
  // Shows the full requested length, even if the device delivered less.
  dump += FormatAlloc(piece, L"Data [%d]: ", dwDataLength);
  dump += FormatByteList(pbyData, dwDataLength);
  DataDump(dump);
}

// Needs both the info level in the data flags and a log object. Callers ask this before building
// long dump strings.
bool CScannerBase::DataDumpWanted() { return (_getDataFlag() & LEC_INFO) != 0 && GetLogObject() != nullptr; }

void CScannerBase::DataDump(const std::wstring& text) {
  // The text is passed as an argument to "%s", so a percent sign inside it is not taken as a
  // format code.
  if (DataDumpWanted()) _LogDataFmtInfo(L"%s", text.c_str());
}
