// A side framed by the driver's header and markers around the simulated engine's entropy data
// decodes with libjpeg to the simulator's page.
#include <gtest/gtest.h>

#include <vector>

#include "lld/driver/jpeg/JfifHeader.h"
#include "lld/driver/jpeg/JpegTables.h"
#include "platform/testing/TempRoot.h"
#include "sim/scan/JpegEntropy.h"
#include "sim/scan/PatternCheck.h"
#include "sim/scan/TestPattern.h"

namespace lmn45::lld::jpeg {
namespace {

using Bytes = std::vector<BYTE>;

// The side as the driver delivers it: header, the intervals with a restart marker behind each
// one but the last, end of image.
Bytes FrameSide(const sim::JpegEntropy& entropy, BYTE samplingType, DWORD bitsPerPixel, DWORD pixels,
                DWORD lines, const BYTE* tables, bool restart) {
  DWORD headerLength = 0;
  // The length is asked first to size the vector, as WriteJfifHeader takes no buffer size.
  GetJfifHeaderLength(samplingType, bitsPerPixel, &headerLength, restart);
  Bytes side(headerLength);
  WriteJfifHeader(side.data(), samplingType, bitsPerPixel, pixels, lines, 300, 300, tables, tables + 64, restart);
  BYTE restartCount = 0;
  for (size_t i = 0; i < entropy.intervals.size(); ++i) {
    side.insert(side.end(), entropy.intervals[i].begin(), entropy.intervals[i].end());
    DWORD bytes = DWORD(side.size());
    // AppendSideMarker refuses a block without two free bytes, so the room is added first while
    // bytes still marks the end of the data.
    side.resize(side.size() + kRestartMarkerLength);
    const bool last = i + 1 == entropy.intervals.size();
    // One of the two flags is set in each turn: the last interval gets the end of image, the ones
    // before it D0, D1 and so on from the side's counter.
    AppendSideMarker(side.data(), DWORD(side.size()), bytes, !last, last, restartCount);
    // Cuts the vector to what was really filled; had the marker been refused, the two spare bytes
    // would go.
    side.resize(bytes);
  }
  return side;
}

class FramedSideDecodeTest : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot m_root;
};

TEST_F(FramedSideDecodeTest, FramedSidesDecodeToTheSimulatedPage) {
  struct Case {
    BYTE samplingType;
    DWORD pixels;
    DWORD lines;
    DWORD quality;
    DWORD restartInterval;  // 0, or 65535 as the header announces
    DWORD side;
    size_t intervals;
  };
  // The 2048 x 2056 sides have 256 * 257 = 65792 MCUs of 8 x 8 pixels, 257 more than the interval
  // of 65535, so they split into two intervals. Qualities 86 and 87 lie on either side of the
  // switch from scaled to fixed tables.
  const Case cases[] = {
      {1, 203, 150, 86, 0, 0, 1},    {2, 160, 97, 50, 0, 1, 1},    {3, 64, 64, 24, 0, 0, 1},
      {4, 301, 77, 87, 0, 1, 1},     {4, 2048, 2056, 70, 65535, 0, 2},
      {3, 2048, 2056, 60, 65535, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.samplingType) << " " << c.pixels << "x" << c.lines);
    BYTE tables[kQuantizationPairSize];
    ComputeQuantizationTables(JpegScaleFactor(c.quality), tables);
    // Type 4 stands for grey here, as it does in the header writer, where types outside 1 to 3 get
    // one component.
    const bool colour = c.samplingType != 4;
    const DWORD channels = colour ? 3 : 1;
    sim::JpegSideSpec spec;
    spec.pixels = c.pixels;
    spec.lines = c.lines;
    spec.colour = colour;
    spec.samplingType = c.samplingType;
    spec.tables = tables;
    spec.restartInterval = c.restartInterval;
    const Bytes image = sim::TestPattern::Image(c.side, c.lines, c.pixels, channels);
    const sim::JpegEntropy entropy = sim::EncodeJpegEntropy(spec, image);
    ASSERT_TRUE(entropy.ok);
    // Guards the table itself: with an unexpected interval count the restart markers would not be
    // exercised as intended.
    ASSERT_EQ(entropy.intervals.size(), c.intervals);
    const Bytes side =
        FrameSide(entropy, c.samplingType, colour ? 24 : 8, c.pixels, c.lines, tables, c.restartInterval != 0);
    const sim::DecodedImage decoded = sim::DecodeJpeg(side.data(), side.size());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.warnings, 0) << "a misplaced marker or byte makes libjpeg warn";
    ASSERT_EQ(decoded.components, channels);
    const int worst = sim::PatternDifference(decoded, c.side, c.pixels, c.lines);
    // Checked apart from the upper limit, because a negative result would pass the test for at
    // most 8.
    EXPECT_GE(worst, 0) << "the side's size";
    // The limit is half the distance between tiles, so coding loss passes but a tile showing its
    // neighbour's level doesn't.
    EXPECT_LE(worst, 8) << "the tiles are 16 levels apart";
  }
}

// Shows that the decode check can fail: the same framing with one marker removed must not decode
// cleanly.
TEST_F(FramedSideDecodeTest, ALostMarkerShowsInTheDecodedPage) {
  BYTE tables[kQuantizationPairSize];
  ComputeQuantizationTables(JpegScaleFactor(70), tables);
  sim::JpegSideSpec spec;
  spec.pixels = 2048;
  spec.lines = 2056;
  spec.tables = tables;
  spec.restartInterval = 65535;
  const sim::JpegEntropy entropy = sim::EncodeJpegEntropy(spec, sim::TestPattern::Image(0, 2056, 2048, 1));
  ASSERT_EQ(entropy.intervals.size(), 2u);
  Bytes side = FrameSide(entropy, 4, 8, 2048, 2056, tables, true);
  // Drop the restart marker behind the first interval.
  const size_t markerAt = 334 + entropy.intervals[0].size();
  // 334 is the grey header with a restart interval: 20 + 69 + 6 + 216 + 13 + 10. The check makes
  // sure that a marker is what gets erased.
  ASSERT_EQ(side[markerAt], 0xFF);
  side.erase(side.begin() + markerAt, side.begin() + markerAt + 2);
  const sim::DecodedImage decoded = sim::DecodeJpeg(side.data(), side.size());
  // libjpeg may give up or resynchronise with a warning; either one counts as noticed.
  EXPECT_TRUE(!decoded.ok || decoded.warnings > 0);
}

}  // namespace
}  // namespace lmn45::lld::jpeg
