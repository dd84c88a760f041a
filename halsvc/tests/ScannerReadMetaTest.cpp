// The read's pieces without the service: the driver's result documents read with the result
// store, the side code of an Operation document, the Meta block's bytes read back with the
// test's own reader, and the copy of a block's metadata into a memory-manager descriptor (every
// value map, every default, the missing texts, the line counts of several blocks).
#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "halsvc/DriverResult.h"
#include "halsvc/MetaBlock.h"
#include "halsvc/ScannerRead.h"
#include "halsvc/ScannerReadDocument.h"
#include "halsvc/tests/ScannerReadFixture.h"
#include "platform/testing/TempRoot.h"
#include "servers/rastermm/DescriptorCoding.h"
#include "servers/rastermm/DescriptorProperties.h"
#include "servers/rastermm/testing/RasterMMInstall.h"

namespace lmn45::halsvc {
namespace {

using rastermm::DescriptorProperty;

// Checks ResultErrorCode against readable and unreadable documents. Whenever no code can be read,
// because the element is missing, the root has another name, the end tag is absent or the text is
// empty, the answer must be 1, so that such a document is never taken for code 0.
TEST(DriverResultTest, TheErrorCodeIsReadWithTheCursorOnTheRoot) {
  struct Case {
    const wchar_t* document;
    DWORD code;
  };
  const Case cases[] = {
      {L"<Result><ErrorCode>32776</ErrorCode><Description>The scanner is in use.</Description></Result>", 32776},
      {L"<Result><ErrorCode>0</ErrorCode><Description></Description></Result>", 0},
      {L"<?xml version=\"1.0\"?><Result><ErrorCode>77</ErrorCode></Result>", 77},
      {L"<Result><Description>none</Description></Result>", 1},
      {L"<Other><ErrorCode>5</ErrorCode></Other>", 1},
      {L"<Result><ErrorCode>5</ErrorCode>", 1},
      {L"", 1},
  };
  for (const Case& c : cases) {
    // Names the case by the length of its document; 0 is the empty one.
    SCOPED_TRACE(::testing::Message() << std::wstring(c.document).size());
    EXPECT_EQ(ResultErrorCode(c.document), c.code);
  }
  // What went wrong before: right after a parse the store has no context, so the absolute
  // path answers the default; with the cursor on the root it answers the element.
  MSXML6StoreSTL store;
  ASSERT_TRUE(store.ParseXML(cases[0].document));
  EXPECT_EQ(store.GetInt(L"/Result/ErrorCode", 1), 1);
  ASSERT_TRUE(ParseDriverDocument(store, cases[0].document));
  // The same store, document and path gave 1 two steps earlier, so the cursor is the only
  // difference between the two answers.
  EXPECT_EQ(store.GetInt(L"/Result/ErrorCode", 1), 32776);
}

// Makes one Result for the chosen mode and side. Cases join several of them, and the test puts the
// Operation root around the whole.
std::wstring Block(const wchar_t* scanMode, const wchar_t* side) {
  return std::wstring(L"<Result><Address><Page>1</Page><Side>") + side + L"</Side><ScanMode>" + scanMode +
         L"</ScanMode></Address></Result>";
}

// Pins the rule for the side code. The mode must be exactly "Simplex", otherwise the code is
// kMetaSideOther. Then exactly "Back" gives the back code and any other side text in the table the
// front code: "back" in small letters counts as front, while "simplex" in small letters gives the
// other code. A first Result without an address also decides the answer, even when a later one has
// mode and side.
TEST(MetaBlockTest, TheSideCodeComesFromTheFirstResultsAddress) {
  struct Case {
    std::wstring results;
    ULONGLONG code;
  };
  const Case cases[] = {
      {L"", kMetaSideOther},
      {Block(L"Simplex", L"Front"), kMetaSideSimplexFront},
      {Block(L"Simplex", L"Back"), kMetaSideSimplexBack},
      {Block(L"Duplex", L"Front"), kMetaSideOther},
      {Block(L"Duplex", L"Back"), kMetaSideOther},
      {Block(L"Duplex", L"Both"), kMetaSideOther},
      {Block(L"simplex", L"Front"), kMetaSideOther},
      {Block(L"Simplex", L"back"), kMetaSideSimplexFront},
      {L"<Result><ErrorCode>2</ErrorCode><Description>jam</Description></Result>", kMetaSideOther},
      // only the first Result counts
      {L"<Result><ErrorCode>2</ErrorCode></Result>" + Block(L"Simplex", L"Front"), kMetaSideOther},
      {Block(L"Simplex", L"Back") + Block(L"Simplex", L"Front"), kMetaSideSimplexBack},
      {L"<Result><Address><Side>Back</Side></Address></Result>", kMetaSideOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.results.begin(), c.results.end()));
    MSXML6StoreSTL operation;
    ASSERT_TRUE(ParseDriverDocument(operation, L"<Operation>" + c.results + L"</Operation>"));
    EXPECT_EQ(MetaSideCode(operation), c.code);
  }
}

// Writes a block with MetaBlock and reads it with the fixture's DecodeMetaBlock, which shares no
// code with the writer's layout, so an error in the layout does not cancel out.
TEST(MetaBlockTest, TheBytesAreTheHeaderTheUtf16TextWithItsNullAndTheData) {
  struct Case {
    std::wstring xml;
    std::vector<BYTE> data;
    ULONGLONG side;
  };
  // The cases cover no data, a few bytes and a long run, with a side value for each. The last text
  // has letters outside ASCII, each still a single UTF-16 unit. The sums below count two bytes for
  // each wchar_t, so a character above U+FFFF would not fit them where wchar_t is 32 bits wide.
  const Case cases[] = {
      {L"<Operation/>", {}, 2},
      {L"<Operation><Result><Address><Side>Back</Side></Address></Result></Operation>", {1, 2, 3, 4}, 1},
      {L"<Operation><Result><Description>Pr\u00eat \u2013 \u6e96\u5099</Description></Result></Operation>",
       std::vector<BYTE>(1000, 0xE0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xml.begin(), c.xml.end()));
    // The text in parts, as a read gives it: one of them empty.
    const std::wstring_view text(c.xml);
    // The parts must be joined with nothing between them: <Operation/> goes in as "<Opera", an
    // empty part and "tion/>". The views point into c.xml, which outlives the block.
    const MetaBlock block({text.substr(0, text.size() / 2), L"", text.substr(text.size() / 2)}, c.data.data(),
                          c.data.size(), c.side);
    // Header, two bytes for each character, the null and the data. The first case gives 40 + 24 +
    // 2 + 0 = 66.
    ASSERT_EQ(block.Size(), 40 + 2 * c.xml.size() + 2 + c.data.size());
    // The 16 extra bytes carry a known pattern; a write past Size() would change the first of
    // them.
    std::vector<BYTE> bytes(block.Size() + 16, 0x5A);
    block.WriteTo(bytes.data());
    EXPECT_EQ(bytes[block.Size()], 0x5A) << "nothing past the block";
    const testing::DecodedMeta meta = testing::DecodeMetaBlock(bytes.data(), bytes.size());
    // Stops here on a fault, since the fields after the failed check would still hold their
    // defaults and only add misleading failures.
    ASSERT_TRUE(meta.valid) << meta.fault;
    EXPECT_EQ(meta.headerSize, 40u);
    EXPECT_EQ(meta.xmlSize, 2 * c.xml.size() + 2);
    EXPECT_EQ(meta.dataOffset, 40 + meta.xmlSize);
    EXPECT_EQ(meta.dataSize, c.data.size());
    EXPECT_EQ(meta.sideCode, c.side);
    EXPECT_EQ(meta.xml, c.xml);
    EXPECT_EQ(meta.data, c.data);
  }
}

// A block's metadata document with the texts that every block carries, and the extra elements.
std::wstring Metadata(const std::wstring& format, const std::wstring& address, const std::wstring& more = L"") {
  // The extra elements go beside Address and Format, directly under Result, which is where
  // ImageDimensions and Resolutions belong.
  return L"<Result><Address>" + address + L"</Address><Format>" + format + L"</Format>" + more + L"</Result>";
}

// Holds each Format text that the copy insists on; the test of missing texts shows that leaving
// out one of them makes the copy fail. Tests change or extend a copy of it.
const wchar_t kFormat[] =
    L"<Pixels>BGR</Pixels><Interleave>Pixel</Interleave><Compression>None</Compression><LineOrder>TopDown</LineOrder>"
    L"<PixelOrder>LeftRight</PixelOrder><PixelGender>BlackIsZero</PixelGender><BitOrder>MSBFirst</BitOrder>";
const wchar_t kAddress[] = L"<Side>Front</Side><ScanMode>Simplex</ScanMode>";

// Runs a document through the store and BlockTexts into CopyMetaToRasterBlock, and reads the
// result back from a real descriptor object. One descriptor serves a whole test, so values from an
// earlier Copy are still there at the next one; several tests depend on that.
class CopyMetaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rastermm::testing::InstallRasterMemoryManager());
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The class comes from the raster memory manager, so it has to be installed, and COM entered,
    // before this call.
    ASSERT_EQ(m_descriptor.CreateInstance(CLSID_RasterBlockDescriptor), S_OK);
  }
  void TearDown() override {
    // Releases the object while COM is still initialised; the member's own destructor would run
    // too late.
    m_descriptor = nullptr;
    CoUninitialize();
  }
  // Returns what the copy answered. With firstBlock true the document starts a raster block
  // afresh, with false it continues the one the descriptor describes. The duplex flag is written
  // only when the caller passes a pointer, and a document that does not parse is reported as a
  // failure of the test.
  bool Copy(const std::wstring& document, bool firstBlock, bool* duplex = nullptr) {
    MSXML6StoreSTL store;
    EXPECT_TRUE(ParseDriverDocument(store, document));
    BlockTexts texts;
    texts.Collect(store);
    bool isDuplex = false;
    const bool copied = CopyMetaToRasterBlock(m_log, texts, m_descriptor, firstBlock, &isDuplex);
    if (duplex) *duplex = isDuplex;
    return copied;
  }
  LONG Value(DescriptorProperty property) {
    LONG value = 0;
    // The property's number is used as the index into the getter table, so the enumeration and the
    // table must keep the same order.
    HRESULT (IRasterBlockDescriptor::*getter)(LONG*) = rastermm::kDescriptorGetters[static_cast<size_t>(property)];
    EXPECT_EQ((m_descriptor.GetInterfacePtr()->*getter)(&value), S_OK);
    return value;
  }

  lmn45::testing::TempRoot m_root;
  CLogClient m_log{L"CopyMetaTest"};
  IRasterBlockDescriptorPtr m_descriptor;
};

// Puts one text at a time into an otherwise complete document and compares the code in the
// descriptor. The match is exact, capitals included: "JPG" gives 1 but "jpg" gives -1.
TEST_F(CopyMetaTest, EveryEnumeratedTextGetsItsCodeAndAnyOtherTheOtherCode) {
  struct Case {
    DescriptorProperty property;
    const wchar_t* element;  // in Format, or Side in Address
    const wchar_t* text;
    LONG code;
  };
  // Texts without a code of their own give -1, with one exception in the table: an empty
  // Interleave gives 2, the same as "Plane", while an empty Pixels gives -1.
  const Case cases[] = {
      {DescriptorProperty::Compression, L"Compression", L"None", 0},
      {DescriptorProperty::Compression, L"Compression", L"JPG", 1},
      {DescriptorProperty::Compression, L"Compression", L"Group4", 2},
      {DescriptorProperty::Compression, L"Compression", L"jpg", -1},
      {DescriptorProperty::Pixels, L"Pixels", L"RGB", 0},
      {DescriptorProperty::Pixels, L"Pixels", L"BGR", 1},
      {DescriptorProperty::Pixels, L"Pixels", L"SingleChannel", 2},
      {DescriptorProperty::Pixels, L"Pixels", L"", -1},
      {DescriptorProperty::Interleave, L"Interleave", L"Pixel", 0},
      {DescriptorProperty::Interleave, L"Interleave", L"Line", 1},
      {DescriptorProperty::Interleave, L"Interleave", L"Plane", 2},
      {DescriptorProperty::Interleave, L"Interleave", L"", 2},
      {DescriptorProperty::LineOrder, L"LineOrder", L"TopDown", 0},
      {DescriptorProperty::LineOrder, L"LineOrder", L"BottomUp", 1},
      {DescriptorProperty::LineOrder, L"LineOrder", L"Up", -1},
      {DescriptorProperty::PixelOrder, L"PixelOrder", L"LeftRight", 0},
      {DescriptorProperty::PixelOrder, L"PixelOrder", L"RightLeft", 1},
      {DescriptorProperty::PixelOrder, L"PixelOrder", L"leftright", -1},
      {DescriptorProperty::PixelGender, L"PixelGender", L"BlackIsZero", 0},
      {DescriptorProperty::PixelGender, L"PixelGender", L"WhiteIsZero", 1},
      {DescriptorProperty::PixelGender, L"PixelGender", L"Grey", -1},
      {DescriptorProperty::BitOrder, L"BitOrder", L"MSBFirst", 0},
      {DescriptorProperty::BitOrder, L"BitOrder", L"LSBFirst", 1},
      {DescriptorProperty::BitOrder, L"BitOrder", L"MSB", -1},
      {DescriptorProperty::Side, L"Side", L"Front", 0},
      {DescriptorProperty::Side, L"Side", L"Back", 1},
      {DescriptorProperty::Side, L"Side", L"Both", 2},
      {DescriptorProperty::Side, L"Side", L"Left", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::wstring(c.element).size() << " " << std::wstring(c.text).size());
    std::wstring format = kFormat, address = kAddress;
    // A reference, so the replacement below changes either address or format in place. Both are
    // fresh copies for each case, and no change reaches the next one.
    std::wstring& holder = c.property == DescriptorProperty::Side ? address : format;
    const std::wstring open = std::wstring(L"<") + c.element + L">";
    // The position just after the opening tag. The text up to the next "</" is then exchanged, so
    // <Compression>None</Compression> becomes <Compression>JPG</Compression>.
    const size_t start = holder.find(open) + open.size();
    holder.replace(start, holder.find(L"</", start) - start, c.text);
    // The copy has to succeed for unknown and empty texts as well; only an absent element makes it
    // fail.
    ASSERT_TRUE(Copy(Metadata(format, address), true));
    EXPECT_EQ(Value(c.property), c.code);
  }
}

// Copies a document with every number of the table present, then one with none of them, into the
// same descriptor.
TEST_F(CopyMetaTest, AbsentNumbersTakeTheirDefaultsAndPresentOnesAreCopied) {
  struct Numeric {
    DescriptorProperty property;
    const wchar_t* parent;
    const wchar_t* element;
    LONG defaultValue;
  };
  // The defaults differ by property: the dimensions, the resolutions, LinesPerSide and SideOrder
  // fall back to 0, the others to -1. The table's order also fixes which value each property gets
  // below.
  const Numeric numerics[] = {
      {DescriptorProperty::LinesPerSide, L"Address", L"LinesPerSide", 0},
      {DescriptorProperty::SideOrder, L"Address", L"SideOrder", 0},
      {DescriptorProperty::Alignment, L"Format", L"Alignment", -1},
      {DescriptorProperty::BytesPerLine, L"Format", L"BytesPerLine", -1},
      {DescriptorProperty::Page, L"Address", L"Page", -1},
      {DescriptorProperty::Image, L"Address", L"Image", -1},
      {DescriptorProperty::Left, L"ImageDimensions", L"Left", 0},
      {DescriptorProperty::Top, L"ImageDimensions", L"Top", 0},
      {DescriptorProperty::Width, L"ImageDimensions", L"Width", 0},
      {DescriptorProperty::Length, L"ImageDimensions", L"Length", 0},
      {DescriptorProperty::XResolution, L"Resolutions", L"X", 0},
      {DescriptorProperty::YResolution, L"Resolutions", L"Y", 0},
      {DescriptorProperty::BitsPerPixel, L"Format", L"BitsPerPixel", -1},
      {DescriptorProperty::LineOffset, L"Address", L"LineOffset", -1},
      {DescriptorProperty::NumberOfLines, L"Address", L"NumberOfLines", -1},
  };
  // Each present, with a value of its own.
  std::wstring address = kAddress, format = kFormat, more;
  // Collects the elements by parent, so that the four dimensions share one ImageDimensions element
  // and the two resolutions one Resolutions element.
  std::map<std::wstring, std::wstring> others;
  // Each of the 15 numbers gets a value of its own, 100 to 114 in table order (Page, the fifth,
  // gets 104), so two properties mixed up in the copy would show.
  LONG value = 100;
  for (const Numeric& n : numerics) {
    const std::wstring element =
        std::wstring(L"<") + n.element + L">" + std::to_wstring(value++) + L"</" + n.element + L">";
    if (std::wstring(n.parent) == L"Address") address += element;
    else if (std::wstring(n.parent) == L"Format") format += element;
    else others[n.parent] += element;
  }
  for (const auto& [parent, elements] : others) more += L"<" + parent + L">" + elements + L"</" + parent + L">";
  ASSERT_TRUE(Copy(Metadata(format, address, more), true));
  // Counts through the table again from the same start. The order in which the map wrote the
  // parents does not matter, as the values were given out before.
  value = 100;
  for (const Numeric& n : numerics) EXPECT_EQ(Value(n.property), value++) << std::wstring(n.element).size();
  // None present: every default replaces the values the descriptor held.
  ASSERT_TRUE(Copy(Metadata(kFormat, kAddress), true));
  // The descriptor held 100 to 114 until the second copy, so a property that the copy left alone
  // would fail here.
  for (const Numeric& n : numerics) EXPECT_EQ(Value(n.property), n.defaultValue) << std::wstring(n.element).size();
}

TEST_F(CopyMetaTest, AMissingTextFailsAndScanModeGivesTheDuplexFlag) {
  // Each required text left out in turn.
  const wchar_t* required[] = {L"Compression", L"Pixels",   L"Interleave", L"LineOrder", L"PixelOrder",
                               L"PixelGender", L"BitOrder", L"Side",       L"ScanMode"};
  for (const wchar_t* name : required) {
    SCOPED_TRACE(::testing::Message() << std::wstring(name).size());
    std::wstring format = kFormat, address = kAddress;
    // Looks for the element in both texts because Side and ScanMode are in the address and the
    // others in the format; where it is not found, the text stays as it is.
    for (std::wstring* holder : {&format, &address}) {
      const std::wstring open = std::wstring(L"<") + name + L">", close = std::wstring(L"</") + name + L">";
      const size_t start = holder->find(open);
      // Cuts the element out with both its tags. Emptying it would not do, since an empty text
      // still counts as present.
      if (start != std::wstring::npos) holder->erase(start, holder->find(close) + close.size() - start);
    }
    EXPECT_FALSE(Copy(Metadata(format, address), true));
  }
  struct Mode {
    const wchar_t* scanMode;
    bool duplex;
  };
  // Only the exact text "Duplex" sets the flag; "duplex" in small letters is accepted but counts
  // as not duplex.
  for (const Mode& m : {Mode{L"Duplex", true}, Mode{L"Simplex", false}, Mode{L"duplex", false}}) {
    // Starts as the opposite of the expected value, so the check cannot pass on a flag that Copy
    // did not write.
    bool duplex = !m.duplex;
    ASSERT_TRUE(Copy(Metadata(kFormat, std::wstring(L"<Side>Front</Side><ScanMode>") + m.scanMode + L"</ScanMode>"),
                     true, &duplex));
    EXPECT_EQ(duplex, m.duplex);
  }
}

// Copies several documents into one descriptor, as when one raster block takes several driver
// blocks, and checks the sum of the lines.
TEST_F(CopyMetaTest, LaterBlocksOfARasterBlockAddTheirLinesAndAnUnknownCountStaysUnknown) {
  struct Case {
    const char* name;
    std::vector<const wchar_t*> counts;  // NumberOfLines of each block, null: none (JPEG)
    LONG lines;
  };
  // Three raw blocks give 352 + 352 + 100 = 804. One block without a count makes the total
  // unknown, wherever it stands. The last case rules out plain adding to the -1 held from the
  // first block, which would give 9 instead of -1.
  const Case cases[] = {
      {"three raw blocks", {L"352", L"352", L"100"}, 804},
      {"one block", {L"7"}, 7},
      {"a JPEG header and its data blocks", {nullptr, nullptr, nullptr}, -1},
      {"a count, then none", {L"10", nullptr}, -1},
      {"none, then a count", {nullptr, L"10"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The offset grows by 500 with each block (1000, 1500, 2000), so the last check can tell whose
    // offset the descriptor kept.
    LONG offset = 1000;
    // True for the first block of each case only. It also makes the descriptor drop the numbers of
    // the case before.
    bool first = true;
    for (const wchar_t* count : c.counts) {
      std::wstring address = std::wstring(kAddress) + L"<LineOffset>" + std::to_wstring(offset) + L"</LineOffset>";
      if (count) address += std::wstring(L"<NumberOfLines>") + count + L"</NumberOfLines>";
      ASSERT_TRUE(Copy(Metadata(kFormat, address), first));
      first = false;
      offset += 500;
    }
    EXPECT_EQ(Value(DescriptorProperty::NumberOfLines), c.lines);
    EXPECT_EQ(Value(DescriptorProperty::LineOffset), 1000) << "the first block's offset stays";
  }
}


// What the read made of a driver's document before the fixed-form reader: the store's parse, its
// texts in one walk, a copy appended under Operation in the store, the text and side code of that
// document.
struct StoreReading {
  bool parsed = false;
  BlockTexts texts;
  std::wstring operationXml;
  ULONGLONG sideCode = 0;
};

// Gives the expected values for the tests below by going through the store alone. For each
// document it parses, appends a copy to Operation and collects the texts, always with the same
// result store. An empty list is allowed and leaves a bare Operation.
StoreReading ReadWithTheStore(const std::vector<std::wstring>& documents) {
  StoreReading reading;
  MSXML6StoreSTL operation, result;
  EXPECT_TRUE(ParseDriverDocument(operation, L"<Operation/>"));
  reading.parsed = true;
  for (const std::wstring& document : documents) {
    if (!ParseDriverDocument(result, document)) {
      reading.parsed = false;
      // Stops at the first document that does not parse; Operation keeps the copies made before
      // it.
      break;
    }
    operation.AppendCopy(&result);
    // Puts the cursor back on Operation, so that the next copy is appended there.
    operation.SeekRootNode();
    reading.texts.Collect(result);
  }
  operation.SeekRootNode();
  operation.GetXML(reading.operationXml);
  reading.sideCode = MetaSideCode(operation);
  return reading;
}

// The paths the read asks for, and some that no document has.
const wchar_t* const kAskedPaths[] = {
    L"/Result/Address/Side",      L"/Result/Address/ScanMode", L"/Result/Address/Page",
    L"/Result/Address/Stream",    L"/Result/Format/Pixels",    L"/Result/Format/BytesPerLine",
    L"/Result/ImageDimensions/X", L"Address/Side",             L"/Result/ImageSize",
    L"/Result/Address",           L"/Result/Format/Pixels/X",  L"/Result/Resolutions/X",
};

// Compares two BlockTexts by the paths asked for. Both must agree on which paths are present as
// well as on the texts, and an absent path must be absent in both.
void ExpectSameTexts(const BlockTexts& expected, const BlockTexts& actual) {
  for (const wchar_t* path : kAskedPaths) {
    SCOPED_TRACE(std::string(path, path + std::wcslen(path)));
    std::wstring_view want, got;
    const bool present = expected.Text(path, want);
    EXPECT_EQ(actual.Text(path, got), present);
    // The views are compared only when the path is present; otherwise nothing useful is in them.
    if (present) {
      EXPECT_EQ(got, want);
    }
    // The default -7 is a number that none of the documents contain, so an absent number cannot
    // pass for a copied one. Texts that are not numbers must also be read alike by both.
    EXPECT_EQ(actual.Number(path, -7), expected.Number(path, -7));
  }
}

// The driver's block document as it writes one (shortened: fewer elements of each kind).
const wchar_t kDriverBlock[] =
    L"<Result><Address><Page>3</Page><Image>5</Image><Side>Back</Side><ScanMode>Simplex</ScanMode>"
    L"<ImageSourceFrontSide/><Stream>Mono1</Stream><LinesPerSide>16</LinesPerSide></Address>"
    L"<Format><Pixels>SingleChannel</Pixels><BytesPerLine>1700</BytesPerLine><JPG_MCU>0</JPG_MCU></Format>"
    L"<ImageDimensions><Top>0</Top><Width>1700</Width></ImageDimensions><Resolutions><X>200</X><Y>200</Y>"
    L"</Resolutions><EstimateLength>2200</EstimateLength><ImageSize>3740000</ImageSize><GammaApplied>0</GammaApplied>"
    L"</Result>";

// Checks two things for each document: whether ReadFixedForm accepts it, and whether
// TakeBlockDocument gives the same Operation text, side code and texts as the store, whichever way
// it took. A refusal by the fixed-form reader is therefore no error, only the slower way.
TEST(FixedFormTest, TheFastReaderAgreesWithTheStoreAndLeavesEveryOtherFormToIt) {
  struct Case {
    std::wstring document;
    bool fixedForm;  // read without the store
    bool parses;
  };
  // The accepted form is narrow. Quotes, tabs and line breaks inside a text are fine, and so is an
  // empty element written <Side/>. A space at either end of a text, the pair <Side></Side>, an
  // attribute, an entity, a declaration, a comment or a letter outside ASCII sends the document to
  // the store. No case is marked as fixed form without also parsing, because the reader must not
  // accept what the store would refuse.
  const Case cases[] = {
      {kDriverBlock, true, true},
      {L"<Result><Address><Side>Back</Side><ScanMode>Simplex</ScanMode></Address></Result>", true, true},
      {L"<Result><Format><Pixels>a \"b\"\tc'd\ne</Pixels></Format></Result>", true, true},
      // A later text of a path wins; the side code reads the first Address.
      {L"<Result><Address><Side>Front</Side><Side>Back</Side></Address><Address><ScanMode>Simplex</ScanMode>"
       L"</Address></Result>",
       true, true},
      {L"<Other><Address><ScanMode>Simplex</ScanMode></Address></Other>", true, true},
      {L"<Result><Address/><Format><Pixels/></Format><ImageSize>5</ImageSize></Result>", true, true},
      // The side code reads the first Address's first ScanMode and Side, exactly.
      {L"<Result><Format><Side>Back</Side></Format><Address><ScanMode>Simplex</ScanMode><Side>Back</Side>"
       L"<Side>Front</Side><ScanMode>Duplex</ScanMode></Address></Result>",
       true, true},
      {L"<Result><Address><Side>Back</Side><ScanMode>Simplex</ScanMode></Address><Address/></Result>", true, true},
      {L"<Result><Address/><Address><ScanMode>Simplex</ScanMode></Address></Result>", true, true},
      {L"<Result><Address>Simplex</Address></Result>", true, true},
      {L"<Result><Address><ScanMode/><Side>Back</Side></Address></Result>", true, true},
      {L"<Result><Address><ScanMode>Simplex</ScanMode><Side/></Address></Result>", true, true},
      {L"<Result><Address><ScanMode>Simplex </ScanMode></Address></Result>", false, true},
      {L"<Result><Address><ScanMode>simplex</ScanMode><Side>Back</Side></Address></Result>", true, true},
      {L"<Result><Address><ScanMode>Simplex</ScanMode><Side>back</Side></Address></Result>", true, true},
      {L"<Result><Address><Page>-12x</Page><Image> 7</Image></Address></Result>", false, true},
      // Parsed by the store: what it writes differs from the text, or the texts need its rules.
      {L"<?xml version=\"1.0\"?><Result><Address><Side>Back</Side></Address></Result>", false, true},
      {L"<Result>\n  <Address>\n    <Side>Back</Side>\n    <ScanMode>Simplex</ScanMode>\n  </Address>\n</Result>",
       false, true},
      {L"<Result><Address><Side>A&amp;B</Side><Page>&#49;</Page></Address></Result>", false, true},
      {L"<Result><Address ID=\"1\"><Side>Front</Side></Address></Result>", false, true},
      {L"<Result ><Address><Side>Front</Side></Address></Result>", false, true},
      {L"<Result><Address><Side></Side><Page>1</Page></Address></Result>", false, true},
      {L"<Result><Address></Address></Result>", false, true},
      {L"<Result><Address><Side> Back </Side><Stream>\t</Stream></Address></Result>", false, true},
      {L"<Result><Address><Side><X>1</X></Side></Address></Result>", false, true},
      {L"<Result xmlns=\"urn:other\"><Address><ScanMode>Simplex</ScanMode></Address></Result>", false, true},
      {L"<Result><Address><Side>R\u00fcck</Side></Address></Result>", false, true},
      {L"<Result><Address><Side>a>b</Side></Address></Result>", false, true},
      {L"<Result><Address>x<Side>1</Side></Address></Result>", false, true},
      {L"<Result><Address><Side>1</Side>x</Address></Result>", false, true},
      {L"<Result/>", false, true},
      {L"<Result></Result>", false, true},
      {L"<Result><!-- c --><Address><Side>Back</Side></Address></Result>", false, true},
      {L"<Result><Address><Side><![CDATA[Back]]></Side></Address></Result>", false, true},
      {L"<Result><Address><xmlSide>Back</xmlSide><XMLPage>1</XMLPage></Address></Result>", false, true},
      // Parsed by neither.
      {L"<Result><Address><Side>Back</Address></Result>", false, false},
      {L"<Result><Address><Side>Back</Side></Address>", false, false},
      {L"", false, false},
      {L"<Result><Address><Side>Back</Side></Address></Result>trailing", false, false},
      {L"<Result><Address><Side>a<b</Side></Address></Result>", false, false},
      {L"<Result><p:Address><Side>1</Side></p:Address></Result>", false, false},
      {L"<Result><Address><Side>\x01</Side></Address></Result>", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.document.begin(), c.document.end()));
    BlockTexts fixed;
    FixedFormDocument read;
    // Only the answer is checked here; the texts are compared further down, after
    // TakeBlockDocument.
    EXPECT_EQ(ReadFixedForm(c.document, fixed, &read), c.fixedForm);
    const StoreReading expected = ReadWithTheStore({c.document});
    // First makes sure that the store itself agrees with the table, since its reading is the
    // measure for everything after this line.
    ASSERT_EQ(expected.parsed, c.parses);

    MSXML6StoreSTL store;
    BlockTexts texts;
    OperationDocument operation;
    ASSERT_EQ(TakeBlockDocument(c.document, store, texts, operation), c.parses);
    // A document that does not parse must leave Operation as it was, here the bare <Operation/> of
    // a new object.
    EXPECT_EQ(operation.Xml(), c.parses ? expected.operationXml : L"<Operation/>");
    // After a refused document there are no texts or side code to compare.
    if (!c.parses) continue;
    EXPECT_EQ(operation.SideCode(), expected.sideCode);
    ExpectSameTexts(expected.texts, texts);
  }
}

// Takes several documents into one OperationDocument and expects the text the store makes when it
// appends them all.
TEST(FixedFormTest, AnOperationOfManyDocumentsIsTheStoresCopyOfThemAll) {
  const std::wstring simplexBack = L"<Result><Address><Side>Back</Side><ScanMode>Simplex</ScanMode></Address></Result>";
  const std::wstring simplexFront =
      L"<?xml version=\"1.0\"?>\n<Result> <Address><Side>Front</Side><ScanMode>Simplex</ScanMode></Address></Result>";
  const std::wstring failure = L"<Result><ErrorCode>2</ErrorCode><Description>jam &amp; stop</Description></Result>";
  // The sequences mix documents of the fixed form, such as kDriverBlock, with ones that need the
  // store, such as simplexFront with its declaration and white space, so that Operation is put
  // together from both ways in either order. The empty sequence must give a bare Operation, and
  // the one that starts with a failure has a first Result without an address, which decides the
  // side code.
  const std::vector<std::vector<std::wstring>> sequences = {
      {},
      {kDriverBlock, kDriverBlock, kDriverBlock},
      {simplexFront, kDriverBlock},
      {L"<Other><Address><ScanMode>Simplex</ScanMode></Address></Other>", simplexFront, simplexBack},
      {L"<Result xmlns=\"urn:other\"><Address><ScanMode>Simplex</ScanMode></Address></Result>", simplexBack},
      {failure, simplexBack},
  };
  for (const std::vector<std::wstring>& documents : sequences) {
    SCOPED_TRACE(documents.size());
    const StoreReading expected = ReadWithTheStore(documents);
    ASSERT_TRUE(expected.parsed);
    // One store, one set of texts and one Operation serve the whole sequence, so anything left
    // over from an earlier document would show in the comparison.
    MSXML6StoreSTL store;
    BlockTexts texts;
    OperationDocument operation;
    for (const std::wstring& document : documents) ASSERT_TRUE(TakeBlockDocument(document, store, texts, operation));
    EXPECT_EQ(operation.Xml(), expected.operationXml);
    EXPECT_EQ(operation.SideCode(), expected.sideCode);
    // With no documents nothing was collected, so there is nothing to compare. Otherwise the texts
    // are compared once, after the last document.
    if (!documents.empty()) ExpectSameTexts(expected.texts, texts);
  }
}

}  // namespace
}  // namespace lmn45::halsvc
