// The records and enumerations as the application lays them out, and the address rule of the
// record's 32-bit address fields.
#include <gtest/gtest.h>

#include <cstring>

#include "interfaces/CW4Records.h"
#include "interfaces/Twain.h"

namespace {

// Pins down the binary layout and numeric values shared with the scanning application and the
// TWAIN source. Bytes are written at fixed offsets and read back through the named fields, so a
// moved, resized or reordered member fails. The remaining tests fix enumeration values, the
// failure bits, the smallest number taken as an address, and the packed TWAIN structures.
struct FieldCase {
  size_t offset;
  LONG _CWSCANINFO::*field;
};

TEST(RecordsTest, ScanInfoFieldsSitAtTheApplicationsOffsets) {
  const FieldCase cases[] = {
      {0, &_CWSCANINFO::Flatbed},        {8, &_CWSCANINFO::ADF},           {44, &_CWSCANINFO::ADFBedHeight},
      {60, &_CWSCANINFO::WidthPixels},   {92, &_CWSCANINFO::Xresolution}, {160, &_CWSCANINFO::Duplex},
      {172, &_CWSCANINFO::Mirror},       {180, &_CWSCANINFO::ScanDirection}, {196, &_CWSCANINFO::RawDataFormat},
      {216, &_CWSCANINFO::Value},        {220, &_CWSCANINFO::LinesScanned}, {228, &_CWSCANINFO::ActiveSide},
  };
  for (const FieldCase& c : cases) {
    unsigned char bytes[sizeof(_CWSCANINFO)] = {};
    // The value includes the offset, so it differs for each field: offset 44 gives 0x11223370.
    // Reading a neighbouring field cannot pass by chance.
    const LONG value = static_cast<LONG>(0x11223344 + c.offset);
    std::memcpy(bytes + c.offset, &value, sizeof(value));
    _CWSCANINFO info;
    std::memcpy(&info, bytes, sizeof(info));
    EXPECT_EQ(info.*c.field, value) << "offset " << c.offset;
  }
  unsigned char bytes[sizeof(_CWSCANINFO)] = {};
  const LONG window[4] = {1, 2, 3, 4};
  // The nested window fills bytes 112 to 127 as four LONGs in the order x, y, x extent, y extent.
  std::memcpy(bytes + 112, window, sizeof(window));
  const LONG hardware = CWSCANHRDW_ADF, grey = 77;
  std::memcpy(bytes + 156, &hardware, 4);
  std::memcpy(bytes + 152, &grey, 4);
  _CWSCANINFO info;
  std::memcpy(&info, bytes, sizeof(info));
  EXPECT_EQ(info.Window.xPos, 1);
  EXPECT_EQ(info.Window.yExtent, 4);
  EXPECT_EQ(info.ToneMapParams.GreyGamma, 77);
  EXPECT_EQ(info.ScanHardware, CWSCANHRDW_ADF);
}

TEST(RecordsTest, EnumerationValues) {
  // Some names share a number, such as DRIVERBUSY and DFDRECONFIG, so a switch cannot have a case
  // for both.
  const struct {
    DWORD actual;
    DWORD expected;
  } cases[] = {
      {CWSCAN_INITIALIZE, 0x2301000},          {CWSCAN_CONFIG, 0x2301009},
      {CWSCAN_CUSTOMIZE_EVENT, 0x2301012},     {CWSCAN_GET_NETWORKNAME, 0x2301044},
      {CWSCAN_GET_SCANNER_TYPE, 0x230105D},    {CWHARDWARE_STATUS_DRIVERBUSY, CWHARDWARE_STATUS_DFDRECONFIG},
      {CWHARDWARE_STATUS_EXTINFO, CWHARDWARE_STATUS_BUTTON04}, {CWHARDWARE_STATUS_EVENT0A, 0x40000},
      {CWHARDWARE_STATUS_CAL_INPROGRESS, 0xFE00000}, {CWHARDWARE_STATUS_LINK_ERROR, 0xC0000021},
      {CWSCANMODE_SUPPORT_ZEL_FLB_PRGSVIEW, 0x80000000}, {CWSCANHRDW_TRANSPARANCY, 8},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(RecordsTest, FailureIsEitherTopBit) {
  EXPECT_FALSE(IsCWFailure(CWHARDWARE_STATUS_OK));
  EXPECT_FALSE(IsCWFailure(CWHARDWARE_STATUS_ADF_PAGE));
  EXPECT_FALSE(IsCWFailure(CWHARDWARE_STATUS_CONFIGREQUEST));
  // Bit 30 alone is already a failure, so testing for a negative value would miss it.
  EXPECT_TRUE(IsCWFailure(0x40000000));
  EXPECT_TRUE(IsCWFailure(CWHARDWARE_STATUS_FAIL));
  EXPECT_TRUE(IsCWFailure(CWHARDWARE_STATUS_SYSTEMSTOP));
}

TEST(RecordsTest, AnAddressIsAtOrAbove64KiB) {
  EXPECT_EQ(CWAddressOf(0), nullptr);
  EXPECT_EQ(CWAddressOf(200), nullptr);
  EXPECT_EQ(CWAddressOf(0xFFFF), nullptr);
  // The pointer is compared but never dereferenced; 0x10000 is simply the first number not treated
  // as a plain value.
  EXPECT_EQ(CWAddressOf(0x10000), reinterpret_cast<void*>(0x10000));
  char buffer[4];
  EXPECT_EQ(CWAddressOf<char>(static_cast<LONG>(reinterpret_cast<ULONG_PTR>(buffer))), buffer);
}

// The offsets depend on two-byte packing. In TW_ENUMERATION a two-byte type and three four-byte
// counts put ItemList at 2 + 12 = 14; natural alignment would pad it to 16.
TEST(RecordsTest, TwainRecordsOfThe32BitProcess) {
  EXPECT_EQ(sizeof(void*), 4u);
  EXPECT_EQ(offsetof(TW_IDENTITY, SupportedGroups), 50u);
  EXPECT_EQ(offsetof(TW_IDENTITY, ProductName), 122u);
  EXPECT_EQ(offsetof(TW_CAPABILITY, hContainer), 4u);
  EXPECT_EQ(offsetof(TW_ENUMERATION, ItemList), 14u);
  EXPECT_EQ(offsetof(TW_RANGE, CurrentValue), 18u);
  EXPECT_EQ(offsetof(TW_IMAGEMEMXFER, Memory), 26u);
}

}  // namespace
