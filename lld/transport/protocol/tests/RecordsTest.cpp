// The byte swaps of the records: wire bytes written at their offsets come out as host-order
// fields, and text and single bytes stay as they are.
#include <gtest/gtest.h>

#include <cstring>

#include "lld/transport/protocol/AvisionRecords.h"
#include "lld/transport/protocol/ByteOrder.h"

using namespace lmn45::protocol;

namespace {

// The wire bytes are copied raw under the record's fields and SwapNVMData then turns them in
// place. 77777 goes out as 00 01 2F D1, so a swap of only 16 bits would not give it back.
TEST(RecordsTest, NVMSwapTurnsEveryNumberAndNoText) {
  BYTE wire[128] = {};
  PutBE32(&wire[0], 0x01020304);
  PutBE32(&wire[8], 77777);
  PutBE16(&wire[30], 17);
  PutBE16(&wire[42], 0x1234);
  wire[44] = 0xC1;
  // All 24 bytes are text with no terminating zero, so the check below compares by length with
  // memcmp.
  std::memcpy(&wire[46], "SN-0123456789ABCDEFGHIJK", 24);
  PutBE16(&wire[70], 15);
  wire[72] = 1;
  PutBE32(&wire[73], 0xA1B2C3D4);
  PutBE32(&wire[77], 5);
  PutBE32(&wire[81], 6);
  PutBE16(&wire[122], 240);
  AvisionNVMData nvm;
  // The copy reads sizeof nvm bytes, so the record must not outgrow the 128-byte array.
  std::memcpy(&nvm, wire, sizeof nvm);
  SwapNVMData(nvm);
  // Unary plus passes a copy of the value: gtest takes references, and a packed number such as the
  // one at offset 73 is not aligned for one.
  EXPECT_EQ(+nvm.PadScanCount, 0x01020304u);
  EXPECT_EQ(+nvm.ADFDuplexModeScanCount, 77777u);
  EXPECT_EQ(+nvm.BornDay, 17);
  EXPECT_EQ(+nvm.HorizontalMagnification, 0x1234);
  EXPECT_EQ(+nvm.CCDType, 0xC1);
  EXPECT_EQ(std::memcmp(nvm.SN, "SN-0123456789ABCDEFGHIJK", 24), 0);
  EXPECT_EQ(+nvm.PowerSavingTime, 15);
  EXPECT_EQ(+nvm.AutoFeed, 1);
  EXPECT_EQ(+nvm.RollerCount, 0xA1B2C3D4u);
  EXPECT_EQ(+nvm.MultifeedCount, 5u);
  EXPECT_EQ(+nvm.JamCount, 6u);
  EXPECT_EQ(+nvm.PowerOffTime, 240);
}

TEST(RecordsTest, ClassicInquirySwapTurnsTheWordsOnly) {
  BYTE wire[167] = {};
  wire[0] = 6;
  PutBE16(&wire[40], 600);
  PutBE16(&wire[85], 2550);
  // 35400 is above 32767, so the check also needs an unsigned field.
  PutBE16(&wire[131], 35400);
  PutBE16(&wire[151], 0x0102);
  wire[52] = 0x10;
  AvisionInq inq;
  std::memcpy(&inq, wire, sizeof inq);
  SwapInquiryData(inq);
  EXPECT_EQ(+inq.ProductQualifier, 6);
  EXPECT_EQ(+inq.MaxGrayXRes, 600);
  EXPECT_EQ(+inq.ADFMaxWidth, 2550);
  EXPECT_EQ(+inq.ADFHardMaxLength, 35400);
  EXPECT_EQ(+inq.ExtWord151, 0x0102);
  EXPECT_EQ(+inq.AbilityEx3, 0x10);
}

TEST(RecordsTest, NewInquirySwapStaysInsideTheBytesReceived) {
  BYTE response[100];
  std::memset(response, 0xEE, sizeof response);
  response[56] = 0x01;
  response[57] = 0x02;
  response[58] = 0x03;  // a word that only half arrived
  // Length 59 covers indexes 0 to 58. Bytes 56 and 57 form a whole word and turn; 58 would pair
  // with 59, outside the length, and a swap there would bring 0xEE into 58.
  SwapInquiryDataNew(response, 59);
  EXPECT_EQ(response[56], 0x02);
  EXPECT_EQ(response[57], 0x01);
  EXPECT_EQ(response[58], 0x03);
  EXPECT_EQ(response[59], 0xEE);
}

// Here host values go in and wire bytes are read back. The descriptor starts after an 8-byte
// header, so XRes lies at 8 + 2, where 300 becomes 01 2C.
TEST(RecordsTest, WindowSwapCoversHeaderAndDescriptorFields) {
  AvisionWindowParams params{};
  params.Data.Length = 62;
  params.Desc.XRes = 300;
  params.Desc.Width = 0x00012345;
  params.Desc.PixelNum = 7500;
  params.Desc.Reserved68 = 0x0A0B;
  params.Desc.ImageComp = 5;
  SwapWindowData(params);
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&params);
  EXPECT_EQ(GetBE16(bytes + 6), 62);
  EXPECT_EQ(GetBE16(bytes + 8 + 2), 300);
  EXPECT_EQ(GetBE32(bytes + 8 + 14), 0x00012345u);
  EXPECT_EQ(GetBE16(bytes + 8 + 45), 7500);
  EXPECT_EQ(GetBE16(bytes + 8 + 68), 0x0A0B);
  EXPECT_EQ(bytes[8 + 25], 5);
}

TEST(RecordsTest, SenseSwapTurnsInfoAndExtendedValues) {
  BYTE wire[32] = {};
  PutBE32(&wire[3], 1000);
  // A three-byte value has no integer type of its own, so the checks read it through the
  // GetExtendedInfo functions.
  PutBE24(&wire[22], 0x010203);
  PutBE24(&wire[25], 0x000102);
  PutBE32(&wire[28], 0xDEADBEEF);
  AvisionSenseData sense;
  std::memcpy(&sense, wire, sizeof sense);
  SwapSenseData(sense);
  EXPECT_EQ(+sense.InfoBytes, 1000u);
  EXPECT_EQ(GetExtendedInfo1(sense), 0x010203u);
  EXPECT_EQ(GetExtendedInfo2(sense), 0x000102u);
  EXPECT_EQ(+sense.ExtendedInfo3, 0xDEADBEEFu);
}

}  // namespace
