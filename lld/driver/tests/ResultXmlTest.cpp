// The module's own documents: result texts, device list, namespace list and object names.
#include <gtest/gtest.h>

#include "lld/driver/NamedObjectNames.h"
#include "lld/driver/ResultXml.h"

namespace {

// Compares the text that the XML and name builders return with complete literals, so a change in
// wording, spacing or escaping shows up as a failure. The tests call the builders directly, with
// no device or session, and share no state, so they can run in any order. The tables pair an input
// with its full expected output, and a scoped trace names the failing row.
TEST(ResultXmlTest, CodesAndTexts) {
  struct Case {
    DWORD code;
    bool device;
    const wchar_t* xml;
  };
  // The device flag changes the text for the same code: 0 reads OK with it and Unknown Error Code
  // without it. The number is written in decimal, so 0x8005 must appear as 32773.
  const Case cases[] = {
      {0, true, L"<Result><ErrorCode>0</ErrorCode><Description>OK</Description></Result>"},
      {0, false, L"<Result><ErrorCode>0</ErrorCode><Description>Unknown Error Code</Description></Result>"},
      {0x8005, false,
       L"<Result><ErrorCode>32773</ErrorCode><Description>An LLD function has received an invalid "
       L"parameter.</Description></Result>"},
      {0x8008, true,
       L"<Result><ErrorCode>32776</ErrorCode><Description>The scanner is in use by another "
       L"application.</Description></Result>"},
      {0x8007, false, L"<Result><ErrorCode>32775</ErrorCode><Description>Wrong command sequence</Description></Result>"},
      {2, false, L"<Result><ErrorCode>2</ErrorCode><Description>An item is jammed in the scanner.</Description></Result>"},
      {12345, false, L"<Result><ErrorCode>12345</ErrorCode><Description>Unknown Error Code</Description></Result>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(BuildErrorXml(c.code, c.device), c.xml);
  }
}

TEST(ResultXmlTest, DeviceCodeOutsideTheTableTakesTheDeviceText) {
  // Cover open has a device text but no module text.
  EXPECT_NE(ResultDescription(4, true), L"Unknown Error Code");
  EXPECT_EQ(ResultDescription(4, false), L"Unknown Error Code");
}

TEST(ResultXmlTest, DeviceList) {
  EXPECT_EQ(BuildDeviceListXml({}), L"<DeviceList ScannerModel=\"LMN45\">\r\n</DeviceList>");
  // IDs count from 0 in the order of the input. The CDATA section lets a path keep characters such
  // as the & in a USB device path, which plain XML text would have to escape.
  EXPECT_EQ(BuildDeviceListXml({L"\\\\?\\a", L"\\\\?\\b"}),
            L"<DeviceList ScannerModel=\"LMN45\">\r\n\t<DeviceID ID=\"0\"><![CDATA[\\\\?\\a]]></DeviceID>\r\n"
            L"\t<DeviceID ID=\"1\"><![CDATA[\\\\?\\b]]></DeviceID>\r\n</DeviceList>");
}

TEST(ResultXmlTest, NamespaceListSpacing) {
  const std::wstring b = kSchemaNamespaceBase;
  // Here the spaces are part of the expected text: nine before each Namespace element, seven
  // before the closing tag, and no line breaks.
  EXPECT_EQ(BuildNamespaceListXml(), L"<NamespaceList>         <Namespace>" + b +
                                         L"/xmlschemas/1.0/Scanner</Namespace>         <Namespace>" + b +
                                         L"/xmlschemas/1.0/ZELTypes</Namespace>         <Namespace>" + b +
                                         L"/xmlschemas/1.0/Transform</Namespace>         <Namespace>" + b +
                                         L"/xmlschemas/1.0/Document</Namespace>       </NamespaceList>");
}

TEST(NamedObjectNamesTest, FromDevicePaths) {
  struct Case {
    const wchar_t* path;
    const wchar_t* powerOn;
    const wchar_t* instance;
    const wchar_t* buttonEvent;
  };
  // The power-on name upper-cases the vendor and product part and keeps the # before the serial.
  // The button event name keeps the case but drops separators, braces and spaces, so "no markers"
  // becomes "nomarkers".
  const Case cases[] = {
      {L"\\\\?\\usb#vid_1a2b&pid_0045#SER01#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
       L"Global\\ZEL_VID_1A2B_PID_0045#SER01_ON", L"SER01",
       L"Global\\usbvid1a2bpid0045SER016bdd1fc6810f11d0bec708002be2092f_ButtonThreadEvent"},
      {L"\\\\?\\usb#vid_1a2b&pid_0045#SER01", L"", L"", L"Global\\usbvid1a2bpid0045SER01_ButtonThreadEvent"},
      {L"no markers", L"", L"", L"Global\\nomarkers_ButtonThreadEvent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.path)));
    EXPECT_EQ(PowerOnEventName(c.path), c.powerOn);
    EXPECT_EQ(DevicePathInstancePart(c.path), c.instance);
    EXPECT_EQ(ButtonThreadEventName(c.path), c.buttonEvent);
  }
  EXPECT_EQ(WithoutFirstHash(L"Scanner #2 #3"), L"Scanner 2 #3");
}

}  // namespace
