// Byte-exact framing of every operation in both framings: the command block on the control
// request (New, 12 bytes) or the bulk-out pipe (classic, 10 bytes), the data phase, and the
// status read of 3 or 1 bytes.
#include <functional>
#include <vector>

#include "lld/transport/protocol/tests/ProtocolFixture.h"

namespace lmn45::protocol::testing {
namespace {

using Bytes = std::vector<BYTE>;

// Drives each operation against the simulated scanner and compares the bytes that moved with
// literal expectations. A row from Cases() picks the framing and the call; FirstCommandIsByteExact
// then walks the transcript from the command block through an optional data phase to the status
// read. The detail tests cover what a row cannot express: calls that send nothing, headers written
// over the caller's block, gamma tables sent in three parts, and window blocks checked field by
// field. Several classic sends must also leave the caller's values in host order, since a swap
// left in place would spoil the next send.
struct FramingCase {
  // Becomes the suffix of the generated test name, so it must be unique in the table and hold
  // nothing but letters, digits and underscores, as GoogleTest demands.
  const char* name;
  bool bNew;
  // The returned bool is not looked at by the test, which judges the transfers alone. That lets a
  // row wrap a call whose outcome does not matter here and simply return true.
  std::function<bool(CAvisionInterface&)> run;
  Bytes block;    // as sent (padded to 12 or 10)
  // A row fills at most one of dataOut and dataIn. If both were set, the test would expect the
  // outgoing phase first, then the incoming one, then the status read.
  Bytes dataOut;  // the data phase to the scanner, or empty
  DWORD dataIn;   // the bytes the data phase asks for, or 0
};

// Rows leave off trailing zeros, so {0xFF} stands for 0xFF followed by eleven zeros in the New
// framing. resize also cuts a longer block, so an expectation must not exceed the size of its
// framing.
Bytes Padded(Bytes block, size_t size) {
  block.resize(size, 0);
  return block;
}

// The first ten bytes rise so that a shifted or reordered copy shows; the other 118 are zero by
// aggregate initialisation. Both quantization table rows send the same array.
const BYTE kTables[128] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// Each value reads differently with its bytes swapped, which pins the byte order of both forms:
// 0x0100 goes out as 00 01 in the New data phase and as 01 00 in the classic one.
const WORD kMatrix[9] = {0x0100, 2, 3, 4, 0x0500, 6, 7, 8, 0x0900};

// The expected bytes are written out as literals instead of being built with the production
// helpers, so an error in those helpers cannot cancel itself out. Lengths in the command are
// big-endian and end at byte 10 in the New read and send blocks and at byte 8 in the classic ones:
// 300 bytes appear as 01 2C there, and the 0x10000 bytes of ReadImageDataNew as 01 00 00 in bytes
// 8 to 10.
std::vector<FramingCase> Cases() {
  // Rows that set m_bLongSense rely on a fresh fixture for each test, so the flag does not reach
  // the next row. It changes sizes: RequestSense asks for 32 bytes instead of 22, and SendTruncLen
  // sends 2 bytes instead of 4. SendTruncLenNewTail passes 0x12345 to show that just the low 16
  // bits, 23 45, travel.
  return {
      // New framing.
      {"TestUnitReadyNew", true, [](auto& s) { return s.TestUnitReadyNew(); }, {0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 1}, {}, 44},
      {"RequestSenseNew", true, [](auto& s) { AvisionSenseData d; return s.RequestSenseNew(&d, true); },
       {0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0}, {}, 44},
      {"InquiryNew", true, [](auto& s) { AvisionInq q{}; return s.InquiryNew(&q); }, {0xE2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0}, {}, 5},
      {"MediaCheckNew", true, [](auto& s) { BYTE b; return s.MediaCheckNew(&b); }, {0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0}, {}, 5},
      {"ReserveUnitNew", true, [](auto& s) { return s.ReserveUnitNew(2); }, {0xE6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, {}, 0},
      {"ReleaseUnitNew", true, [](auto& s) { return s.ReleaseUnitNew(1); }, {0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}, 0},
      {"ResetFWNew", true, [](auto& s) { return s.ResetFWNew(); }, {0xFF}, {}, 0},
      {"ReadLampStatusNew", true, [](auto& s) { BYTE b; return s.ReadLampStatusNew(&b); },
       {0xA8, 0, 0, 0x00, 0xA0, 0, 0, 0, 0, 0, 5, 0}, {}, 5},
      {"ReadButtonStatusNew", true, [](auto& s) { AvisionButtonStatus b; return s.ReadButtonStatusNew(&b); },
       {0xA8, 0, 0, 0x00, 0xA1, 0, 0, 0, 0, 0, 20, 0}, {}, 20},
      {"ReadNVRAMNewHeader", true, [](auto& s) { AvisionNVMData n; s.ReadNVRAMNew(&n); return true; },
       {0xA8, 0, 0, 0x00, 0x69, 0, 0, 0, 0, 0, 5, 0}, {}, 5},
      {"ReadLCDStringInfoHeaderNew", true, [](auto& s) { BYTE h[20]; return s.ReadLCDStringInfoHeaderNew(h); },
       {0xA8, 0, 0, 0x00, 0xE0, 0, 0, 0, 0, 0, 20, 0}, {}, 20},
      {"ReadDuplexTransferMode", true, [](auto& s) { AvisionDuplexTransferMode m; return s.ReadDuplexTransferMode(&m); },
       {0xA8, 0, 0, 0x00, 0xB2, 0, 0, 0, 0, 0, 7, 0}, {}, 7},
      {"SendLEDNumNew", true, [](auto& s) { return s.SendLEDNumNew(7); }, {0xAA, 0, 0, 0x00, 0xA4, 0, 0, 0, 0, 0, 12, 0},
       {0, 0, 2, 0x0C, 7, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"SendPowerSavingTimeNew", true, [](auto& s) { return s.SendPowerSavingTimeNew(15); },
       {0xAA, 0, 0, 0x01, 0x05, 0, 0, 0, 0, 0, 6, 0}, {0, 0, 0, 6, 0, 0x0F}, 0},
      {"SendPowerOffTimeNew", true, [](auto& s) { return s.SendPowerOffTimeNew(300); },
       {0xAA, 0, 0, 0x01, 0x06, 0, 0, 0, 0, 0, 6, 0}, {0, 0, 0, 6, 0x01, 0x2C}, 0},
      {"SendTruncLenNew", true, [](auto& s) { return s.SendTruncLenNew(true, 200); },
       {0xAA, 0, 0, 0x00, 0x96, 0, 0, 0, 0, 0, 10, 0}, {0, 0, 0x64, 0x0A, 0, 1, 0, 0xC8, 0, 0}, 0},
      {"SendTruncLenNewTail", true, [](auto& s) { return s.SendTruncLenNew(false, 0x12345); },
       {0xAA, 0, 0, 0x00, 0x95, 0, 0, 0, 0, 0, 10, 0}, {0, 0, 0x64, 0x0A, 0, 1, 0x23, 0x45, 0, 0}, 0},
      {"SendMatrixNew", true, [](auto& s) { return s.SendMatrixNew(kMatrix); },
       {0xAA, 0, 0, 0x00, 0x83, 0, 0, 0, 0, 0, 22, 0},
       {0, 0, 2, 0x16, 0x00, 0x01, 2, 0, 3, 0, 4, 0, 0x00, 0x05, 6, 0, 7, 0, 8, 0, 0x00, 0x09}, 0},
      {"SendFlashRAMNew", true, [](auto& s) { const BYTE b[3] = {0xAB, 0xCD, 0xEF}; return s.SendFlashRAMNew(b, 3); },
       {0xAA, 0, 0, 0x00, 0x86, 0, 0, 0, 0, 0, 12, 0}, {0, 0, 2, 0, 0, 0, 3, 0, 2, 0xAB, 0xCD, 0xEF}, 0},
      {"ReadCalibrationFormatNew", true, [](auto& s) { AvisionCalibrationFormat f{}; return s.ReadCalibrationFormatNew(&f); },
       {0xA8, 0, 0, 0x00, 0x60, 0, 0, 0, 0, 0, 36, 0}, {}, 36},
      {"ReadBackgroundRasterNew", true, [](auto& s) { BYTE b[300]; return s.ReadBackgroundRasterNew(b, 300); },
       {0xA8, 0, 0, 0x00, 0x9B, 0, 0, 0, 0, 0x01, 0x2C, 0}, {}, 300},
      {"ReadImageDataNew", true,
       [](auto& s) { BYTE b[0x10000]; DWORD n, a, c, d, f; BYTE e = 0, g = 0; s.ReadImageData(b, 0x10000, &n, &e, &a, &c, &d, &f, &g); return true; },
       {0xA8, 0, 0, 0x00, 0x00, 0, 0, 0, 0x01, 0x00, 0x00, 0}, {}, 0x10000},
      {"SendJPEGQuantizationTablesNew", true, [](auto& s) { return s.SendJPEGQuantizationTablesNew(kTables); },
       {0xAA, 0, 0, 0x00, 0x8B, 0, 0, 0, 0, 0, 132, 0}, [] { Bytes b = {0, 0, 0x64, 0x84}; b.insert(b.end(), kTables, kTables + 128); return b; }(), 0},
      {"LampControlInNewFraming", true, [](auto& s) { return s.LampControl(true); },
       {0x2A, 0, 0xA0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {1}, 0},
      // Classic framing.
      {"TestUnitReady", false, [](auto& s) { return s.TestUnitReady(); }, {0x00}, {}, 0},
      {"RequestSenseShort", false, [](auto& s) { AvisionSenseData d{}; return s.RequestSense(&d); }, {0x03, 0, 0, 0, 22, 0}, {}, 22},
      {"RequestSenseLong", false, [](auto& s) { s.m_bLongSense = true; AvisionSenseData d{}; return s.RequestSense(&d); },
       {0x03, 0, 0, 0, 32, 0}, {}, 32},
      {"Inquiry", false, [](auto& s) { s.Inquiry(&s.m_InquiryData); return true; }, {0x12, 0, 0, 0, 0x60, 0}, {}, 96},
      {"MediaCheck", false, [](auto& s) { BYTE b; return s.MediaCheck(&b, 3); }, {0x08, 0, 0, 3, 1, 0}, {}, 1},
      {"ReserveUnit", false, [](auto& s) { return s.ReserveUnit(2); }, {0x16, 0, 0, 0, 0, 2}, {}, 0},
      {"ReleaseUnit", false, [](auto& s) { return s.ReleaseUnit(1); }, {0x17, 0, 0, 0, 0, 1}, {}, 0},
      {"ResetUnit", false, [](auto& s) { return s.ResetUnit(); }, {0x00, 0, 0, 0, 0, 1}, {}, 0},
      {"ObjectPosition", false, [](auto& s) { return s.ObjectPosition(); }, {0x31}, {}, 0},
      {"Scan", false, [](auto& s) { return s.Scan(); }, {0x1B, 0, 0, 0, 0, 0x80}, {}, 0},
      {"LampControl", false, [](auto& s) { return s.LampControl(false); }, {0x2A, 0, 0xA0, 0, 0, 0, 0, 0, 1, 0}, {0}, 0},
      {"ReadLampStatus", false, [](auto& s) { BYTE b; return s.ReadLampStatus(&b); },
       {0x28, 0, 0xA0, 0, 0x0A, 0x0D, 0, 0, 1, 0}, {}, 1},
      {"ReadButtonStatus", false, [](auto& s) { AvisionButtonStatus b; return s.ReadButtonStatus(&b); },
       {0x28, 0, 0xA1, 0, 0x0A, 0x0D, 0, 0, 16, 0}, {}, 16},
      {"ReadNVRAM", false, [](auto& s) { AvisionNVMData n{}; return s.ReadNVRAM(&n); },
       {0x28, 0, 0x69, 0, 0x0A, 0x0D, 0, 0, 128, 0}, {}, 128},
      {"SendLEDNumLittleEndian", false, [](auto& s) { return s.SendLEDNum(0x01020304); },
       {0x2A, 0, 0xA4, 0, 0x0A, 0x0D, 0, 0, 8, 0}, {4, 3, 2, 1, 0, 0, 0, 0}, 0},
      {"SendPowerSavingTime", false, [](auto& s) { return s.SendPowerSavingTime(15); },
       {0x2A, 0, 0xA2, 0, 0, 0, 0, 0, 2, 0}, {0, 0x0F}, 0},
      {"SendPowerOffTime", false, [](auto& s) { return s.SendPowerOffTime(0x1E0); },
       {0x2A, 0, 0xA9, 0, 0, 0, 0, 0, 2, 0}, {0x01, 0xE0}, 0},
      {"SendTruncLen", false, [](auto& s) { return s.SendTruncLen(true, 200); },
       {0x2A, 0, 0x96, 0, 0, 1, 0, 0, 4, 0}, {0, 0xC8, 0, 0}, 0},
      {"SendTruncLenLongSense", false, [](auto& s) { s.m_bLongSense = true; return s.SendTruncLen(false, 200); },
       {0x2A, 0, 0x95, 0, 0, 1, 0, 0, 2, 0}, {0, 0xC8}, 0},
      {"SendMatrix", false, [](auto& s) { return s.SendMatrix(kMatrix); },
       {0x2A, 0, 0x83, 0, 0x0D, 0x0A, 0, 0, 18, 0},
       {0x01, 0x00, 0, 2, 0, 3, 0, 4, 0x05, 0x00, 0, 6, 0, 7, 0, 8, 0x09, 0x00}, 0},
      {"SendJPEGQuantizationTables", false, [](auto& s) { return s.SendJPEGQuantizationTables(kTables); },
       {0x2A, 0, 0x8B, 0, 0x0A, 0x0D, 0, 0, 128, 0}, Bytes(kTables, kTables + 128), 0},
      {"SendFlashRAM", false, [](auto& s) { const BYTE b[2] = {0x55, 0xAA}; return s.SendFlashRAM(b, 2); },
       {0x2A, 0, 0x86, 0, 0, 2, 0, 0, 2, 0}, {0x55, 0xAA}, 0},
      {"ReadBackgroundRaster", false, [](auto& s) { BYTE b[300]; return s.ReadBackgroundRaster(b, 300); },
       {0x28, 0, 0x9B, 0, 0x0A, 0x0D, 0, 0x01, 0x2C, 0}, {}, 300},
      {"ReadImageData", false,
       [](auto& s) { BYTE b[4096]; DWORD n, a, c, d, f; BYTE e = 0, g = 0; s.ReadImageData(b, 4096, &n, &e, &a, &c, &d, &f, &g); return true; },
       {0x28, 0, 0x00, 0, 0x0A, 0x0D, 0, 0x10, 0x00, 0}, {}, 4096},
      {"ReadCalibrationFormat", false, [](auto& s) { AvisionCalibrationFormat f{}; return s.ReadCalibrationFormat(&f); },
       {0x28, 0, 0x60, 0, 0x0A, 0x0D, 0, 0, 32, 0}, {}, 32},
  };
}

class FramingTest : public ProtocolFixture, public ::testing::WithParamInterface<FramingCase> {};

// Checks the first command of the call and no more. An operation may go on afterwards, as
// InquiryNew does when its 5-byte header announces more data; later transfers are left to other
// tests.
TEST_P(FramingTest, FirstCommandIsByteExact) {
  const FramingCase& c = GetParam();
  // Must come before the call: it switches the model and the scanner together, and the two have to
  // agree on the framing for the model to understand the command.
  UseFraming(c.bNew);
  c.run(scanner);
  const std::vector<SimTransfer> t = Transfers();
  // A command and its status read are the least an operation moves. The assertion also makes t[0]
  // and t[1] valid to index below.
  ASSERT_GE(t.size(), 2u);
  size_t i = 0;
  if (c.bNew) {
    ASSERT_EQ(t[i].operation, SimOperation::Control);
    // 0x40 is a host-to-device vendor request addressed to the device, so the block travels in the
    // data stage of the control transfer and wLength must equal its 12 bytes.
    EXPECT_EQ(t[i].setup.bmRequestType, 0x40);
    EXPECT_EQ(t[i].setup.bRequest, 4);
    EXPECT_EQ(t[i].setup.wValue, 0);
    EXPECT_EQ(t[i].setup.wIndex, 0);
    EXPECT_EQ(t[i].setup.wLength, 12);
    EXPECT_EQ(t[i].data, Padded(c.block, 12));
  } else {
    ASSERT_EQ(t[i].operation, SimOperation::BulkOut);
    EXPECT_EQ(t[i].data, Padded(c.block, 10));
  }
  // From here i points at the next expected transfer; each optional phase advances it, so the
  // status read is found at index 1 without a data phase and at index 2 with one.
  ++i;
  if (!c.dataOut.empty()) {
    ASSERT_EQ(t[i].operation, SimOperation::BulkOut);
    EXPECT_EQ(t[i].data, c.dataOut);
    ++i;
  }
  if (c.dataIn != 0) {
    ASSERT_EQ(t[i].operation, SimOperation::BulkIn);
    // Compares the size asked for, not the size received, so the row holds even when the model
    // answers with fewer bytes.
    EXPECT_EQ(t[i].requested, c.dataIn);
    ++i;
  }
  // With a data phase i is now 2, which the earlier check for two transfers does not cover.
  // Stopping here avoids reading past the transcript when the status read did not happen.
  ASSERT_GT(t.size(), i);
  EXPECT_EQ(t[i].operation, SimOperation::BulkIn);
  EXPECT_EQ(t[i].requested, c.bNew ? 3u : 1u);
  EXPECT_EQ(t[i].error, 0u);
}

INSTANTIATE_TEST_SUITE_P(Operations, FramingTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts in the New framing, the fixture's default; a test for the classic framing has to call
// UseFraming(false) first.
class FramingDetailTest : public ProtocolFixture {};

// Success without traffic is the contract here. The fixture clears the transcript after opening
// the channel, so an empty one means the call itself moved nothing.
TEST_F(FramingDetailTest, ObjectPositionNewSendsNothing) {
  EXPECT_TRUE(scanner.ObjectPositionNew());
  EXPECT_TRUE(Transfers().empty());
}

// Unlike ObjectPositionNew, the call reports failure, so a caller can tell that the block did not
// reach the scanner.
TEST_F(FramingDetailTest, SendIPNewInClassicFramingSendsNothing) {
  UseFraming(false);
  const BYTE block[36] = {};
  EXPECT_FALSE(scanner.SendIPNew(block));
  EXPECT_TRUE(Transfers().empty());
}

TEST_F(FramingDetailTest, SendIPNewRewritesTheHeaderBytes) {
  BYTE block[36];
  // Gives each byte its own value, from 0x40 to 0x63, so that a byte the call overwrites or shifts
  // stands out from one it passes through.
  for (int i = 0; i < 36; ++i) block[i] = BYTE(0x40 + i);
  ASSERT_TRUE(scanner.SendIPNew(block));
  Bytes expected(block, block + 36);
  // Bytes 2 to 5 belong to the call whatever the caller put there: 36 in byte 3 is the block
  // length. The other 32 bytes must arrive as given.
  expected[2] = 2;
  expected[3] = 36;
  expected[4] = 0;
  expected[5] = 0;
  EXPECT_EQ(model->LastSent(0xAA, 0x98), expected);
}

// Each table travels under its own command as 264 bytes, an 8-byte header and 256 entries. 264 is
// 0x0108, which shows up in bytes 3 and 4 of the header and again in bytes 9 and 10 of the
// command.
TEST_F(FramingDetailTest, GammaTablesNewGoAsThreeBlocks) {
  BYTE red[256], green[256], blue[256];
  for (int i = 0; i < 256; ++i) red[i] = green[i] = blue[i] = BYTE(i);
  ASSERT_TRUE(scanner.SendGammaTablesNew(red, green, blue, 256));
  int blocks = 0;
  for (const SimTransfer& t : Transfers()) {
    // Skips the command blocks on the control pipe and the status reads, leaving the data phases.
    // The running count then doubles as the colour number expected in header byte 6.
    if (t.operation != SimOperation::BulkOut) continue;
    ASSERT_EQ(t.data.size(), 264u);
    EXPECT_EQ(Bytes(t.data.begin(), t.data.begin() + 8), (Bytes{0, 0, 0, 0x01, 0x08, 0, BYTE(blocks), 0x10}));
    // Entry 200 of the ramp holds 200, so finding it 200 bytes behind the header shows that the
    // table starts at offset 8.
    EXPECT_EQ(t.data[8 + 200], 200);
    ++blocks;
  }
  EXPECT_EQ(blocks, 3);
  EXPECT_EQ(Commands()[2], Padded({0xAA, 0, 0, 0x00, 0x81, 0, 0, 0, 0, 0x01, 0x08, 0}, 12));
}

TEST_F(FramingDetailTest, GammaTablesClassicUseTheColourAsQualifier) {
  UseFraming(false);
  // Four entries keep the data phase distinct from a command: in the classic framing Commands()
  // takes any 10-byte bulk-out for one, so a 10-byte table would be counted too.
  BYTE table[4] = {1, 2, 3, 4};
  ASSERT_TRUE(scanner.SendGammaTables(table, table, table, 4));
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 3u);
  for (BYTE colour = 0; colour < 3; ++colour) {
    EXPECT_EQ(commands[colour], (Bytes{0x2A, 0, 0x81, 0, 0, colour, 0, 0, 4, 0}));
  }
}

TEST_F(FramingDetailTest, ClassicMatrixLeavesTheCallersValuesInHostOrder) {
  UseFraming(false);
  WORD matrix[9] = {0x0102, 0, 0, 0, 0x0304, 0, 0, 0, 0x0506};
  ASSERT_TRUE(scanner.SendMatrix(matrix));
  // The second send is the real check. Had the first left the matrix swapped, this one would swap
  // it back and put 02 01 on the wire instead of 01 02.
  ASSERT_TRUE(scanner.SendMatrix(matrix));
  EXPECT_EQ(matrix[0], 0x0102);
  // Both sends carry the same big-endian bytes.
  EXPECT_EQ(model->LastSent(0x2A, 0x83)->at(0), 0x01);
  EXPECT_EQ(model->LastSent(0x2A, 0x83)->at(1), 0x02);
}

TEST_F(FramingDetailTest, ClassicSetWindowSendsHeaderPlusLengthAndKeepsHostOrder) {
  UseFraming(false);
  AvisionWindowParams params{};
  // 71 counts the bytes behind the 8-byte header, so the command and the data phase must both come
  // to 79, or 0x4F.
  params.Data.Length = 71;
  params.Desc.XRes = 300;
  params.Desc.PixelNum = 7500;
  params.Desc.LineNum = 100;
  ASSERT_TRUE(scanner.SetWindow(&params));
  EXPECT_EQ(Commands()[0], (Bytes{0x24, 0, 0, 0, 0, 0, 0, 0, 0x4F, 0}));
  const Bytes sent = *model->LastSent(0x24, sim::kAnyDataType);
  ASSERT_EQ(sent.size(), 79u);
  EXPECT_EQ(Bytes(sent.begin() + 6, sent.begin() + 12), (Bytes{0, 71, 0, 0, 0x01, 0x2C}));
  // The unary plus hands the macro a copy of the value, so no reference is bound to the record's
  // field, and a BYTE would print as a number.
  EXPECT_EQ(+params.Data.Length, 71);
  EXPECT_EQ(+params.Desc.XRes, 300);
  EXPECT_EQ(model->Window().bytesPerLine, 7500u);
}

TEST_F(FramingDetailTest, ClassicSetWindowNeverSendsMoreThanTheList) {
  UseFraming(false);
  AvisionWindowParams params{};
  // With the header this claims 248 bytes. Both the length in the command and the data phase must
  // be held to the size of the record, or the send would read past params.
  params.Data.Length = 0xF0;
  ASSERT_TRUE(scanner.SetWindow(&params));
  EXPECT_EQ(Commands()[0][8], sizeof(AvisionWindowParams));
  EXPECT_EQ(model->LastSent(0x24, sim::kAnyDataType)->size(), sizeof(AvisionWindowParams));
}

// Mixes inputs and expectations, filled by position in the table. pixels, kind, side, b55, b62 and
// b63 are expected in the sent block; the rest is copied into the window parameters, and
// bytesPerLine, contrast and brightness serve as both.
struct WindowCase {
  const char* name;
  BYTE imageComp;
  DWORD bytesPerLine;
  BYTE adf, setCapEx1, contrast, brightness;
  DWORD pixels, kind;
  WORD side;
  BYTE b55, b62, b63;
  BYTE rif, mfdEnable, useTrans;
  DWORD longLength;
  BYTE reserved39;
};

class SetWindowNewTest : public ProtocolFixture, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SetWindowNewTest, BuildsTheBlock) {
  const WindowCase& c = GetParam();
  AvisionWindowParams params{};
  params.Desc.ImageComp = c.imageComp;
  // The line width is split into a low word and a high byte: 0x10020 becomes 0x0020 and 1, and has
  // to come out whole at offset 35.
  params.Desc.PixelNum = WORD(c.bytesPerLine);
  params.Desc.HiBytePixelNum = BYTE(c.bytesPerLine >> 16);
  params.Desc.LineNum = 0x2345;
  params.Desc.HiByteLineNum = 1;
  params.Desc.ADF = c.adf;
  params.Desc.SetCapEx1 = c.setCapEx1;
  params.Desc.Contrast = c.contrast;
  params.Desc.Brightness = c.brightness;
  params.Desc.RIF = c.rif;
  params.Desc.MFDenable = c.mfdEnable;
  params.Desc.UseTrans = c.useTrans;
  params.Desc.LongLengthFlags = c.longLength;
  params.Desc.Reserved2[3] = c.reserved39;
  params.Desc.XRes = 600;
  params.Desc.XStart = 0x01020304;
  params.Desc.PagesPerJob = 3;
  ASSERT_TRUE(scanner.SetWindowNew(&params));
  EXPECT_EQ(Commands()[0], Padded({0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 96, 0}, 12));
  const Bytes b = *model->LastSent(0xE4, sim::kAnyDataType);
  ASSERT_EQ(b.size(), 96u);
  auto be32 = [&](size_t at) { return DWORD(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]); };
  // 96 in byte 4 is the block's own length. 04 B0 is 1200, a value that none of the fields set
  // above holds, so it comes from SetWindowNew itself; the requested 600 is found at offset 23.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 7), (Bytes{0, 0, 2, 0, 96, 0x04, 0xB0}));
  EXPECT_EQ(be32(7), 0x01020304u);
  EXPECT_EQ(b[23] << 8 | b[24], 600);
  // The pixel count is derived from bytes per line and composition: 7500 / 3 = 2500 for
  // composition 5, 2550 unchanged for 2, 100 * 8 = 800 for 1, and 0 for the unknown composition 3.
  EXPECT_EQ(be32(27), c.pixels);
  EXPECT_EQ(be32(31), 0x12345u);
  EXPECT_EQ(be32(35), c.bytesPerLine);
  EXPECT_EQ(be32(39), c.kind);
  EXPECT_EQ(b[43] << 8 | b[44], c.side);
  // A contrast or brightness of 0 goes out as 128, while other values pass unchanged, as the
  // duplex row shows with 10 and 20.
  EXPECT_EQ(b[50], c.contrast == 0 ? 128 : c.contrast);
  EXPECT_EQ(b[51], c.brightness == 0 ? 128 : c.brightness);
  EXPECT_EQ(b[55], c.b55);
  EXPECT_EQ(b[57] << 8 | b[58], 3);
  EXPECT_EQ(b[62], c.b62);
  EXPECT_EQ(b[63], c.b63);
}

// The duplex row sets both 0x10 and 0x08 in SetCapEx1 with ADF 0xC0 and expects side 4, while 0x08
// alone with ADF 0x80 gives side 5. The flatbed row has ADF 0 and expects side 0 although 0x10 is
// set.
INSTANTIATE_TEST_SUITE_P(
    Windows, SetWindowNewTest,
    ::testing::Values(
        WindowCase{"Colour", 5, 7500, 0x80, 0x00, 0, 0, 2500, 128, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        WindowCase{"GreyDuplexWinsOverBack", 2, 2550, 0xC0, 0x18, 10, 20, 2550, 16, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        WindowCase{"LineArtBackOnlyInverted", 0, 0x10020, 0x80, 0x08, 0, 0, 0x10020 * 8, 1, 5, 1, 0, 0, 0x80, 0, 0, 0, 0},
        WindowCase{"HalftoneFlatbed", 1, 100, 0x00, 0x10, 0, 0, 800, 2, 0, 0x20, 0, 0, 0x08, 0, 0, 0, 0},
        WindowCase{"UnknownComposition", 3, 100, 0x80, 0x00, 0, 0, 0, 0, 1, 0x20, 0, 0, 0, 0, 0x40, 0, 0},
        WindowCase{"DoubleFeedStopAndContinue", 5, 300, 0x80, 0x80, 0, 0, 100, 128, 1, 0, 0x1C, 0x51, 0, 0x1A, 0, 0, 0x20},
        WindowCase{"DoubleFeedNoActionLongLength", 5, 300, 0x80, 0x44, 0, 0, 100, 128, 1, 0, 0x10, 0x10, 0, 0x10, 0, 1, 0},
        WindowCase{"NoDoubleFeedCapEx1Bit2", 5, 300, 0x80, 0x04, 0, 0, 100, 128, 1, 0, 1, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmn45::protocol::testing
