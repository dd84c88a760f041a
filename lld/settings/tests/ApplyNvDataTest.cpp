// The device's data in the HardwareSettings block.
#include <cstring>

#include "lld/settings/tests/SettingsFixture.h"

namespace lmn45::settings_test {
namespace {

// Checks how device data reaches the HardwareSettings block of the settings documents. The tests
// first set the power-time globals and the fixture's m_inq and m_nvm records, then run Init, which
// builds the documents from them, and last read the result back as text. Hardware() puts the
// block's path in front, so a case names only the tail: an element, an attribute such as
// Value/@Step, or a positional step such as *[last()].
std::wstring Hardware(const std::wstring& xml, const std::wstring& element) {
  return TextAt(xml, L"/Scanner/HardwareSettings/" + element);
}

TEST_F(SettingsTest, DeviceDataIsWrittenFieldByField) {
  g_wSleepTimeMin = 5;
  g_wSleepTimeMax = 120;
  g_wSleepTimeDefault = 20;
  g_wOffTimeMin = 30;
  g_wOffTimeMax = 480;
  g_wOffTimeDefault = 240;
  m_nvm.PowerSavingTime = 300;  // outside the range: shown as the device has it
  ASSERT_TRUE(InitSettings());
  // Init has run by now, so the expected 5, 120 and 20 have to come from what the documents took
  // over then. Had they followed the globals afterwards, the table would read 0, 240 and 15.
  g_wSleepTimeMin = 0;
  g_wSleepTimeMax = 240;
  g_wSleepTimeDefault = 15;
  g_wOffTimeMin = 0;
  g_wOffTimeMax = 4320;
  g_wOffTimeDefault = 0;
  struct Case {
    const wchar_t* element;
    const wchar_t* text;
  };
  const Case kCases[] = {
      {L"SleepTimeout/Range/Value", L"300"},
      {L"SleepTimeout/Range/Value/@Minimum", L"5"},
      {L"SleepTimeout/Range/Value/@Maximum", L"120"},
      {L"SleepTimeout/Range/Value/@Default", L"20"},
      {L"SleepTimeout/Range/Value/@Step", L"1"},
      {L"OffTimeout/Range/Value", L"240"},
      {L"OffTimeout/Range/Value/@Minimum", L"30"},
      {L"OffTimeout/Range/Value/@Maximum", L"480"},
      {L"OffTimeout/Range/Value/@Default", L"240"},
      {L"SeparationRollerScanCount", L"1234"},
      {L"RollerScanCount", L"4321"},
      {L"ADFSimplexCount", L"500"},
      {L"ADFDuplexCount", L"250"},
      {L"ADFMultifeedCount", L"3"},
      {L"ADFJamCount", L"2"},
      {L"ProductName", L"Kestrelon Lumerin N45"},
      {L"VendorName", L"Kestrelon Incorporated"},
      {L"ModelID", L"2629"},
      {L"VendorID", L"11036"},
      {L"ScannerModel", L"LMN45"},
      {L"SerialNumber", L"KN45A0012345678901234567"},
      {L"FirmwareVersion", L"1.02"},
      {L"DriverVersion", L"3.4.0.12"},
      {L"TWAINDSVersion", L"2.1.0.7"},
      {L"DateOfManufacture", L"2014 03 05"},
      {L"DatOfFirstScan", L"0000 00 00"},
      {L"DateOfFirstScan", L"2015 11 30"},
      {L"CanUpdateFirmware", L"0"},
      {L"DefaultFirmwareVersion", L"1.02"},
      // Counters the model's document does not carry are not created.
      {L"PadScanCount", L"<none>"},
      {L"ADFCount", L"<none>"},
      {L"FlatbedScanCount", L"<none>"},
      // Created elements are appended in this order.
      {L"*[last()-2]", L"Kestrelon Lumerin N45"},
      {L"*[last()-1]", L"11036"},
      {L"*[last()]", L"2015 11 30"},
  };
  for (const std::wstring& xml : {Supported(), Current()}) {
    for (const Case& c : kCases) EXPECT_EQ(Hardware(xml, c.element), c.text) << Narrow(c.element);
  }
  EXPECT_EQ(m_settings.GetDefaultFirmwareVersion(), L"1.02");
  EXPECT_GE(m_owner.m_nApplied, 1);
}

TEST_F(SettingsTest, RecordTextsStopAtTheFirstZeroByte) {
  struct Case {
    const char* revision;
    const char* serial;
    const wchar_t* firmware;
    const wchar_t* serialText;
  };
  // The literals are split because an escape takes in the digits after it: "\02" would be one
  // octal character and "\xE91" one hex escape. High bytes are expected one to one as code points,
  // 0xE9 becoming U+00E9.
  const Case kCases[] = {
      {"1.02", "AB12\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", L"1.02", L"AB12"},
      {"1.\0" "2", "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", L"1.", L""},
      {"\xE9" "1\0\0", "\xC4\xD6\xDC\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", L"\u00E91", L"\u00C4\u00D6\u00DC"},
  };
  for (const Case& c : kCases) {
    // Both fields are filled to their full width, 4 and 24 bytes, so a text may lack a terminator:
    // "1.02" uses up all four bytes.
    std::memcpy(m_inq.ProductReversion, c.revision, 4);
    std::memcpy(m_nvm.SN, c.serial, 24);
    // The byte after the serial number is the power-saving time; it never becomes text.
    m_nvm.PowerSavingTime = 0x4141;
    // The same settings object is initialised again for each case, so no text of the previous
    // record may survive.
    ASSERT_TRUE(m_settings.Init(m_inq, m_nvm, L"1", L"2", &m_owner));
    const std::wstring supported = Supported();
    EXPECT_EQ(Hardware(supported, L"FirmwareVersion"), c.firmware);
    EXPECT_EQ(Hardware(supported, L"SerialNumber"), c.serialText);
  }
}

TEST_F(SettingsTest, DocumentsWithoutHardwareSettingsStillLoad) {
  CDocument resource(ShippedResource());
  resource.Remove(L"/Scanner/HardwareSettings");
  m_owner.m_strReplacement = resource.Xml();
  ASSERT_TRUE(InitSettings());
  EXPECT_EQ(CountAt(Supported(), L"//HardwareSettings"), 0);
  EXPECT_EQ(m_settings.GetDefaultFirmwareVersion(), L"");
  EXPECT_EQ(m_owner.m_nApplied, 1);  // once per reload of the document
}

TEST_F(SettingsTest, NoDeviceDataNoDocuments) {
  // A zero BornDay alone is enough for Init to fail, and neither a document nor device data is
  // available afterwards.
  m_nvm.BornDay = 0;
  EXPECT_FALSE(m_settings.Init(m_inq, m_nvm, L"1", L"2", &m_owner));
  EXPECT_EQ(m_settings.GetSupported(), nullptr);
  EXPECT_FALSE(m_settings.HasDeviceData());
}

}  // namespace
}  // namespace lmn45::settings_test
