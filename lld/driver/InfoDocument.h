// The scanner-information document (root ZELScanner).
#pragma once

#include <string>

#include "lld/transport/protocol/AvisionRecords.h"
#include "platform/base/WinTypes.h"

struct ScannerInfoFields {
  std::wstring strProductName;
  std::wstring strVendorName;
  DWORD ulProductID = 0;
  DWORD ulVendorID = 0;
  std::wstring strModelCode;
  std::wstring strSerialNumber;
  std::wstring strFirmwareVersion;
  std::wstring strDriverVersion;
  std::wstring strTwainDsVersion;
  bool bHasPowerOffTimer = false;
  bool bCanUpdateFirmware = false;
  std::wstring strDefaultFirmwareVersion;
};

// The document as the engine class builds it (the pad counter named PadScanCount).
std::wstring BuildScannerInfoXml(const ScannerInfoFields& fields, const AvisionNVMData& nvm);
// Every "PadScanCount" replaced by "SeparationRollerScanCount".
std::wstring RenamePadScanCount(const std::wstring& xml);

// Byte 149 of the inquiry record has both bits 0x01 and 0x04.
bool InquiryHasPowerOffTimer(const AvisionInq& inq);
