// The information document and the Buttons document built from device data.
#include <gtest/gtest.h>

#include <cstring>

#include "lld/driver/ButtonStates.h"
#include "lld/driver/InfoDocument.h"

namespace {

// Checks the two documents the driver builds from device data, without a device. Fixed counters,
// dates and names go through the information document's builder and are compared as complete text
// or by single elements. Raw event records go through ApplyButtonEvent into a ButtonStates object,
// which TakeButtonsXml then turns into text and empties.
AvisionNVMData SampleNVM() {
  AvisionNVMData nvm{};
  nvm.PadScanCount = 1520;
  nvm.ADFSingleModeScanCount = 1210;
  nvm.ADFDuplexModeScanCount = 310;
  nvm.FlatbedScanCount = 0;
  nvm.BornYear = 2016;
  nvm.BornMonth = 3;
  nvm.BornDay = 7;
  nvm.FirstScanYear = 2016;
  nvm.FirstScanMonth = 11;
  nvm.FirstScanDay = 21;
  nvm.PowerSavingTime = 15;
  nvm.PowerOffTime = 240;
  nvm.RollerCount = 0xFFFFFFFFu;  // printed as a signed number
  nvm.MultifeedCount = 3;
  nvm.JamCount = 2;
  return nvm;
}

// The flag sets only the capability. The off time of 240 from SampleNVM is there either way, so a
// test can tell whether the capability or the value decides on the element.
ScannerInfoFields SampleFields(bool offTimer) {
  ScannerInfoFields f;
  f.strProductName = L"Kestrelon Lumerin N45";
  f.strVendorName = L"Kestrelon Incorporated";
  f.ulProductID = 0x45;
  f.ulVendorID = 0x1A2B;
  f.strModelCode = L"LMN45";
  f.strSerialNumber = L"SN1";
  f.strFirmwareVersion = L"1.05";
  f.strDriverVersion = L"1, 0, 0, 1";
  f.strTwainDsVersion = L"X, X, X, X";
  f.bHasPowerOffTimer = offTimer;
  f.strDefaultFirmwareVersion = L"1.05";
  return f;
}

// Covers both steps: the builder writes the element PadScanCount, and RenamePadScanCount turns it
// into SeparationRollerScanCount. The text also fixes the formats: product 0x45 becomes four hex
// digits, 0045, month 3 and day 7 become 03 and 07, and the roller count 0xFFFFFFFF becomes -1.
TEST(InfoDocumentTest, ByteForByte) {
  const std::wstring expected =
      L"<ZELScanner>\r\n"
      L"\t<ProductName><![CDATA[Kestrelon Lumerin N45]]></ProductName>\r\n"
      L"\t<VendorName><![CDATA[Kestrelon Incorporated]]></VendorName>\r\n"
      L"\t<ModelID><![CDATA[0045]]></ModelID>\r\n"
      L"\t<VendorID><![CDATA[1A2B]]></VendorID>\r\n"
      L"\t<ScannerModel><![CDATA[LMN45]]></ScannerModel>\r\n"
      L"\t<SerialNumber><![CDATA[SN1]]></SerialNumber>\r\n"
      L"\t<FirmwareVersion><![CDATA[1.05]]></FirmwareVersion>\r\n"
      L"\t<DriverVersion><![CDATA[1, 0, 0, 1]]></DriverVersion>\r\n"
      L"\t<TWAINDSVersion><![CDATA[X, X, X, X]]></TWAINDSVersion>\r\n"
      L"\t<DateOfManufacture><![CDATA[2016 03 07]]></DateOfManufacture>\r\n"
      L"\t<DateOfFirstScan><![CDATA[2016 11 21]]></DateOfFirstScan>\r\n"
      L"\t<PowerSaveTimeout>15</PowerSaveTimeout>\r\n"
      L"\t<PowerOffTimeout>240</PowerOffTimeout>\r\n"
      L"\t<SeparationRollerScanCount>1520</SeparationRollerScanCount>\r\n"
      L"\t<RollerScanCount>-1</RollerScanCount>\r\n"
      L"\t<ADFSimplexCount>1210</ADFSimplexCount>\r\n"
      L"\t<ADFDuplexCount>310</ADFDuplexCount>\r\n"
      L"\t<ADFMultifeedCount>3</ADFMultifeedCount>\r\n"
      L"\t<ADFJamCount>2</ADFJamCount>\r\n"
      L"\t<FlatbedScanCount>0</FlatbedScanCount>\r\n"
      L"\t<CanUpdateFirmware>0</CanUpdateFirmware>\r\n"
      L"\t<DefaultFirmwareVersion>1.05</DefaultFirmwareVersion>\r\n"
      L"</ZELScanner>\r\n";
  EXPECT_EQ(RenamePadScanCount(BuildScannerInfoXml(SampleFields(true), SampleNVM())), expected);
}

TEST(InfoDocumentTest, NoOffTimerElementWithoutTheCapability) {
  const std::wstring xml = BuildScannerInfoXml(SampleFields(false), SampleNVM());
  EXPECT_EQ(xml.find(L"PowerOffTimeout"), std::wstring::npos);
  // The element is left out and not written as 0, so the next one follows directly. It still has
  // its first name because no rename runs here.
  EXPECT_NE(xml.find(L"<PowerSaveTimeout>15</PowerSaveTimeout>\r\n\t<PadScanCount>"), std::wstring::npos);
}

TEST(InfoDocumentTest, PowerOffCapabilityNeedsBothBits) {
  const struct {
    BYTE b149;
    bool has;
  } cases[] = {{0x05, true}, {0xFF, true}, {0x01, false}, {0x04, false}, {0x00, false}};
  // The bits are 0x01 and 0x04. 0x05 has both, 0xFF shows that further bits do no harm, and either
  // bit alone is not enough.
  for (const auto& c : cases) {
    AvisionInq inq{};
    inq.AbilityByte149 = c.b149;
    EXPECT_EQ(InquiryHasPowerOffTimer(inq), c.has) << int(c.b149);
  }
}

struct EventCase {
  const char* name;
  std::vector<BYTE> record;
  // The number of bytes delivered, passed separately from the record: the last case has data but a
  // count of 0, and nothing may change.
  size_t bytes;
  std::array<BYTE, 16> before;
  std::array<BYTE, 16> after;
  BYTE function;
};

TEST(ButtonStatesTest, EventRecords) {
  std::array<BYTE, 16> none{}, pending{};
  // A press left from an earlier event. It must vanish with the next record, whether that one
  // reports presses or not.
  pending[5] = BUTTON_STATE_SHORT;
  std::array<BYTE, 16> long23{}, short2{};
  long23[2] = long23[3] = BUTTON_STATE_LONG;
  short2[2] = BUTTON_STATE_SHORT;
  // In the first byte 0x80 marks a press, 0x40 a long one, and the low four bits count the indexes
  // that follow from byte 1. 0xC2 is thus a long press of two buttons, 2 and 3. Byte 6 is the
  // function, but with a count of 6, as in 0x86, it is also read as the last index, so 7 appears
  // in both roles. 0x8F reads bytes 1 to 15, whose last one is 7. Index 16 lies outside the 16
  // states and is skipped, while the 2 after it still counts.
  const EventCase cases[] = {
      {"LongPresses", {0xC2, 2, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16, pending, long23, 4},
      {"NoPressBitClearsAndTakesFunction", {0x02, 2, 3, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16, pending, none, 9},
      {"IndexOfSixteenIgnored", {0x82, 16, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16, none, short2, 1},
      {"ByteSixIsBothIndexAndFunction", {0x86, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16, none,
       [] { std::array<BYTE, 16> a{}; a[0] = a[7] = BUTTON_STATE_SHORT; return a; }(), 7},
      {"CountBeyondTheRecordStops", {0x8F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 16, none,
       [] { std::array<BYTE, 16> a{}; a[0] = a[7] = BUTTON_STATE_SHORT; return a; }(), 0},
      {"EmptyDeliveryChangesNothing", {0x82, 1, 2}, 0, pending, pending, 0},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    ButtonStates states;
    states.state = c.before;
    ApplyButtonEvent(states, c.record.data(), c.bytes);
    EXPECT_EQ(states.state, c.after);
    EXPECT_EQ(states.function, c.function);
  }
}

TEST(ButtonStatesTest, ButtonsDocumentReportsAndClears) {
  ButtonStates states;
  // The bytes not listed are zero. The count of 2 keeps them from being read as button 0.
  const BYTE record[16] = {0xC2, 2, 3, 0, 0, 0, 4};
  ApplyButtonEvent(states, record, sizeof record);
  EXPECT_EQ(TakeButtonsXml(states),
            L"<Buttons>\r\n"
            L"<Button ID=\"2\">\r\n<Event Function=\"4\">Long</Event>\r\n"
            L"<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button2\"]]]></XPath>\r\n</Button>\r\n"
            L"<Button ID=\"3\">\r\n<Event Function=\"4\">Long</Event>\r\n"
            L"<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button3\"]]]></XPath>\r\n</Button>\r\n"
            L"</Buttons>");
  // Taking the document clears the states, so each press is reported once and a second call finds
  // none.
  EXPECT_EQ(TakeButtonsXml(states), L"<Buttons>\r\n</Buttons>");
}

}  // namespace
