/*
 * Builds the scanner-information XML as text, one line per element, from the caller's fields and
 * device record. BuildScannerInfoXml appends in a fixed order, mostly through AddCData for texts
 * and AddNumber for integers, with Date and Hex4 formatting some values first. RenamePadScanCount
 * works on finished text and InquiryHasPowerOffTimer on an inquiry record; neither changes its
 * input.
 */
#include "lld/driver/InfoDocument.h"

#include "common/utils/WinUtils.h"

namespace {

void AddCData(std::wstring& xml, const wchar_t* name, const std::wstring& text) {
  xml += L"\t<";
  xml += name;
  xml += L"><![CDATA[" + text + L"]]></";
  xml += name;
  xml += L">\r\n";
}

void AddNumber(std::wstring& xml, const wchar_t* name, int value) {
  std::wstring number;
  FormatToWString(number, L"%d", value);
  xml += L"\t<";
  xml += name;
  xml += L">" + number + L"</";
  xml += name;
  xml += L">\r\n";
}

// Zero-padded with spaces between: 2009, 3, 7 gives "2009 03 07", and a date of zeros gives "0000
// 00 00".
std::wstring Date(WORD year, WORD month, WORD day) {
  std::wstring text;
  FormatToWString(text, L"%4.4d %2.2d %2.2d", static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
  return text;
}

// Pads to at least four upper-case digits, so 0x83 gives 0083; a larger value is not cut.
std::wstring Hex4(DWORD value) {
  std::wstring text;
  FormatToWString(text, L"%.4X", value);
  return text;
}

}  // namespace

std::wstring BuildScannerInfoXml(const ScannerInfoFields& f, const AvisionNVMData& nvm) {
  std::wstring xml = L"<ZELScanner>\r\n";
  AddCData(xml, L"ProductName", f.strProductName);
  AddCData(xml, L"VendorName", f.strVendorName);
  AddCData(xml, L"ModelID", Hex4(f.ulProductID));
  AddCData(xml, L"VendorID", Hex4(f.ulVendorID));
  AddCData(xml, L"ScannerModel", f.strModelCode);
  AddCData(xml, L"SerialNumber", f.strSerialNumber);
  AddCData(xml, L"FirmwareVersion", f.strFirmwareVersion);
  AddCData(xml, L"DriverVersion", f.strDriverVersion);
  AddCData(xml, L"TWAINDSVersion", f.strTwainDsVersion);
  AddCData(xml, L"DateOfManufacture", Date(nvm.BornYear, nvm.BornMonth, nvm.BornDay));
  AddCData(xml, L"DateOfFirstScan", Date(nvm.FirstScanYear, nvm.FirstScanMonth, nvm.FirstScanDay));
  AddNumber(xml, L"PowerSaveTimeout", nvm.PowerSavingTime);
  // The element is left out, not written as 0, when the device has no such timer.
  if (f.bHasPowerOffTimer) AddNumber(xml, L"PowerOffTimeout", nvm.PowerOffTime);
  AddNumber(xml, L"PadScanCount", static_cast<int>(nvm.PadScanCount));
  AddNumber(xml, L"RollerScanCount", static_cast<int>(nvm.RollerCount));
  AddNumber(xml, L"ADFSimplexCount", static_cast<int>(nvm.ADFSingleModeScanCount));
  AddNumber(xml, L"ADFDuplexCount", static_cast<int>(nvm.ADFDuplexModeScanCount));
  AddNumber(xml, L"ADFMultifeedCount", static_cast<int>(nvm.MultifeedCount));
  AddNumber(xml, L"ADFJamCount", static_cast<int>(nvm.JamCount));
  AddNumber(xml, L"FlatbedScanCount", static_cast<int>(nvm.FlatbedScanCount));
  AddNumber(xml, L"CanUpdateFirmware", f.bCanUpdateFirmware ? 1 : 0);
  xml += L"\t<DefaultFirmwareVersion>" + f.strDefaultFirmwareVersion + L"</DefaultFirmwareVersion>\r\n";
  xml += L"</ZELScanner>\r\n";
  return xml;
}

std::wstring RenamePadScanCount(const std::wstring& xml) {
  static const std::wstring from = L"PadScanCount";
  static const std::wstring to = L"SeparationRollerScanCount";
  std::wstring out;
  size_t pos = 0;
  for (;;) {
    const size_t hit = xml.find(from, pos);
    if (hit == std::wstring::npos) break;
    out.append(xml, pos, hit - pos);
    out += to;
    // The search goes on behind the match in the source, so inserted text is not searched again.
    // Opening and closing tags are both hits, which keeps the element well formed.
    pos = hit + from.size();
  }
  out.append(xml, pos, std::wstring::npos);
  return out;
}

// Both bits are required: 0x07 passes, 0x04 alone does not.
bool InquiryHasPowerOffTimer(const AvisionInq& inq) { return (inq.AbilityByte149 & 0x05) == 0x05; }
