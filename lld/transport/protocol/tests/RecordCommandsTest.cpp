// Inquiry and non-volatile data in both forms, including hostile lengths, and image reads with
// their end-of-side sense.
#include <cstring>
#include <vector>

#include "lld/transport/protocol/ByteOrder.h"
#include "lld/transport/protocol/tests/ProtocolFixture.h"

namespace lmn45::protocol::testing {
namespace {

using Bytes = std::vector<BYTE>;

// Checks how raw answers of the model turn into the records handed to callers, and how image reads
// interpret the sense that ends them. Tests shape the answer first, by editing the model's
// inquiry, setting a raw response or injecting a sense, then issue the command and inspect both
// record and transcript. The New commands read a short header and then the length it gives; the
// classic ones work on the record directly. Common to both are bounds on what is copied, zeroes
// for what did not arrive, and values in host order.
class RecordCommandsTest : public ProtocolFixture {};

TEST_F(RecordCommandsTest, NewInquiryMapsTheModelsRecord) {
  AvisionInq inq{};
  ASSERT_TRUE(scanner.InquiryNew(&inq));
  EXPECT_EQ(+inq.ProductQualifier, 6);
  // The identity fields have a fixed width, are padded with spaces and are compared without
  // relying on a terminator, hence the explicit lengths of 8, 16 and 4.
  EXPECT_EQ(std::string(inq.VendorIdent, 8), "KESTREL ");
  EXPECT_EQ(std::string(inq.ProductIdent, 16), "LUMERIN N45     ");
  EXPECT_EQ(std::string(inq.ProductReversion, 4), "1.05");
  EXPECT_EQ(+inq.ADFMaxWidth, 2550);
  EXPECT_EQ(+inq.ADFMaxLength, 4200);
  EXPECT_EQ(+inq.ADFHardMaxLength, 35400);
  EXPECT_EQ(+inq.OpticalResolution, 6);
  EXPECT_EQ(+inq.MaximumResolution, 6);
  EXPECT_EQ(+inq.MaxColorYRes, 600);
  EXPECT_EQ(+inq.ButtonNumber, 2);
  EXPECT_EQ(+inq.HalftoneNum, 2);
  EXPECT_EQ(+inq.HalftoneIndex[1], 0x02);
  EXPECT_EQ(+inq.ErrorDiffusionNum, 1);
  EXPECT_EQ(+inq.ColorPixelBound, 8);
  EXPECT_EQ(+inq.LineartPixelBound, 32);
  // A mask checks the named bits and lets the others vary with the model's defaults; lines without
  // one pin the whole byte.
  EXPECT_EQ(inq.AbilityEx2 & 0x04, 0x04);        // buttons
  EXPECT_EQ(inq.AbilityEx3 & 0x10, 0x10);        // colour matrix
  EXPECT_EQ(inq.AbilityByte149 & 0x05, 0x05);    // power-off timer
  EXPECT_EQ(+inq.AbilityByte164, 0x01);           // LCD texts
  EXPECT_EQ(inq.AbilityEx5 & 0x04, 0x04);        // truncation lengths
  EXPECT_EQ(+inq.AbilityEx6, 0x07);
  EXPECT_EQ(+inq.AbilityByte154, 0x10);           // levels 200 and 100
  EXPECT_EQ(+inq.ExtDword160[3], 1);
}

// The words and c bytes go into the model's raw inquiry; offset then selects one byte of the
// mapped AvisionInq. Expected values are therefore tied to the layout of that struct, and moving a
// field means changing the offsets.
struct CapabilityCase {
  const char* name;
  WORD w54, w56;
  BYTE c88, c89, c90, c91, c92, c96;
  size_t offset;  // of the record byte checked
  BYTE expected;
};

class CapabilityTest : public ProtocolFixture, public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(CapabilityTest, MapsTheBits) {
  const CapabilityCase& c = GetParam();
  // Taken by reference so that the assignments change the model itself. All eight capability
  // fields are overwritten, zeros included, so that the model's own defaults for them do not leak
  // into the byte checked.
  sim::ModelInquiry& q = model->Inquiry();
  q.w54 = c.w54;
  q.w56 = c.w56;
  q.c88 = c.c88;
  q.c89 = c.c89;
  q.c90 = c.c90;
  q.c91 = c.c91;
  q.c92 = c.c92;
  q.c96 = c.c96;
  AvisionInq inq{};
  ASSERT_TRUE(scanner.InquiryNew(&inq));
  // Compares the whole byte, so a row also fails when a bit that should be clear is set.
  EXPECT_EQ(reinterpret_cast<const BYTE*>(&inq)[c.offset], c.expected);
}

// Most rows raise the raw bits that feed one result byte. Byte 155 works the other way round: w56
// of 0x0030 gives 0x00 and clear bits give 0x03. ScannerTypePlusTwo adds: w54 of 1 and bit 0x0002
// of w56 make 1 + 2 = 3.
INSTANTIATE_TEST_SUITE_P(
    Bits, CapabilityTest,
    ::testing::Values(
        CapabilityCase{"ScannerTypePlusTwo", 0x0001, 0x0002, 0, 0, 0, 0, 0, 0, 62, 3},
        CapabilityCase{"AbilityEx6Always", 0x0001, 0, 0, 0, 0, 0, 0, 0, 95, 0x06},
        CapabilityCase{"AbilityByte155Negated", 0x0001, 0x0030, 0, 0, 0, 0, 0, 0, 155, 0x00},
        CapabilityCase{"AbilityByte155Set", 0x0001, 0x0000, 0, 0, 0, 0, 0, 0, 155, 0x03},
        CapabilityCase{"AbilityEx5Bits", 0x0001, 0x01C0, 0, 0, 0, 0x01, 0, 0, 94, 0x2C},
        CapabilityCase{"AbilityByte148", 0x0001, 0x0080, 0, 0, 0, 0, 0, 0, 148, 0x80},
        CapabilityCase{"AbilityEx7", 0x0001, 0x0200, 0, 0x01, 0, 0x02, 0, 0, 128, 0x91},
        CapabilityCase{"AbilityByte158", 0x0001, 0x0400, 0, 0, 0, 0x10, 0x40, 0, 158, 0x86},
        CapabilityCase{"ExtendedAbility", 0x0001, 0, 0xC0, 0, 0, 0, 0, 0, 39, 0x50},
        CapabilityCase{"AbilityEx1", 0x0001, 0, 0x3C, 0, 0, 0, 0, 0, 50, 0x87},
        CapabilityCase{"AbilityEx2", 0x0001, 0, 0x03, 0, 0, 0, 0, 0, 51, 0x25},
        CapabilityCase{"AbilityEx3", 0x0001, 0, 0, 0x80, 0, 0, 0, 0, 52, 0x12},
        CapabilityCase{"AbilityEx4", 0x0001, 0, 0, 0x20, 0, 0, 0, 0, 93, 0x01},
        CapabilityCase{"AbilityByte157", 0x0001, 0, 0, 0, 0x14, 0x04, 0, 0, 157, 0x29},
        CapabilityCase{"AbilityEx8EitherLowBit", 0x0001, 0, 0, 0, 0x0A, 0, 0x02, 0, 133, 0xA1},
        CapabilityCase{"AbilityByte156", 0x0001, 0, 0, 0, 0x60, 0, 0, 0, 156, 0x60},
        CapabilityCase{"AbilityByte159", 0x0001, 0, 0, 0, 0, 0, 0, 0x10, 159, 0x10},
        CapabilityCase{"NoLcd", 0x0001, 0, 0, 0, 0, 0, 0, 0x00, 164, 0x00}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordCommandsTest, NewInquiryTakesTheAlternativeMaximumResolution) {
  // Bit 0x0040 selects the alternative limit. MaximumResolution counts in hundreds, so 600 maps to
  // 6; had the regular 1200 been used, it would be 12 and the other two fields 1200.
  model->Inquiry().w54 = 0x0040;
  model->Inquiry().maxDpi = 1200;
  model->Inquiry().maxDpiAlt = 600;
  AvisionInq inq{};
  ASSERT_TRUE(scanner.InquiryNew(&inq));
  EXPECT_EQ(+inq.ScannerType, 0x40);
  EXPECT_EQ(+inq.MaximumResolution, 6);
  EXPECT_EQ(+inq.MaxGrayXRes, 600);
  EXPECT_EQ(+inq.MaxColorYRes, 600);
}

TEST_F(RecordCommandsTest, NewInquiryAsksForTheLowByteOfTheLengthAndIgnoresStringsPastIt) {
  model->Inquiry().totalLengthOverride = 0x0170;  // only 0x70 = 112 bytes are asked for
  AvisionInq inq{};
  ASSERT_TRUE(scanner.InquiryNew(&inq));
  // The second command carries the length in byte 10. 0x0170 is 368, but its high byte is dropped,
  // leaving 0x70. Sections that start at or after offset 112 then stay as zero as the caller's
  // record was.
  EXPECT_EQ(Commands()[1][10], 0x70);
  EXPECT_EQ(+inq.VendorIdent[0], 0);  // the strings start at 112
  EXPECT_EQ(+inq.HalftoneNum, 0);     // so does the halftone section
  EXPECT_EQ(+inq.ADFMaxWidth, 2550);
}

TEST_F(RecordCommandsTest, NewInquiryKeepsTenHalftoneIndicesOfTwelve) {
  model->Inquiry().halftoneIndices = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  AvisionInq inq{};
  ASSERT_TRUE(scanner.InquiryNew(&inq));
  // The count is reported as the device gave it, while the array holds ten entries. Code that
  // walks HalftoneIndex must therefore bound itself by the array and not by HalftoneNum.
  EXPECT_EQ(+inq.HalftoneNum, 12);
  EXPECT_EQ(+inq.HalftoneIndex[9], 10);
  EXPECT_EQ(+inq.MaxShadingTarget, 0);  // nothing past the ten indices
}

TEST_F(RecordCommandsTest, NewInquiryWithAShortHeaderLengthMapsNothing) {
  // 5 is the size of the header alone, so nothing is left to fetch. The call succeeds without a
  // second command and the record keeps its zeros.
  model->Inquiry().totalLengthOverride = 5;
  AvisionInq inq{};
  EXPECT_TRUE(scanner.InquiryNew(&inq));
  EXPECT_EQ(Commands().size(), 1u);
  EXPECT_EQ(+inq.ProductQualifier, 0);
}

TEST_F(RecordCommandsTest, NewInquiryLevelsOfExactly128SetTheBits) {
  // 128 is the last value that sets a bit: levels103 at 128 gives 0x01, while levels109 at 129
  // contributes nothing.
  model->Inquiry().levels103 = {128, 128, 128};
  model->Inquiry().levels109 = {129, 129, 129};
  AvisionInq inq{};
  ASSERT_TRUE(scanner.InquiryNew(&inq));
  EXPECT_EQ(+inq.AbilityByte154, 0x01);
}

// The length byte does not count the 5 bytes up to and including itself, so 91 asks for 96 and 154
// for 159. A claim of 200 would make 205 and is held to 159.
struct ClassicLengthCase {
  BYTE additionalLength;
  BYTE asked;
};

class ClassicInquiryTest : public ProtocolFixture, public ::testing::WithParamInterface<ClassicLengthCase> {
 protected:
  // Choosing the framing in the constructor binds scanner and model as classic from the start, so
  // the tests need no UseFraming call.
  ClassicInquiryTest() : ProtocolFixture(false) {}
};

TEST_P(ClassicInquiryTest, SecondInquiryAsksForTheAdditionalLength) {
  model->Inquiry().additionalLength = GetParam().additionalLength;
  AvisionInq inq{};
  ASSERT_TRUE(scanner.Inquiry(&inq));
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1][4], GetParam().asked);
  // Fields of the first 96 bytes must still be in host order after the second read, which shows
  // that they were converted exactly once.
  EXPECT_EQ(+inq.ADFMaxWidth, 2550);
  EXPECT_EQ(+inq.MaxGrayXRes, 600);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ClassicInquiryTest,
                         ::testing::Values(ClassicLengthCase{200, 159}, ClassicLengthCase{91, 96},
                                           ClassicLengthCase{154, 159}));

class ClassicRecordsTest : public ProtocolFixture {
 protected:
  ClassicRecordsTest() : ProtocolFixture(false) {}
};

TEST_F(ClassicRecordsTest, FailedSecondInquiryLeavesTheRecordInHostOrder) {
  sim::SenseInjection injection;
  injection.opcode = 0x12;
  // Lets the first inquiry through and fails the second, so the record holds the first answer
  // alone.
  injection.skip = 1;
  injection.sense = sim::SenseCondition{0x04, 0x44, 0x00};
  model->InjectSense(injection);
  AvisionInq inq{};
  EXPECT_FALSE(scanner.Inquiry(&inq));
  EXPECT_EQ(+inq.ProductQualifier, 6);
  // Conversion has to happen on the failure path too. 2550 is 0x09F6; left in wire order it would
  // read as 0xF609, or 62985.
  EXPECT_EQ(+inq.ADFMaxWidth, 2550);
  EXPECT_EQ(+inq.MaxGrayXRes, 600);
}

TEST_F(ClassicRecordsTest, NotAScannerIsLeftAsReceived) {
  // A scanner reports type 6. For another type the call still succeeds but stops after the first
  // inquiry, so callers must check ProductQualifier themselves.
  model->Inquiry().deviceType = 3;
  AvisionInq inq{};
  EXPECT_TRUE(scanner.Inquiry(&inq));
  EXPECT_EQ(Commands().size(), 1u);
  EXPECT_EQ(+inq.ProductQualifier, 3);
}

TEST_F(ClassicRecordsTest, NonVolatileDataRoundTrip) {
  AvisionNVMData nvm{};
  ASSERT_TRUE(scanner.ReadNVRAM(&nvm));
  EXPECT_EQ(+nvm.BornDay, 17);
  EXPECT_EQ(+nvm.RollerCount, 1520u);
  nvm.PadScanCount = 0;
  // Sends a copy, so the test claims nothing about the state in which SendNVRAM leaves its
  // argument.
  AvisionNVMData scratch = nvm;
  ASSERT_TRUE(scanner.SendNVRAM(&scratch));
  EXPECT_EQ(Commands()[1], (Bytes{0x2A, 0, 0x85, 0, 0, 0x12, 0, 0, 128, 0}));
  EXPECT_EQ(model->State().nvm.padScanCount, 0u);
  // The serial number was not touched between reading and sending, so finding it intact shows that
  // the rest of the record survived the trip through host order and back.
  EXPECT_EQ(model->State().nvm.serialNumber, "LMN45SIM0001");
}

TEST_F(ClassicRecordsTest, FailedNonVolatileReadLeavesTheRecord) {
  sim::SenseInjection injection;
  injection.opcode = 0x28;
  injection.sense = sim::SenseCondition{0x04, 0x44, 0x01};
  model->InjectSense(injection);
  AvisionNVMData nvm{};
  // Values set beforehand reveal a partial copy: a failed read must leave the caller's record
  // alone and report the cause through m_dwLastError.
  nvm.BornDay = 9;
  nvm.RollerCount = 77;
  EXPECT_FALSE(scanner.ReadNVRAM(&nvm));
  EXPECT_EQ(+nvm.BornDay, 9);
  EXPECT_EQ(+nvm.RollerCount, 77u);
  EXPECT_EQ(+scanner.m_dwLastError, DWORD(LLD_ERR_DRAM_FAILURE));
}

TEST_F(RecordCommandsTest, NewNonVolatileReadTakesTheRecordAfterTheHeader) {
  AvisionNVMData nvm;
  // The filler shows up in any field the call does not write.
  std::memset(&nvm, 0xAB, sizeof nvm);
  ASSERT_TRUE(scanner.ReadNVRAMNew(&nvm));
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 2u);
  // The second read asks for 133 bytes, the 5-byte header plus the 128 bytes of the record, so the
  // header is sent again and has to be skipped.
  EXPECT_EQ(commands[1], (Bytes{0xA8, 0, 0, 0x00, 0x69, 0, 0, 0, 0, 0, 133, 0}));
  EXPECT_EQ(+nvm.BornDay, 17);
  EXPECT_EQ(+nvm.BornYear, 2026);
  EXPECT_EQ(+nvm.PowerOffTime, 240);
  EXPECT_EQ(std::string(nvm.SN), "LMN45SIM0001");
}

TEST_F(RecordCommandsTest, NewNonVolatileReadOfAShortHeaderFormKeepsMissingBytesZero) {
  // Header form with byte 2 not 2: the length is byte 3 and the data start at byte 4.
  Bytes raw = {0, 0, 0, 40, 0, 0, 0, 7};
  // Makes the answer as long as byte 3 claims. Of the 40 bytes, 4 are header, so 36 reach the
  // record; its first four, 0 0 0 7, become PadScanCount. PowerOffTime lies further on and must be
  // zero, neither 0x11 nor the 0xAB filler.
  raw.resize(40, 0x11);
  model->SetRawResponse(0xA8, 0x69, raw);
  AvisionNVMData nvm;
  std::memset(&nvm, 0xAB, sizeof nvm);
  ASSERT_TRUE(scanner.ReadNVRAMNew(&nvm));
  EXPECT_EQ(+nvm.PadScanCount, 7u);
  EXPECT_EQ(+nvm.PowerOffTime, 0);  // past the 36 bytes that arrived
}

TEST_F(RecordCommandsTest, SendNVRAMNewSendsTheFullBlockAndKeepsTheRecord) {
  AvisionNVMData nvm{};
  nvm.PadScanCount = 0x01020304;
  nvm.PowerSavingTime = 30;
  ASSERT_TRUE(scanner.SendNVRAMNew(&nvm));
  const Bytes sent = *model->LastSent(0xAA, 0x85);
  ASSERT_EQ(sent.size(), 135u);
  // 0x87 is 135, the 7 header bytes plus the 128 of the record. The counter follows in big-endian
  // order, yet the caller's value is still in host order afterwards.
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 11), (Bytes{0, 0, 2, 0, 0x87, 0, 0x12, 1, 2, 3, 4}));
  EXPECT_EQ(+nvm.PadScanCount, 0x01020304u);
  EXPECT_EQ(model->State().nvm.powerSavingTime, 30);
}

TEST_F(RecordCommandsTest, LcdStringDataConvertsOnlyTheEntriesThatFit) {
  for (WORD id : {2002, 3001, 4001}) {
    // One entry with its header: 0x0109 is 265, and behind the 5 header bytes lies an entry of 260
    // that begins with the identifier, 2002 being 07 D2.
    BYTE record[265] = {0, 0, 2, 0x01, 0x09, BYTE(id >> 8), BYTE(id), 1, 2, 0, 0, 0, 'A'};
    ASSERT_TRUE(scanner.SendNew(AV_DT_LCD_STRING_DATA, record, sizeof record));
  }
  BYTE header[20];
  ASSERT_TRUE(scanner.ReadLCDStringInfoHeaderNew(header));
  DWORD language;
  WORD count;
  // Copies the bytes out because the header is a plain byte array with no promise of alignment for
  // a DWORD.
  std::memcpy(&language, header + 4, 4);
  std::memcpy(&count, header + 8, 2);
  EXPECT_EQ(language, 1033u);
  EXPECT_EQ(count, 3);
  // Room for 7 leading bytes and three entries of 260, so the entries start at 7, 267 and 527.
  std::vector<BYTE> data(7 + 3 * 260);
  ASSERT_TRUE(scanner.ReadLCDSpecifyStringDataAllNew(data.data(), WORD(data.size())));
  WORD first, third;
  std::memcpy(&first, &data[7], 2);
  std::memcpy(&third, &data[7 + 520], 2);
  EXPECT_EQ(first, 2002);
  EXPECT_EQ(third, 4001);
  // A total length of 527 in the head covers two entries: the third stays as received.
  Bytes raw(data.size(), 0);
  raw[2] = 2;
  // 527 is 7 + 2 * 260, so the claimed length ends where the third entry begins, although its
  // bytes do arrive. Identifiers sent as 01 02 read 02 01 once converted on a little-endian host,
  // so a first byte of 01 marks an entry left alone.
  PutBE32(&raw[3], 527);
  for (int i = 0; i < 3; ++i) PutBE16(&raw[7 + 260 * i], 0x0102);
  model->SetRawResponse(0xA8, 0xE2, raw);
  ASSERT_TRUE(scanner.ReadLCDSpecifyStringDataAllNew(data.data(), WORD(data.size())));
  EXPECT_EQ(data[7], 0x02);
  EXPECT_EQ(data[267], 0x02);
  EXPECT_EQ(data[527], 0x01);
}

// The first fields describe the injected sense and the amount of data before it; endOnEntry is the
// caller's flag before the call, and the fields from result on are what ReadImageData must report.
struct ImageCase {
  const char* name;
  BYTE senseKey;
  bool ili;
  BYTE ascq;
  DWORD info;
  DWORD dataBytes;  // what the data phase delivers
  BYTE endOnEntry;
  bool result;
  DWORD delivered;
  BYTE endFlag, secondEnd;
};

class ReadImageDataTest : public ProtocolFixture, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ReadImageDataTest, InterpretsTheEndSense) {
  const ImageCase& c = GetParam();
  sim::SenseInjection injection;
  injection.opcode = 0xA8;
  injection.dataType = 0;
  injection.sense = sim::SenseCondition{c.senseKey, 0x80, c.ascq, c.ili, c.info, 0x000102, 0x000304, 0x05060708};
  // Data arrives before the failing status, as at the end of a real side, so the call has to
  // combine the byte count with the sense.
  injection.dataBytes = c.dataBytes;
  model->InjectSense(injection);
  model->SetRawResponse(0xA8, 0, Bytes(65536, 0x33));
  std::vector<BYTE> buffer(65536);
  // The non-zero starting values prove that the call writes these outputs even when the answer is
  // zero.
  DWORD delivered = 0xFFFF, s1 = 0, s2 = 0, s3 = 0, failed = 0xFFFF;
  BYTE end = c.endOnEntry, second = 0xFF;
  EXPECT_EQ(scanner.ReadImageData(buffer.data(), 65536, &delivered, &end, &s1, &s2, &s3, &failed, &second), c.result);
  EXPECT_EQ(delivered, c.delivered);
  EXPECT_EQ(end, c.endFlag);
  EXPECT_EQ(second, c.secondEnd);
  // Reports the bytes that had arrived when the status failed, including in rows where delivered
  // is 0 because the sense was rejected.
  EXPECT_EQ(failed, std::min<DWORD>(c.dataBytes, 65536));
  if (c.ascq == 0x04 || c.ascq == 0x21 || c.ascq == 0x22) {
    // The three side values are expected just for a known qualifier that comes with key 3 or the
    // ILI flag. BlankPage qualifies although its result is false; OtherKey does not.
    if (c.senseKey == 3 || c.ili) {
      EXPECT_EQ(s1, 0x000102u);
      EXPECT_EQ(s2, 0x000304u);
      EXPECT_EQ(s3, 0x05060708u);
    }
  }
}

// The information field may be a count or a residue: with 1000 in it, 64536 bytes arrived in the
// residue row, which is 65536 - 1000. In the end-of-side rows delivered matches what arrived, so
// 70000 is cut to 65536 and a claim of 1000 with 10 bytes received gives 10. RestartInterval
// raises the second flag and leaves the first clear.
INSTANTIATE_TEST_SUITE_P(
    Senses, ReadImageDataTest,
    ::testing::Values(
        ImageCase{"EndOfSide", 3, false, 0x04, 1000, 1000, 0, true, 1000, 1, 0},
        ImageCase{"EndOfSideResidue", 3, false, 0x04, 1000, 64536, 1, true, 64536, 1, 0},
        ImageCase{"EndOfSideIli", 0, true, 0x04, 500, 500, 0, true, 500, 1, 0},
        ImageCase{"InfoAboveRequest", 3, false, 0x04, 70000, 65536, 0, true, 65536, 1, 0},
        ImageCase{"InfoBeyondWhatArrived", 3, false, 0x04, 1000, 10, 0, true, 10, 1, 0},
        ImageCase{"BlankPage", 3, false, 0x21, 0, 1, 0, false, 0, 1, 0},
        ImageCase{"RestartInterval", 3, false, 0x22, 4096, 4096, 0, true, 4096, 0, 1},
        ImageCase{"OtherKey", 2, false, 0x04, 1000, 1000, 0, false, 0, 0, 0},
        ImageCase{"OtherQualifier", 3, false, 0x05, 1000, 1000, 0, false, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordCommandsTest, ReadImageDataReportsWhatArrivedOnAShortGoodTransfer) {
  model->SetRawResponse(0xA8, 0, Bytes(300, 0x5A));
  std::vector<BYTE> buffer(4096);
  DWORD delivered = 0, s1 = 0, s2 = 0, s3 = 0, failed = 0xFFFF;
  // end starts at 1 to show that a good status clears it: a short transfer alone does not end the
  // side.
  BYTE end = 1, second = 0;
  EXPECT_TRUE(scanner.ReadImageData(buffer.data(), 4096, &delivered, &end, &s1, &s2, &s3, &failed, &second));
  EXPECT_EQ(delivered, 300u);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(failed, 0u);
}

TEST_F(RecordCommandsTest, GeneratedPageEndsItsSideWithTheEndSense) {
  AvisionWindowParams params{};
  params.Desc.ImageComp = 2;
  // At one byte per pixel the page holds 100 * 10 = 1000 bytes, so reads of 600 split it into 600
  // and 400, and the end sense comes with the second.
  params.Desc.PixelNum = 100;
  params.Desc.LineNum = 10;
  ASSERT_TRUE(scanner.SetWindowNew(&params));
  std::vector<BYTE> buffer(600);
  DWORD delivered = 0, s1, s2, s3, failed;
  BYTE end = 0, second = 0;
  ASSERT_TRUE(scanner.ReadImageData(buffer.data(), 600, &delivered, &end, &s1, &s2, &s3, &failed, &second));
  EXPECT_EQ(delivered, 600u);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(buffer[100 * 5 + 2], 5);  // line 5 carries its number
  ASSERT_TRUE(scanner.ReadImageData(buffer.data(), 600, &delivered, &end, &s1, &s2, &s3, &failed, &second));
  EXPECT_EQ(delivered, 400u);
  EXPECT_EQ(end, 1);
}

}  // namespace
}  // namespace lmn45::protocol::testing
