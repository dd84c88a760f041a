/*
 * Checks the XML document that GenerateMetaData writes for a block of image data, and what is left
 * behind when it cannot write one. A test makes a job from the template and a settings text, sets
 * the counters its case needs, calls GenerateMetaData with a window descriptor and reads the
 * returned string back by XPath. The fixture holds the template and the latest job input, so jobs
 * are made and used one after another. The order of calls matters in the tests on settings,
 * because values read from a settings text are kept for later calls.
 */
#include "lld/driver/metadata/MetaData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/log/testing/FakeLog.h"
#include "lld/driver/metadata/tests/MetaDataFixture.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::lld::metadata {
namespace {

using namespace lmn45::lld::metadata::testing;

// Every element of the template.
const wchar_t* const kTemplateElements[] = {
    L"/Result/Address/Page", L"/Result/Address/Image", L"/Result/Address/Side", L"/Result/Address/ScanMode",
    L"/Result/Address/OverScan", L"/Result/Address/Crop", L"/Result/Address/LineOffset",
    L"/Result/Address/NumberOfLines", L"/Result/Address/ByteOffset", L"/Result/Address/NumberOfBytes",
    L"/Result/Address/DocumentSource", L"/Result/Address/ImageSource", L"/Result/Address/ImageSourceFrontSide",
    L"/Result/Address/ImageSourceBackSide", L"/Result/Address/Stream", L"/Result/Address/StreamFrontSide",
    L"/Result/Address/StreamBackSide", L"/Result/Address/LinesPerSide", L"/Result/Address/SideOrder",
    L"/Result/Address/ImageFromTheStream", L"/Result/Address/ScannerInterface", L"/Result/Address/USB_VID",
    L"/Result/Address/USB_PID", L"/Result/Address/USB_MI", L"/Result/Format/Pixels", L"/Result/Format/Interleave",
    L"/Result/Format/Alignment", L"/Result/Format/Compression", L"/Result/Format/LineOrder",
    L"/Result/Format/PixelOrder", L"/Result/Format/PixelGender", L"/Result/Format/BitOrder",
    L"/Result/Format/BytesPerLine", L"/Result/Format/BitsPerPixel", L"/Result/Format/JPG_MCU",
    L"/Result/ImageDimensions/Top", L"/Result/ImageDimensions/Left", L"/Result/ImageDimensions/Width",
    L"/Result/ImageDimensions/Length", L"/Result/ImageDimensions/AddLines", L"/Result/Resolutions/X",
    L"/Result/Resolutions/Y", L"/Result/EstimateLength", L"/Result/EstimateImageSize", L"/Result/ImageSize",
    L"/Result/GammaApplied"};

// One expectation for Check. An empty string is not the same as null here: it asks for an
// element's text to be empty.
struct Expect {
  const wchar_t* xpath;
  const wchar_t* value;  // null: the element must be absent
};

// Loads the template anew for each test and holds the input behind the job in use.
class MetaDataTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a template that did not load
  // shows up once here and not as a row of wrong elements.
  void SetUp() override {
    m_template = LoadTemplate();
    ASSERT_FALSE(m_template.empty()) << "resource 120 with its byte-order mark";
  }

  // Builds the JobInput from the loaded template and the given settings text, and keeps it in
  // m_input so that it outlives this call. The next call replaces and destroys it, so finish with
  // one job before asking for another.
  MetaDataJob Job(const std::wstring& current) {
    m_input = std::make_unique<JobInput>(m_template, current);
    return m_input->Job();
  }

  // Works through the list with EXPECT, so a wrong element does not hide the ones after it. The
  // name goes into each message, because the tests run many cases through this one place.
  static void Check(const ResultDocument& doc, const std::vector<Expect>& expects, const char* name) {
    for (const Expect& e : expects) {
      if (e.value == nullptr) {
        // The path is narrowed character by character for the message, which loses nothing as long
        // as the paths stay plain ASCII.
        EXPECT_FALSE(doc.Has(e.xpath)) << name << ": " << std::string(e.xpath, e.xpath + wcslen(e.xpath));
      } else {
        EXPECT_EQ(doc.Text(e.xpath), e.value) << name << ": " << std::string(e.xpath, e.xpath + wcslen(e.xpath));
      }
    }
  }

  lmn45::testing::TempRoot m_root;
  std::wstring m_template;
  std::unique_ptr<JobInput> m_input;
};

// Reads the template itself, without GenerateMetaData. It gives the baseline for the later tests:
// USB_VID 2F45, for example, is already in the template and is expected again in a generated
// document.
TEST_F(MetaDataTest, TemplateHoldsEveryElementWithItsText) {
  BSTR text = SysAllocString(m_template.c_str());
  ResultDocument doc(text);
  // The document is queried after its source string is gone, so ResultDocument has to take what it
  // needs in its constructor.
  SysFreeString(text);
  ASSERT_TRUE(doc.Ok());
  // A count of exactly 1 catches a doubled element as well as a lost one.
  for (const wchar_t* element : kTemplateElements) EXPECT_EQ(doc.Count(element), 1);
  Check(doc, {{L"/Result/Address/USB_VID", L"2F45"}, {L"/Result/Address/USB_PID", L"0145"},
              {L"/Result/Address/USB_MI", L"00"}, {L"/Result/Address/ScannerInterface", L"USB"},
              {L"/Result/ImageSize", L"11220000"}, {L"/Result/Address/ImageSourceFrontSide", L""}},
        "template");
}

// Runs single blocks through GenerateMetaData with the side's counters set by hand. The counters
// already include the block being described, so the block's own size is subtracted to find where
// it starts.
TEST_F(MetaDataTest, BlocksOfASideDescribeWhereTheyStand) {
  struct Case {
    const char* name;
    std::wstring stream;
    AvisionWindowDesc desc;
    // For line art a byte holds eight pixels, so 360 bytes give a Width of 2880. In the crop case
    // the 7500 given here is replaced in the document by 6000, worked out from the cropped width.
    DWORD bytesPerLine;
    // Lines in this block. The JPEG cases pass 0, since their blocks are measured in bytes alone.
    DWORD lines;
    DWORD bytes;
    // Length and ImageSize stay 0 until this is true. The middle line-art block expects 0 for
    // both, and the last one expects 3504 lines and 3504 * 360 = 1261440 bytes.
    bool sideEnded;
    bool backSide;
    // Lines of the side up to and including this block. With 1352 here and 352 in the block,
    // LineOffset is 1000 and ByteOffset is 1000 * 360 = 360000.
    DWORD sideLines;
    // Bytes of the side up to and including this block, which place a JPEG block. At the JPEG side
    // end 623 + 40000 + 2 + 10002 = 50627 is the ImageSize, and 50627 - 10002 = 40625 is expected
    // as both ByteOffset and LineOffset.
    DWORD sideBytes;
    // Width in pixels, expected in the document at a side end when it is not 0, as with 1700 for
    // JPEG and 2000 for crop. The line-art side end passes 0.
    DWORD extendedInfo1;
    // Length in lines at a side end. With compression 3 and a window of 2200 lines, 2100 here
    // leaves AddLines at 2200 - 2100 = 100. With compression 1 a length of 2000 still expects
    // AddLines 0.
    DWORD extendedInfo2;
    // When true, PageWasBlank is expected as the last child of Result. It is not part of the
    // template, so the first case expects it to be absent.
    bool blank;
    // Expected unchanged in JPG_MCU, as the 17 of the JPEG side end shows.
    DWORD mcu;
    std::vector<Expect> expects;
  };
  // The blank back page has a duplex window of 4400 lines that covers both sides, so its
  // EstimateLength is 4400 / 2 = 2200. The simplex line-art window of 3504 lines is taken whole,
  // which makes its EstimateImageSize 3504 * 360 = 1261440.
  const Case cases[] = {
      {"middle block of a line-art side", L"Mono", Window(300, 0, 3504, false), 360, 352, 126720, false, false,
       1352, 1352 * 360, 0, 0, false, 0,
       {{L"/Result/Address/NumberOfLines", L"352"}, {L"/Result/Address/LineOffset", L"1000"},
        {L"/Result/Address/ByteOffset", L"360000"}, {L"/Result/Address/NumberOfBytes", L"126720"},
        {L"/Result/ImageDimensions/Length", L"0"}, {L"/Result/ImageSize", L"0"},
        {L"/Result/ImageDimensions/Width", L"2880"}, {L"/Result/Address/Side", L"Front"},
        {L"/Result/Address/ScanMode", L"Simplex"}, {L"/Result/Address/ImageSource", L"Front1"},
        {L"/Result/Address/Stream", L"Mono1"}, {L"/Result/Address/DocumentSource", L"ADF"},
        {L"/Result/Format/BitsPerPixel", L"1"}, {L"/Result/Format/Pixels", L"SingleChannel"},
        {L"/Result/Format/Interleave", L"Pixel"}, {L"/Result/Format/PixelGender", L"WhiteIsZero"},
        {L"/Result/Format/BytesPerLine", L"360"}, {L"/Result/Format/Compression", L"None"},
        {L"/Result/EstimateLength", L"3504"}, {L"/Result/EstimateImageSize", L"1261440"},
        {L"/Result/ImageDimensions/Left", L"300"}, {L"/Result/ImageDimensions/Top", L"150"},
        {L"/Result/Resolutions/X", L"300"}, {L"/Result/GammaApplied", L"0"},
        {L"/Result/Address/USB_VID", L"2F45"}, {L"/Result/Address/USB_PID", L"0145"},
        {L"/Result/PageWasBlank", nullptr}}},
      {"last block of that side", L"Mono", Window(300, 0, 3504, false), 360, 336, 120960, true, false, 3504,
       3504 * 360, 0, 0, false, 0,
       {{L"/Result/ImageDimensions/Length", L"3504"}, {L"/Result/ImageSize", L"1261440"},
        {L"/Result/Address/LineOffset", L"3168"}, {L"/Result/ImageDimensions/AddLines", L"0"}}},
      {"JPEG header block", L"Color", Window(200, 5, 2200, false, 1), 5100, 0, 623, false, false, 0, 623, 0, 0,
       false, 0,
       {{L"/Result/Address/NumberOfBytes", L"623"}, {L"/Result/Address/LineOffset", L"0"},
        {L"/Result/Address/ByteOffset", L"0"}, {L"/Result/Address/NumberOfLines", nullptr},
        {L"/Result/Format/BytesPerLine", nullptr}, {L"/Result/Format/Compression", L"JPG"},
        {L"/Result/Format/Pixels", L"RGB"}, {L"/Result/Format/Interleave", L"Plane"},
        {L"/Result/Format/BitsPerPixel", L"24"}, {L"/Result/ImageSize", L"0"}}},
      {"JPEG side end counts header and markers", L"Color", Window(200, 5, 2200, false, 3), 5100, 0, 10002, true,
       false, 0, 623 + 40000 + 2 + 10002, 1700, 2100, false, 17,
       {{L"/Result/Address/LineOffset", L"40625"}, {L"/Result/Address/ByteOffset", L"40625"},
        {L"/Result/Address/NumberOfBytes", L"10002"}, {L"/Result/ImageSize", L"50627"},
        {L"/Result/ImageDimensions/Length", L"2100"}, {L"/Result/ImageDimensions/AddLines", L"100"},
        {L"/Result/ImageDimensions/Width", L"1700"}, {L"/Result/Format/JPG_MCU", L"17"}}},
      {"JPEG of compression 1 adds no lines", L"Gray", Window(200, 2, 2200, false, 1), 1700, 0, 500, true, false,
       0, 328 + 500, 1700, 2000, false, 3,
       {{L"/Result/ImageDimensions/AddLines", L"0"}, {L"/Result/ImageDimensions/Length", L"2000"},
        {L"/Result/Address/LineOffset", L"328"}}},
      {"blank back page of a duplex job", L"Gray", Window(200, 2, 4400, true), 1700, 100, 170000, true, true, 2200,
       2200 * 1700, 0, 0, true, 0,
       {{L"/Result/Address/Side", L"Back"}, {L"/Result/Address/ScanMode", L"Duplex"},
        {L"/Result/Address/ImageSource", L"Back1"}, {L"/Result/Address/Stream", L"Gray2"},
        {L"/Result/PageWasBlank", L""}, {L"/Result/EstimateLength", L"2200"},
        {L"/Result/Format/Interleave", L"Pixel"}, {L"/Result/*[last()][self::PageWasBlank]", L""}}},
      {"crop side end takes the scanner's width and length", L"Color",
       [] {
         // Crop mode is not among the arguments given to Window, so the descriptor is changed
         // before use. Cropping to 2000 pixels of three bytes gives 6000 bytes per line, and 10
         // lines then give NumberOfBytes 60000 in place of the 75000 passed in. Length is the 2950
         // from extendedInfo2, not the 3000 lines counted for the side.
         auto d = Window(300, 5, 3504, false);
         d.IPCropMode = 1;
         return d;
       }(),
       7500, 10, 75000, true, false, 3000, 3000 * 7500, 2000, 2950, false, 0,
       {{L"/Result/Format/BytesPerLine", L"6000"}, {L"/Result/ImageDimensions/Width", L"2000"},
        {L"/Result/ImageDimensions/Length", L"2950"}, {L"/Result/Address/Crop", L"On"},
        {L"/Result/Address/NumberOfBytes", L"60000"}}},
  };
  for (const Case& c : cases) {
    MetaDataJob job = Job(CurrentSettings(c.stream));
    job.bytesPerLine = c.bytesPerLine;
    job.backSide = c.backSide;
    job.sideLines = c.sideLines;
    job.sideBytes = c.sideBytes;
    BSTR out = nullptr;
    // ASSERT and not EXPECT, because without a document the checks that follow have nothing to
    // read.
    ASSERT_TRUE(GenerateMetaData(c.desc, c.lines, c.bytes, c.sideEnded, &out, L"ADF", c.extendedInfo1,
                                 c.extendedInfo2, 0, c.blank, c.mcu, job))
        << c.name;
    ResultDocument doc(out);
    SysFreeString(out);
    ASSERT_TRUE(doc.Ok()) << c.name;
    Check(doc, c.expects, c.name);
    // Every template element stays, but the two a JPEG document leaves out.
    for (const wchar_t* element : kTemplateElements) {
      // Held as a std::wstring so that == compares the characters. Two wchar_t pointers would
      // compare by address.
      const std::wstring path = element;
      const bool jpegOnly = path == L"/Result/Address/NumberOfLines" || path == L"/Result/Format/BytesPerLine";
      EXPECT_EQ(doc.Count(element), c.desc.CompressType != 0 && jpegOnly ? 0 : 1) << c.name;
    }
  }
}

// Shows how the job's own state, apart from the block's size, changes the Address and Format
// elements. The second and third rows each differ from the first in one input, so a changed result
// can be put down to that input.
TEST_F(MetaDataTest, JobStateReachesTheAddress) {
  struct Case {
    const char* name;
    // The exchange of sides needs duplex. The first two rows differ only here: duplex turns Front
    // into Back, simplex keeps Front, and both expect LineOrder BottomUp.
    bool duplex;
    bool backSide;
    // True in all four rows, yet the last two expect TopDown, so the flag alone does not turn a
    // page.
    bool mediaFlag;
    // The only input in which the third row differs from the first. It brings Side back to Front
    // and LineOrder back to TopDown.
    bool adfAndFlatbed;
    DWORD pageInJob;
    // The last row sets 1 here with pageInJob 3 and expects ImageFromTheStream 2.
    DWORD mediaFlagPages;
    const wchar_t* source;
    std::vector<Expect> expects;
  };
  const Case cases[] = {
      {"first page turned over: sides and orders exchanged", true, false, true, false, 1, 0, L"ADF",
       {{L"/Result/Address/Side", L"Back"}, {L"/Result/Address/ImageSource", L"Back1"},
        {L"/Result/Format/LineOrder", L"BottomUp"}, {L"/Result/Format/PixelOrder", L"RightLeft"}}},
      {"simplex first page keeps its side", false, false, true, false, 1, 0, L"ADF",
       {{L"/Result/Address/Side", L"Front"}, {L"/Result/Format/LineOrder", L"BottomUp"}}},
      {"with ADF and flatbed nothing is turned", true, false, true, true, 1, 0, L"ADF",
       {{L"/Result/Address/Side", L"Front"}, {L"/Result/Format/LineOrder", L"TopDown"}}},
      {"later page", true, true, true, false, 3, 1, L"ADF",
       {{L"/Result/Address/Side", L"Back"}, {L"/Result/Format/LineOrder", L"TopDown"},
        {L"/Result/Address/ImageFromTheStream", L"2"}, {L"/Result/Address/Page", L"7"}}},
  };
  for (const Case& c : cases) {
    MetaDataJob job = Job(CurrentSettings(L"Gray"));
    job.bytesPerLine = 1700;
    job.backSide = c.backSide;
    job.mediaFlag = c.mediaFlag;
    job.adfAndFlatbed = c.adfAndFlatbed;
    job.pageInJob = c.pageInJob;
    job.mediaFlagPages = c.mediaFlagPages;
    // Chosen to differ from each pageInJob in the table, so that the Page of 7 in the last row can
    // only have come from this counter.
    job.pageCounter = 7;
    job.sideLines = 100;
    job.sideBytes = 170000;
    BSTR out = nullptr;
    ASSERT_TRUE(GenerateMetaData(Window(200, 2, 4400, c.duplex), 100, 170000, false, &out, c.source, 0, 0, 0,
                                 false, 0, job))
        << c.name;
    ResultDocument doc(out);
    SysFreeString(out);
    Check(doc, c.expects, c.name);
  }
}

// The window descriptor is the same in all five rounds, so a change in Stream or GammaApplied has
// to come from the settings text. Returning to Gray at the end shows that values kept from Mono do
// not linger.
TEST_F(MetaDataTest, ASettingsChangeReachesTheNextBlock) {
  const std::wstring streams[] = {L"Gray", L"Color", L"Color", L"Mono", L"Gray"};
  const wchar_t* expected[] = {L"Gray1", L"Color1", L"Color1", L"Mono1", L"Gray1"};
  for (size_t i = 0; i < std::size(streams); ++i) {
    // Round 2 repeats the Color stream and switches gamma on. A check that noticed only a new
    // stream name would miss this change.
    MetaDataJob job = Job(CurrentSettings(streams[i], i == 2));
    job.bytesPerLine = 300;
    BSTR out = nullptr;
    ASSERT_TRUE(GenerateMetaData(Window(200, 2, 2200, false), 10, 3000, false, &out, L"ADF", 0, 0, 0, false, 0, job));
    ResultDocument doc(out);
    SysFreeString(out);
    EXPECT_EQ(doc.Text(L"/Result/Address/Stream"), expected[i]) << i;
    EXPECT_EQ(doc.Text(L"/Result/GammaApplied"), i == 2 ? L"1" : L"0") << i;
  }
}

// Searches the raw text and not a parsed document, because parsing would undo the escaping this
// test is about.
TEST_F(MetaDataTest, NamesAreThoseOfTheStreamsNodePath) {
  // A double quotation mark in a name is kept whole; names are written with their markup escaped.
  std::wstring current = CurrentSettings(L"Gray");
  for (const auto& [from, to] : {std::pair<std::wstring, std::wstring>{L"ID=\"Gray1\"", L"ID=\"G&quot;1\""},
                                 {L"ID=\"Front1\"", L"ID=\"F&lt;1&gt;\""}}) {
    // Replaces the first match only. The search text has to occur in the settings: otherwise find
    // returns npos and replace throws.
    current.replace(current.find(from), from.size(), to);
  }
  MetaDataJob job = Job(current);
  job.bytesPerLine = 1700;
  BSTR out = nullptr;
  ASSERT_TRUE(GenerateMetaData(Window(200, 2, 2200, false), 10, 17000, false, &out, L"ADF", 0, 0, 0, false, 0, job));
  const std::wstring text(out, SysStringLen(out));
  SysFreeString(out);
  // Finding both elements in one search string also fixes their order, with ImageSource directly
  // after DocumentSource.
  EXPECT_NE(text.find(L"<DocumentSource>ADF</DocumentSource><ImageSource>F&lt;1&gt;</ImageSource>"), std::wstring::npos)
      << std::string(text.begin(), text.end());
  // The &quot; of the settings comes out as a plain quotation mark, which XML allows in element
  // text, whereas < and > are escaped again.
  EXPECT_NE(text.find(L"<Stream>G\"1</Stream>"), std::wstring::npos) << std::string(text.begin(), text.end());
}

TEST_F(MetaDataTest, TheSettingsAreReadOncePerStamp) {
  // A block whose settings carry the stamp read last takes the values kept for it, whatever the
  // text; a new stamp reads its text.
  struct Step {
    const wchar_t* stream;  // the text's stream type; null: a text that does not parse
    bool newStamp;
    bool made;
    const wchar_t* expected;
  };
  // The second step passes text that cannot be parsed under the old stamp and still succeeds, so
  // the text was not read. The third offers Color under that stamp and still gets Gray1. Only the
  // new stamp of the fourth brings Color1, and the fifth fails because its new stamp forces the
  // broken text to be read.
  const Step steps[] = {{L"Gray", true, true, L"Gray1"},
                        {nullptr, false, true, L"Gray1"},
                        {L"Color", false, true, L"Gray1"},
                        {L"Color", true, true, L"Color1"},
                        {nullptr, true, false, nullptr}};
  ULONGLONG stamp = 0;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    MetaDataJob job = Job(step.stream != nullptr ? CurrentSettings(step.stream) : L"<Scanner>");
    // Overwrites the stamp that came with the job by the one of the step before. The line below
    // then records whichever stamp is in use, so these two lines must keep their order.
    if (!step.newStamp) job.currentStamp = stamp;
    stamp = job.currentStamp;
    job.bytesPerLine = 300;
    BSTR out = nullptr;
    EXPECT_EQ(GenerateMetaData(Window(200, 2, 2200, false), 10, 3000, false, &out, L"ADF", 0, 0, 0, false, 0, job),
              step.made)
        << i;
    if (step.made) {
      ResultDocument doc(out);
      EXPECT_EQ(doc.Text(L"/Result/Address/Stream"), step.expected) << i;
    }
    // Also runs after the failed step, where out is still null. SysFreeString accepts null.
    SysFreeString(out);
  }
}

// The first two rounds pass equal text and the third a different one, all with stamp 0. A
// comparison by stamp alone would answer Gray1 and Gray2 for the Color round.
TEST_F(MetaDataTest, ASettingsTextWithoutAStampIsKnownByItsText) {
  // Both sides' streams of an interleaved block come from one reading of the text.
  const wchar_t* types[] = {L"Gray", L"Gray", L"Color"};
  for (const wchar_t* type : types) {
    MetaDataJob job = Job(CurrentSettings(type));
    job.currentStamp = 0;
    job.bytesPerLine = 1700;
    // Interleaved blocks fill the separate front and back elements, which lets one document show
    // both stream names.
    job.chunkInterleave = true;
    BSTR out = nullptr;
    ASSERT_TRUE(GenerateMetaData(Window(200, 2, 4400, true), 16, 16 * 1700, false, &out, L"ADF", 0, 0, 0, false, 0,
                                 job));
    ResultDocument doc(out);
    SysFreeString(out);
    EXPECT_EQ(doc.Text(L"/Result/Address/StreamFrontSide"), std::wstring(type) + L"1");
    EXPECT_EQ(doc.Text(L"/Result/Address/StreamBackSide"), std::wstring(type) + L"2");
  }
}

// OverScan is On only in the first row, which has bit 0x04 in abilityEx5, a head truncation other
// than 0 and 0x80 in ADF. The other rows take away one of the three each and expect Off.
TEST_F(MetaDataTest, OverScanAndGamma) {
  struct Case {
    BYTE abilityEx5;
    DWORD headTruncation;
    BYTE adf;
    // Goes into the settings text through CurrentSettings and comes back as GammaApplied 1 or 0.
    bool gamma;
    const wchar_t* overScan;
    const wchar_t* gammaApplied;
  };
  const Case cases[] = {{0x04, 10, 0x80, true, L"On", L"1"},
                        {0x04, 0, 0x80, false, L"Off", L"0"},
                        {0x00, 10, 0x80, false, L"Off", L"0"},
                        {0x04, 10, 0x00, false, L"Off", L"0"}};
  for (const Case& c : cases) {
    MetaDataJob job = Job(CurrentSettings(L"Gray", c.gamma));
    job.bytesPerLine = 1700;
    job.abilityEx5 = c.abilityEx5;
    job.headTruncation = c.headTruncation;
    auto desc = Window(200, 2, 2200, false);
    desc.ADF = c.adf;
    BSTR out = nullptr;
    ASSERT_TRUE(GenerateMetaData(desc, 10, 17000, false, &out, L"ADF", 0, 0, 0, false, 0, job));
    ResultDocument doc(out);
    SysFreeString(out);
    EXPECT_EQ(doc.Text(L"/Result/Address/OverScan"), c.overScan);
    EXPECT_EQ(doc.Text(L"/Result/GammaApplied"), c.gammaApplied);
  }
}

// An interleaved block holds lines of both sides, so Side is Both and the plain ImageSource and
// Stream are empty, with the names in the front and back elements.
TEST_F(MetaDataTest, InterleavedSidesNameBothSources) {
  MetaDataJob job = Job(CurrentSettings(L"Gray"));
  job.bytesPerLine = 1700;
  job.chunkInterleave = true;
  // Counts the lines of both sides together. With 100 lines in the block, LineOffset is 400 - 100
  // = 300 and ByteOffset 300 * 1700 = 510000. At the side end Length is 400 / 2 = 200, while
  // ImageSize covers both sides: 400 * 1700 = 680000.
  job.frontSideLines = 400;
  job.abilityEx5 = 0x04;
  job.headTruncation = 5;
  struct Case {
    bool sideEnded;
    std::vector<Expect> expects;
  };
  const Case cases[] = {
      {false,
       {{L"/Result/Address/Side", L"Both"}, {L"/Result/Address/ScanMode", L"Duplex"},
        {L"/Result/Address/LineOffset", L"300"}, {L"/Result/Address/NumberOfLines", L"100"},
        {L"/Result/Address/ByteOffset", L"510000"}, {L"/Result/Address/NumberOfBytes", L"170000"},
        {L"/Result/Address/ImageSource", L""}, {L"/Result/Address/Stream", L""},
        {L"/Result/Address/ImageSourceFrontSide", L"Front1"}, {L"/Result/Address/StreamFrontSide", L"Gray1"},
        {L"/Result/Address/ImageSourceBackSide", L"Back1"}, {L"/Result/Address/StreamBackSide", L"Gray2"},
        {L"/Result/Address/OverScan", L"On"}, {L"/Result/EstimateLength", L"2200"},
        {L"/Result/ImageDimensions/Length", L"0"}, {L"/Result/ImageDimensions/Width", L"1700"},
        {L"/Result/Address/SideOrder", L"0"}, {L"/Result/Address/LinesPerSide", L"16"},
        {L"/Result/ImageSize", L"0"}}},
      {true, {{L"/Result/ImageDimensions/Length", L"200"}, {L"/Result/ImageSize", L"680000"}}},
  };
  for (const Case& c : cases) {
    BSTR out = nullptr;
    // The window length is odd on purpose: 4401 / 2 is cut to the EstimateLength of 2200. The same
    // job serves both rounds, and only sideEnded changes.
    ASSERT_TRUE(GenerateMetaData(Window(200, 2, 4401, true), 100, 170000, c.sideEnded, &out, L"ADF", 0, 0, 0,
                                 false, 0, job));
    ResultDocument doc(out);
    SysFreeString(out);
    Check(doc, c.expects, c.sideEnded ? "side end" : "middle");
  }
}

// Each row breaks one input and expects one error line that names the failed step. The returned
// pointer must still be null afterwards.
TEST_F(MetaDataTest, FailuresAreLoggedAndLeaveTheOutputUntouched) {
  // The log is declared first, so it is destroyed after the client and the publication that refer
  // to it.
  lmn45::testing::FakeLog log;
  lmn45::testing::PublishedLog published(&log);
  CLogClient client(L"Metadata Test");
  // The client is made after the log is published. This makes sure it really holds the fake, since
  // otherwise the line counts below would say nothing.
  ASSERT_EQ(client.GetLogObject(), &log);
  log.SetFlags(client.GetFeatureName(), LEC_ERROR);
  struct Case {
    const char* name;
    bool noTemplate;
    bool noCurrent;
    std::wstring current;
    // Placed between single quotes in an XPath, as the expected messages show, so an id that
    // contains a quote itself is refused.
    const wchar_t* source;
    const wchar_t* text;  // the end of the logged line
  };
  const Case cases[] = {
      {"template missing", true, false, CurrentSettings(L"Gray"), L"ADF",
       L"GenerateMetaData failed because GetXMLfromResources() failed"},
      {"no current settings", false, true, L"", L"ADF", L"GenerateMetaData failed because GetCurrent() failed"},
      {"current settings unreadable", false, false, L"<Scanner>", L"ADF",
       L"GenerateMetaData failed because ParseXML(strCurrenSet) failed"},
      {"unknown document source", false, false, CurrentSettings(L"Gray"), L"Flatbed",
       L"GenerateMetaData failed because SetContext(/*/DocumentSources/List/Item[@ID='Flatbed']) failed"},
      {"source id with a quote", false, false, CurrentSettings(L"Gray"), L"A'DF",
       L"GenerateMetaData failed because SetContext(DocumentSource[@ID='A'DF']) failed"},
      {"stream without a bit depth", false, false, CurrentSettings(L"Gray", false, 0), L"ADF",
       L"GenerateMetaData failed because GetAttributeInt(kBITDEPTH) failed"},
      {"document-source level named with an ID of its own", false, false,
       [] {
         // Alters only the opening tag of the level. The search text has to be present, because
         // replace throws when find returns npos.
         std::wstring doc = CurrentSettings(L"Gray");
         const std::wstring level = L"<DocumentSources>";
         doc.replace(doc.find(level), level.size(), L"<DocumentSources ID=\"All\">");
         return doc;
       }(),
       L"ADF", L"GenerateMetaData failed because strTemp.find(DocumentSources) failed"},
      {"no image source of the side", false, false,
       L"<Scanner><DocumentSources><List><Item ID=\"ADF\"><ImageSources><List/></ImageSources></Item></List>"
       L"</DocumentSources></Scanner>",
       L"ADF",
       L"GenerateMetaData failed because SetContext(/*/DocumentSources/List/Item[@ID='ADF']/ImageSources/List/"
       L"Item[@Type='Front']) failed"},
  };
  for (const Case& c : cases) {
    MetaDataJob job = Job(c.current);
    // Null pointers stand for a template or settings that could not be had. The empty text in the
    // second row has no part in its failure.
    if (c.noTemplate) job.metaTemplate = nullptr;
    if (c.noCurrent) job.currentSettings = nullptr;
    job.bytesPerLine = 1700;
    job.log = &client;
    // Emptied before each case, so that the count of 1 below covers this call alone.
    log.lines.clear();
    BSTR out = nullptr;
    EXPECT_FALSE(GenerateMetaData(Window(200, 2, 2200, false), 10, 17000, false, &out, c.source, 0, 0, 0, false,
                                  0, job))
        << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
    // Has to be an ASSERT, because lines[0] is read next and an empty list would make that
    // invalid.
    ASSERT_EQ(log.lines.size(), 1u) << c.name;
    EXPECT_EQ(log.lines[0].level, unsigned(LEC_ERROR)) << c.name;
    const std::wstring text = log.lines[0].text;
    const std::wstring expected = c.text;
    // Compares only the tail, so whatever the log puts in front does not matter. The size test
    // comes first because the unsigned subtraction would wrap for a shorter text and compare would
    // throw.
    EXPECT_TRUE(text.size() >= expected.size() && text.compare(text.size() - expected.size(), expected.size(), expected) == 0)
        << c.name << ": " << std::string(text.begin(), text.end());
  }
}

}  // namespace
}  // namespace lmn45::lld::metadata
