/*
 * Checks the JPEG header written for one scanned side: its length, frame dimensions, densities and
 * quantization tables. Each case builds a window descriptor with Window, compares the announced
 * header length, writes into a buffer of exactly that size and reads fields back at known offsets.
 * The second test stores a table pair first, because the writer takes the tables from that shared
 * state and not from an argument.
 */
#include "lld/driver/jpeg/JfifSide.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lld/driver/jpeg/JpegTables.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::lld::jpeg {
namespace {

using Bytes = std::vector<BYTE>;

// Splits both counts into a low word and a high byte: 70000 lines become 4464 in LineNum and 1 in
// HiByteLineNum.
AvisionWindowDesc Window(BYTE imageComp, BYTE sampling, DWORD bytesPerLine, DWORD lines, bool duplex) {
  AvisionWindowDesc desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.XRes = 300;
  desc.YRes = 200;
  desc.ImageComp = imageComp;
  desc.CompressType = 1;
  desc.CompressArg = sampling;
  desc.PixelNum = WORD(bytesPerLine);
  desc.HiBytePixelNum = BYTE(bytesPerLine >> 16);
  desc.LineNum = WORD(lines);
  desc.HiByteLineNum = BYTE(lines >> 16);
  desc.SetCapEx1 = duplex ? 0x10 : 0;
  return desc;
}

class JfifSideTest : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot m_root;
};

TEST_F(JfifSideTest, EachSideCarriesItsOwnHeight) {
  struct Case {
    const char* name;
    AvisionWindowDesc desc;
    bool restart;
    DWORD length;
    size_t frameAt;
    WORD height;
    WORD width;
  };
  // The height is halved for duplex first and capped at 65535 afterwards, so 140000 lines give
  // 70000 and then 65535. A restart interval adds 6 bytes ahead of the frame, which moves it from
  // 158 to 164 or from 89 to 95.
  const Case cases[] = {
      {"colour duplex: half the window's lines", Window(5, 1, 7440, 7008, true), false, 623, 158, 3504, 2480},
      {"colour simplex", Window(5, 3, 7440, 3504, false), true, 629, 164, 3504, 2480},
      {"grey simplex above the largest height", Window(2, 4, 2480, 70000, false), false, 328, 89, 65535, 2480},
      {"grey duplex of a long page", Window(2, 4, 2480, 140000, true), true, 334, 95, 65535, 2480},
      {"grey duplex just below the cap", Window(2, 4, 2480, 131070, true), false, 328, 89, 65535, 2480},
      {"line count with its high byte", Window(2, 4, 100, 65536 + 1000, true), false, 328, 89, 33268, 100},
      {"grey window with a colour argument", Window(2, 2, 100, 50, false), false, 328, 89, 50, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JfifSideHeaderLength(c.desc, c.restart), c.length) << c.name;
    Bytes header(c.length);
    DWORD length = 0;
    ASSERT_TRUE(WriteJfifSideHeader(header.data(), DWORD(header.size()), c.desc, c.restart, &length)) << c.name;
    EXPECT_EQ(length, c.length);
    ASSERT_EQ(header[c.frameAt + 1], 0xC0) << c.name;
    // Marker, segment length and precision take five bytes, so the height follows at 5 and the
    // width at 7, high byte first.
    EXPECT_EQ(WORD(header[c.frameAt + 5] << 8 | header[c.frameAt + 6]), c.height) << c.name;
    EXPECT_EQ(WORD(header[c.frameAt + 7] << 8 | header[c.frameAt + 8]), c.width) << c.name;
    EXPECT_EQ(WORD(header[14] << 8 | header[15]), 300) << c.name;
    EXPECT_EQ(WORD(header[16] << 8 | header[17]), 200) << c.name;
  }
}

TEST_F(JfifSideTest, HeaderUsesTheTablesInUseAndNeedsRoom) {
  BYTE pair[kQuantizationPairSize];
  ComputeQuantizationTables(JpegScaleFactor(30), pair);
  SetQuantizationTablesInUse(pair);
  const AvisionWindowDesc desc = Window(5, 2, 300, 100, false);
  Bytes header(623, 0xEE);
  DWORD length = 0;
  EXPECT_FALSE(WriteJfifSideHeader(header.data(), 622, desc, false, &length));
  // The needed length is reported even when the call fails.
  EXPECT_EQ(length, 623u);
  EXPECT_EQ(header, Bytes(623, 0xEE)) << "nothing written into a buffer that is too small";
  EXPECT_FALSE(WriteJfifSideHeader(nullptr, 623, desc, false, &length));
  ASSERT_TRUE(WriteJfifSideHeader(header.data(), 623, desc, false, &length));
  // The header holds zig-zag order, the pair natural order. The second table starts at 25 + 64 + 5
  // = 94, after its own segment's marker, length and table number.
  for (DWORD i = 0; i < 64; ++i) {
    EXPECT_EQ(header[25 + i], pair[kZigZag[i]]) << i;
    EXPECT_EQ(header[94 + i], pair[64 + kZigZag[i]]) << i;
  }
}

}  // namespace
}  // namespace lmn45::lld::jpeg
