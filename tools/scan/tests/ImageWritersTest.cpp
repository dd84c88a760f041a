// The side files: PNGs read back with libpng pixel by pixel, a JPEG side decoded with libjpeg,
// the metadata file read back with libxml2.
#include "tools/scan/ImageWriters.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <libxml/parser.h>
#include <png.h>

#include <cstdio>
#include <filesystem>

#include "platform/testing/TempRoot.h"
#include "tools/scan/tests/ImageDecode.h"

namespace lmn45::tools {
namespace {

using testing::Decoded;
using testing::ReadPng;

// The colour type and bit depth as stored in the file.
std::pair<int, int> StoredFormat(const std::string& path) {
  // Read through libpng's low-level interface, since the simplified reader converts the pixels and
  // so hides how they were stored. {-1, -1} stands for a file that could not be opened or read.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {-1, -1};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::pair<int, int> format{-1, -1};
  // With no error callbacks given, libpng reports a failure by jumping back here with a value
  // other than 0. The format then keeps its -1 pair, and the cleanup below runs on both paths.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    format = {png_get_color_type(png, info), png_get_bit_depth(png, info)};
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return format;
}

// One raw side with its description, and what the PNG made from it must hold. The stride may
// exceed the bytes that the pixels need; the surplus must not show up in expected.
struct PngCase {
  const char* name;
  PixelKind kind;
  unsigned width, height;
  size_t stride;
  bool bgr, whiteIsZero;
  std::vector<BYTE> data;
  std::vector<BYTE> expected;  // decoded as 8-bit grey or RGB
  int colourType, bitDepth;
};

class PngFiles : public ::testing::TestWithParam<PngCase> {
 protected:
  lmn45::testing::TempRoot root;
};

// Checks the file twice: the stored colour type and depth, then the decoded pixels. The second
// alone would not notice line art stored at 8 bits, because it decodes to the same grey values.
TEST_P(PngFiles, ReadBackAsWritten) {
  const PngCase& c = GetParam();
  const std::string path = root.Path() + "/side.png";
  RasterImage image;
  image.kind = c.kind;
  image.width = c.width;
  image.height = c.height;
  image.stride = c.stride;
  image.data = c.data.data();
  image.bgr = c.bgr;
  image.whiteIsZero = c.whiteIsZero;
  image.resolution = 300;
  std::string error;
  ASSERT_TRUE(WritePng(path, image, error)) << error;
  EXPECT_EQ(StoredFormat(path), std::make_pair(c.colourType, c.bitDepth));
  const Decoded d = ReadPng(path, c.kind == PixelKind::Colour);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, c.width);
  EXPECT_EQ(d.height, c.height);
  EXPECT_EQ(d.pixels, c.expected);
}

// LineArt traced: 0xA5 is 10100101 and the top two bits of 0xC0 are 11, which gives the ten pixels
// 255 0 255 0 0 255 0 255 255 255; the 0x77 is padding. With whiteIsZero the values turn round, so
// 0xA0 starts with 0 255 and a grey 200 becomes 255 - 200 = 55. In Grey the 99 at the end of each
// 4-byte line is dropped. ColourBgr swaps the outer bytes of each pixel, 10 20 30 to 30 20 10.
INSTANTIATE_TEST_SUITE_P(
    Sides, PngFiles,
    ::testing::Values(
        // 10 pixels of line art in 2 bytes a line, plus a padding byte: 1 is white.
        PngCase{"LineArt", PixelKind::LineArt, 10, 2, 3, false, false,
                {0xA5, 0xC0, 0x77, 0x0F, 0x40, 0x77},
                {255, 0, 255, 0, 0, 255, 0, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 255},
                PNG_COLOR_TYPE_GRAY, 1},
        PngCase{"LineArtWhiteIsZero", PixelKind::LineArt, 4, 1, 1, false, true, {0xA0},
                {0, 255, 0, 255}, PNG_COLOR_TYPE_GRAY, 1},
        PngCase{"Grey", PixelKind::Grey, 3, 2, 4, false, false, {1, 2, 3, 99, 250, 128, 0, 99},
                {1, 2, 3, 250, 128, 0}, PNG_COLOR_TYPE_GRAY, 8},
        PngCase{"GreyWhiteIsZero", PixelKind::Grey, 2, 1, 2, false, true, {0, 200}, {255, 55},
                PNG_COLOR_TYPE_GRAY, 8},
        PngCase{"Colour", PixelKind::Colour, 2, 2, 6, false, false, {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3},
                {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3}, PNG_COLOR_TYPE_RGB, 8},
        PngCase{"ColourBgr", PixelKind::Colour, 2, 1, 6, true, false, {10, 20, 30, 40, 50, 60},
                {30, 20, 10, 60, 50, 40}, PNG_COLOR_TYPE_RGB, 8}),
    [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// Two separate causes, each reported with the path. The first must also leave no file behind.
TEST(PngFile, ASideWithoutAWholeLineOrAFolderIsAFailureWithItsPath) {
  lmn45::testing::TempRoot root;
  const BYTE data[4] = {};
  RasterImage image;
  image.kind = PixelKind::Colour;
  image.width = 2;
  image.height = 1;
  image.stride = 4;  // less than the 6 bytes of two colour pixels
  image.data = data;
  std::string error;
  EXPECT_FALSE(WritePng(root.Path() + "/short.png", image, error));
  EXPECT_EQ(error, "cannot write " + root.Path() + "/short.png: the side has no whole image line");
  EXPECT_FALSE(std::filesystem::exists(root.Path() + "/short.png"));

  // Two grey pixels fit the stride of 4, so the side itself is valid now and only the missing
  // folder can fail.
  image.kind = PixelKind::Grey;
  EXPECT_FALSE(WritePng(root.Path() + "/missing/side.png", image, error));
  // Only the start of the message is compared, since the reason after it comes from the system.
  EXPECT_EQ(error.rfind("cannot write " + root.Path() + "/missing/side.png: ", 0), 0u) << error;
}

// A small grey JPEG stream made with libjpeg, as a driver-framed side would look.
std::vector<BYTE> EncodeGrey(unsigned width, unsigned height) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  // Given a null buffer, jpeg_mem_dest allocates one with malloc and enlarges it as needed; it
  // belongs to the caller, hence the free at the end.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // The defaults are chosen from in_color_space, so that has to be set first.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<BYTE> line(width);
  while (c.next_scanline < height) {
    // A slope that differs from line to line; for 24 by 16 the largest value is 23 * 8 + 15 = 199,
    // which fits a byte.
    for (unsigned x = 0; x < width; ++x) line[x] = static_cast<BYTE>(x * 8 + c.next_scanline);
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Flushes the stream and sets the final out and size, so the bytes can be copied only after it.
  jpeg_finish_compress(&c);
  std::vector<BYTE> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// The stored bytes must equal the side exactly: the writer may not encode it again. Decoding then
// shows only that the stream is whole and has its size, since JPEG does not keep pixel values
// exactly.
TEST(JpegFile, HoldsTheSideAsFramedAndDecodes) {
  lmn45::testing::TempRoot root;
  const std::vector<BYTE> side = EncodeGrey(24, 16);
  const std::string path = root.Path() + "/side.jpg";
  std::string error;
  ASSERT_TRUE(WriteBytes(path, side, error)) << error;
  const std::vector<BYTE> stored = testing::ReadFileBytes(path);
  EXPECT_EQ(stored, side);
  const Decoded d = testing::ReadJpeg(stored);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.width, 24u);
  EXPECT_EQ(d.height, 16u);
}

// The second block starts with an XML declaration, which is not allowed in the middle of a
// document. That the file parses at all shows that the declaration was not copied along.
TEST(MetadataFile, HoldsEveryBlockDocumentInOrderUnderOperation) {
  lmn45::testing::TempRoot root;
  const std::string path = root.Path() + "/side.xml";
  std::string error;
  ASSERT_TRUE(WriteMetadataXml(path,
                               {L"<Result><Address><LineOffset>0</LineOffset></Address></Result>",
                                L"<?xml version=\"1.0\"?><Result><Address><LineOffset>352</LineOffset></Address>"
                                L"<PageWasBlank/></Result>"},
                               error))
      << error;
  // Without blank nodes the first child of each Result is its Address, which the loop below relies
  // on.
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  ASSERT_NE(doc, nullptr);
  xmlNode* root_ = xmlDocGetRootElement(doc);
  EXPECT_STREQ(reinterpret_cast<const char*>(root_->name), "Operation");
  std::vector<std::string> offsets;
  for (xmlNode* r = root_->children; r != nullptr; r = r->next) {
    if (r->type != XML_ELEMENT_NODE) continue;
    EXPECT_STREQ(reinterpret_cast<const char*>(r->name), "Result");
    // The content of Address is the text of all that lies below it, here just the LineOffset
    // number.
    xmlChar* text = xmlNodeGetContent(r->children);
    offsets.emplace_back(reinterpret_cast<const char*>(text));
    xmlFree(text);
  }
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "352"}));
  xmlFreeDoc(doc);

  // An element left open makes the whole write fail, with a message that names the file.
  EXPECT_FALSE(WriteMetadataXml(root.Path() + "/bad.xml", {L"<Result>"}, error));
  EXPECT_EQ(error, "cannot write " + root.Path() + "/bad.xml: a block's metadata is not XML");
}

}  // namespace
}  // namespace lmn45::tools
