/*
 * Checks the header writer and the markers byte by byte, with libjpeg as the independent
 * reference. ReferenceHeader compresses an image with the same size, densities and tables,
 * Segments splits both streams into marker segments, and the main test compares them pairwise. The
 * remaining tests cover a grey type at colour depth, the size cap, missing arguments, marker
 * numbering and the room check for a block. The fixture supplies one table pair, luminance in the
 * first 64 bytes and chrominance behind it.
 */
#include "lld/driver/jpeg/JfifHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "lld/driver/jpeg/JpegTables.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::lld::jpeg {
namespace {

using Bytes = std::vector<BYTE>;

struct Segment {
  BYTE marker;
  Bytes bytes;  // the whole segment, marker included
};

// The marker segments of a stream up to and including start of scan.
std::vector<Segment> Segments(const Bytes& stream) {
  std::vector<Segment> segments;
  size_t at = 0;
  // A stream without a start of image yields an empty list.
  if (stream.size() < 2 || stream[0] != 0xFF || stream[1] != 0xD8) return segments;
  segments.push_back({0xD8, {0xFF, 0xD8}});
  at = 2;
  // Four bytes are needed to read a marker and its length field.
  while (at + 4 <= stream.size() && stream[at] == 0xFF) {
    // The length counts its own two bytes but not the marker, hence the 2 + length in the steps
    // below.
    const size_t length = size_t(stream[at + 2]) << 8 | stream[at + 3];
    if (at + 2 + length > stream.size()) break;
    segments.push_back({stream[at + 1], Bytes(stream.begin() + at, stream.begin() + at + 2 + length)});
    const BYTE marker = stream[at + 1];
    at += 2 + length;
    // Entropy-coded data follows the start of scan and has no length field to step over.
    if (marker == 0xDA) break;
  }
  return segments;
}

// The header libjpeg writes for an image of these values, with the same tables.
Bytes ReferenceHeader(BYTE samplingType, DWORD pixels, DWORD lines, WORD xRes, WORD yRes, const BYTE* tables,
                      bool restart) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* stream = nullptr;
  unsigned long size = 0;
  // With a null stream libjpeg allocates the buffer itself; it belongs to this function and is
  // freed after the copy into result.
  jpeg_mem_dest(&info, &stream, &size);
  const bool colour = samplingType >= 1 && samplingType <= 3;
  info.image_width = pixels;
  info.image_height = lines;
  info.input_components = colour ? 3 : 1;
  info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  // Needs the input colour space set above, and resets the version, density, restart interval and
  // sampling factors, so those are assigned after it.
  jpeg_set_defaults(&info);
  // The driver writes version 1.00, while libjpeg defaults to 1.01.
  info.JFIF_minor_version = 0;
  // Unit 1 means dots per inch, the same unit byte the driver writes.
  info.density_unit = 1;
  info.X_density = xRes;
  info.Y_density = yRes;
  info.restart_interval = restart ? 65535 : 0;
  unsigned int natural[64];
  for (int t = 0; t < (colour ? 2 : 1); ++t) {
    for (int i = 0; i < 64; ++i) natural[i] = tables[t * 64 + i];
    // A scale of 100 takes the entries as they are. libjpeg expects natural order here and does
    // the zig-zag itself when writing.
    jpeg_add_quant_table(&info, t, natural, 100, TRUE);
  }
  if (colour) {
    // The factors of the first component alone select the type, as the chrominance components stay
    // at 1 x 1: type 1 gives 2 x 2, type 2 gives 2 x 1, type 3 gives 1 x 1.
    info.comp_info[0].h_samp_factor = samplingType == 3 ? 1 : 2;
    info.comp_info[0].v_samp_factor = samplingType == 1 ? 2 : 1;
  }
  jpeg_start_compress(&info, TRUE);
  // Flat grey content is enough, because the comparison ends at the start of scan and the standard
  // Huffman tables don't depend on the pixels.
  Bytes row(size_t(pixels) * info.input_components, 128);
  JSAMPROW rowPointer = row.data();
  while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, &rowPointer, 1);
  // Must come before stream and size are read, since the memory destination sets their final
  // values here.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes result(stream, stream + size);
  std::free(stream);
  return result;
}

class JfifHeaderTest : public ::testing::Test {
 protected:
  // Quality 60 gives factor 80, so the tables differ from both the base pair and the fixed pair,
  // and a mix-up would show.
  JfifHeaderTest() { ComputeQuantizationTables(JpegScaleFactor(60), m_tables); }
  lmn45::testing::TempRoot m_root;
  BYTE m_tables[kQuantizationPairSize];
};

TEST_F(JfifHeaderTest, HeadersMatchTheStandardSegmentsForEverySamplingType) {
  struct Case {
    BYTE samplingType;
    DWORD bitsPerPixel;
    bool restart;
    DWORD length;
    Bytes frame;  // SOF0 for 40 x 24 pixels
    Bytes scan;   // SOS
  };
  const Bytes colourScan = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
  const Bytes greyScan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
  auto colourFrame = [](BYTE sampling) {
    return Bytes{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 24, 0x00, 40, 0x03, 0x01, sampling, 0x00,
                 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
  };
  const Bytes greyFrame = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 24, 0x00, 40, 0x01, 0x01, 0x11, 0x00};
  // Colour is 20 + 2 * 69 + 2 * 216 + 19 + 14 = 623 bytes, grey 20 + 69 + 216 + 13 + 10 = 328; a
  // restart interval adds 6.
  const Case cases[] = {
      {1, 24, false, 623, colourFrame(0x22), colourScan}, {1, 24, true, 629, colourFrame(0x22), colourScan},
      {2, 24, false, 623, colourFrame(0x21), colourScan}, {2, 24, true, 629, colourFrame(0x21), colourScan},
      {3, 24, false, 623, colourFrame(0x11), colourScan}, {3, 24, true, 629, colourFrame(0x11), colourScan},
      {4, 8, false, 328, greyFrame, greyScan},            {4, 8, true, 334, greyFrame, greyScan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.samplingType) << " restart " << c.restart);
    DWORD length = 0;
    ASSERT_TRUE(GetJfifHeaderLength(c.samplingType, c.bitsPerPixel, &length, c.restart));
    ASSERT_EQ(length, c.length);
    // The 16 extra bytes reveal a header longer than the announced length.
    Bytes header(length + 16, 0xEE);
    ASSERT_TRUE(WriteJfifHeader(header.data(), c.samplingType, c.bitsPerPixel, 40, 24, 300, 200, m_tables,
                                m_tables + 64, c.restart));
    EXPECT_EQ(header[length], 0xEE) << "nothing written behind the header";
    header.resize(length);
    // Fixed layout: SOI, APP0 with the densities, the tables, DRI before the frame.
    const Bytes start = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                         0x01, 0x00, 0x01, 0x01, 0x2C, 0x00, 0xC8, 0x00, 0x00};
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 20), start);
    // The frame follows the start and the quantization segments: 20 + 2 * 69 = 158 with two
    // tables, 20 + 69 = 89 with one.
    const size_t frameAt = c.bitsPerPixel == 24 ? 158 : 89;
    const size_t dri = c.restart ? 6 : 0;
    if (c.restart) {
      EXPECT_EQ(Bytes(header.begin() + frameAt, header.begin() + frameAt + 6),
                (Bytes{0xFF, 0xDD, 0x00, 0x04, 0xFF, 0xFF}));
    }
    EXPECT_EQ(Bytes(header.begin() + frameAt + dri, header.begin() + frameAt + dri + c.frame.size()), c.frame);
    EXPECT_EQ(Bytes(header.end() - c.scan.size(), header.end()), c.scan);
    // Every segment equals the one libjpeg writes for the same image and tables (libjpeg puts
    // its DRI behind the Huffman tables; the order of the others is the same).
    auto ours = Segments(header);
    auto reference = Segments(ReferenceHeader(c.samplingType, 40, 24, 300, 200, m_tables, c.restart));
    auto moveRestartLast = [](std::vector<Segment>& list) {
      // A stable partition keeps the order of the other segments, so the pairwise comparison still
      // checks that order.
      std::stable_partition(list.begin(), list.end(), [](const Segment& s) { return s.marker != 0xDD; });
    };
    moveRestartLast(ours);
    moveRestartLast(reference);
    // Has to stop the test on a mismatch, since the loop indexes both lists by the size of one.
    ASSERT_EQ(ours.size(), reference.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].bytes, reference[i].bytes) << "segment " << i << " marker " << std::hex << int(ours[i].marker);
    }
  }
}

TEST_F(JfifHeaderTest, OtherTypeOnAColourWindowKeepsTheColourTables) {
  DWORD length = 0;
  ASSERT_TRUE(GetJfifHeaderLength(4, 24, &length, false));
  // Two table sets with the one-component frame and scan: 20 + 138 + 432 + 13 + 10 = 613.
  EXPECT_EQ(length, 613u);
  ASSERT_TRUE(GetJfifHeaderLength(0, 24, &length, true));
  EXPECT_EQ(length, 619u);
  Bytes header(619);
  ASSERT_TRUE(WriteJfifHeader(header.data(), 0, 24, 40, 24, 300, 300, m_tables, m_tables + 64, true));
  // The vector has exactly the announced length, so the grey scan must be its last ten bytes.
  EXPECT_EQ(Bytes(header.end() - 10, header.end()), (Bytes{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}));
}

TEST_F(JfifHeaderTest, FrameHeightIsTheSideOwnLinesCappedAtTheLargestHeight) {
  struct Case {
    DWORD lines;
    DWORD pixels;
    WORD height;
    WORD width;
  };
  // 65536 is the first value that needs the cap; cut to 16 bits it would become a height of 0.
  const Case cases[] = {{3504, 2480, 3504, 2480}, {65535, 100, 65535, 100}, {65536, 100, 65535, 100},
                        {70000, 70000, 65535, 65535}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    Bytes header(328);
    ASSERT_TRUE(WriteJfifHeader(header.data(), 4, 8, c.pixels, c.lines, 300, 300, m_tables, m_tables + 64, false));
    // The frame starts at 89 in a grey header; marker, length and precision take 5 bytes, then
    // come height and width, high byte first.
    EXPECT_EQ(WORD(header[89 + 5] << 8 | header[89 + 6]), c.height) << c.lines;
    EXPECT_EQ(WORD(header[89 + 7] << 8 | header[89 + 8]), c.width) << c.pixels;
  }
}

TEST_F(JfifHeaderTest, NullOutputOrTableFails) {
  Bytes header(623);
  EXPECT_FALSE(WriteJfifHeader(nullptr, 1, 24, 40, 24, 300, 300, m_tables, m_tables + 64, false));
  EXPECT_FALSE(WriteJfifHeader(header.data(), 1, 24, 40, 24, 300, 300, m_tables, nullptr, false));
  EXPECT_TRUE(WriteJfifHeader(header.data(), 4, 8, 40, 24, 300, 300, m_tables, nullptr, false))
      << "grey needs no chrominance table";
}

TEST_F(JfifHeaderTest, MarkersInsideAndAtTheEndOfASide) {
  struct Case {
    DWORD n;
    BYTE second;
  };
  // The second byte is D0 plus n mod 8: 255 is 31 * 8 + 7, which gives D7.
  const Case cases[] = {{0, 0xD0}, {7, 0xD7}, {8, 0xD0}, {9, 0xD1}, {255, 0xD7}};
  for (const Case& c : cases) {
    BYTE marker[2] = {};
    WriteRestartMarker(c.n, marker);
    EXPECT_EQ(marker[0], 0xFF);
    EXPECT_EQ(marker[1], c.second) << c.n;
  }
  BYTE end[2] = {};
  WriteEndOfImage(end);
  EXPECT_EQ(end[0], 0xFF);
  EXPECT_EQ(end[1], 0xD9);
}

TEST_F(JfifHeaderTest, BlocksOfASideGetTheirMarkers) {
  struct Step {
    DWORD bytes;
    DWORD capacity;
    bool endsInterval;
    bool endsSide;
    bool ok;
    Bytes tail;  // what stands behind the block's data afterwards
    BYTE countAfter;
  };
  // One side: counter from 0, intervals 0..8 then wrapping, the end of image at the side end.
  const Step steps[] = {
      {10, 12, false, false, true, {0xEE, 0xEE}, 0}, {10, 12, true, false, true, {0xFF, 0xD0}, 1},
      {10, 11, true, false, false, {0xEE, 0xEE}, 1}, {10, 12, true, false, true, {0xFF, 0xD1}, 2},
      {10, 12, true, true, true, {0xFF, 0xD9}, 2},   {0, 2, false, true, true, {0xFF, 0xD9}, 2},
  };
  // The counter runs on through the steps, so their order matters: the refused third step leaves
  // it at 1, and the fourth then writes D1.
  BYTE count = 0;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    // The vector has two bytes behind the data even where the step states less capacity, so the
    // tail can be read to prove that a refused call wrote nothing.
    Bytes block(s.bytes + 2, 0xEE);
    DWORD bytes = s.bytes;
    EXPECT_EQ(AppendSideMarker(block.data(), s.capacity, bytes, s.endsInterval, s.endsSide, count), s.ok) << i;
    // bytes grows by 2 when a marker was due and had room, and stays put otherwise.
    EXPECT_EQ(bytes, s.bytes + (s.ok && (s.endsInterval || s.endsSide) ? 2 : 0)) << i;
    EXPECT_EQ(Bytes(block.begin() + s.bytes, block.begin() + s.bytes + 2), s.tail) << i;
    EXPECT_EQ(count, s.countAfter) << i;
  }
  // A count past 7 wraps in the marker: 9 mod 8 is 1, so D1 is expected.
  count = 9;
  Bytes block(2);
  DWORD bytes = 0;
  ASSERT_TRUE(AppendSideMarker(block.data(), 2, bytes, true, false, count));
  EXPECT_EQ(block, (Bytes{0xFF, 0xD1})) << "marker 9 of a side";
}

}  // namespace
}  // namespace lmn45::lld::jpeg
