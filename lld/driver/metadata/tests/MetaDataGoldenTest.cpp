// The documents of a table of blocks, byte for byte against the stored documents
// (tests/golden/Documents.txt): each line is a case's name, a tab, the document's text (or
// "FAILED") and, after " | ", each line the case logged. The cases cover the edge cases of the
// document's rules and of odd templates and settings documents.
//
// Rewriting the stored documents (only when the documents are meant to change):
//   LMN45_WRITE_GOLDEN=1 lld_driver_metadata_test --gtest_filter='*Golden*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/log/testing/FakeLog.h"
#include "lld/driver/metadata/MetaData.h"
#include "lld/driver/metadata/tests/MetaDataFixture.h"
#include "platform/base/Utf.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::lld::metadata {
namespace {

using namespace lmn45::lld::metadata::testing;

// The text with every `from` replaced by `to`.
std::wstring Replaced(std::wstring text, const std::wstring& from, const std::wstring& to) {
  // The search goes on behind the inserted text. That matters where the replacement holds the
  // searched text itself, as when one Crop element becomes two: searching from the same place
  // would never end. A text without a match comes back unchanged and without a sign of it; from
  // must not be empty.
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One row of the table, filled by position, so a new field or a changed order touches every row.
// The name is the key into the stored documents: it must be unique and hold no tab, because the
// reader takes everything before the first tab as the name.
struct GoldenCase {
  const char* name;
  std::function<std::wstring(const std::wstring&)> templateOf;  // from the resource's template
  std::wstring current;                                           // the current settings
  AvisionWindowDesc desc;
  // Lines and bytes of the one block; the totals of its side go into the job through shape. The
  // first case passes 352 lines and 352 * 360 = 126720 bytes in a side that has reached 1352
  // lines.
  DWORD lines;
  DWORD bytes;
  bool sideEnded;
  const wchar_t* source;
  DWORD extendedInfo1;
  DWORD extendedInfo2;
  bool blank;
  DWORD mcu;
  // Runs after the job has its defaults and its log, so it can overwrite the page values of 1 that
  // JobInput gives.
  std::function<void(MetaDataJob&)> shape;  // the job's values
};

// Stands in templateOf where a case takes the resource's template unaltered, so the test can call
// it for every case.
std::wstring Same(const std::wstring& text) { return text; }

// Works on a copy, so it can be wrapped around Window(), which leaves the crop mode at 0.
AvisionWindowDesc Cropped(AvisionWindowDesc desc) {
  desc.IPCropMode = 1;
  return desc;
}

// The table passes 0x80 and 0x00; the latter is what Window() leaves anyway and is spelled out for
// the contrast.
AvisionWindowDesc WithAdf(AvisionWindowDesc desc, BYTE adf) {
  desc.ADF = adf;
  return desc;
}

// Builds the altered settings texts and the small job and template makers first, then the table
// that combines them. The order of the rows is the order of the lines when the stored documents
// are rewritten; a comparison goes by name, so moving a row does not break it.
std::vector<GoldenCase> Cases() {
  const std::wstring mono = CurrentSettings(L"Mono");
  const std::wstring grey = CurrentSettings(L"Gray");
  const std::wstring colour = CurrentSettings(L"Color");
  // The inner function captures by value because it is kept in the table and called after these
  // parameters and Cases() itself are gone. A capture by reference would dangle.
  auto side = [](DWORD bpl, DWORD sideLines, DWORD sideBytes) {
    return [=](MetaDataJob& job) {
      job.bytesPerLine = bpl;
      job.sideLines = sideLines;
      job.sideBytes = sideBytes;
    };
  };
  auto back = [](DWORD bpl, DWORD sideLines, DWORD sideBytes) {
    return [=](MetaDataJob& job) {
      job.bytesPerLine = bpl;
      job.sideLines = sideLines;
      job.sideBytes = sideBytes;
      job.backSide = true;
    };
  };
  // Leaves sideLines and sideBytes at the job's defaults and gives the front side's lines instead.
  // The side order cases differ only in pageInJob, 3 against 2, to cover an odd and an even page.
  auto interleaved = [](DWORD frontLines, bool sideOrder, DWORD pageInJob) {
    return [=](MetaDataJob& job) {
      job.bytesPerLine = 1700;
      job.chunkInterleave = true;
      job.chunkLines = 8;
      job.frontSideLines = frontLines;
      job.sideOrderFlag = sideOrder;
      job.pageInJob = pageInJob;
      job.abilityEx5 = 0x04;
      job.headTruncation = 3;
    };
  };
  // The page counter of 12 is kept apart from the pageInJob values used with it (1, 2 and 4). The
  // last of these cases has 3 mediaFlagPages on page 2, so a subtraction of the two would fall
  // below zero.
  auto turned = [](bool backSide, bool adfAndFlatbed, DWORD pageInJob, DWORD mediaFlagPages) {
    return [=](MetaDataJob& job) {
      job.bytesPerLine = 1700;
      job.sideLines = 300;
      job.sideBytes = 300 * 1700;
      job.backSide = backSide;
      job.mediaFlag = true;
      job.adfAndFlatbed = adfAndFlatbed;
      job.pageInJob = pageInJob;
      job.mediaFlagPages = mediaFlagPages;
      job.pageCounter = 12;
    };
  };
  // Each case that uses this passes a block of 10 lines and 17000 bytes, which agrees with the
  // 1700 bytes per line here.
  const auto greyBlock = side(1700, 300, 300 * 1700);
  // Odd names and values of the settings document: markup characters in the IDs and values.
  const std::wstring marked = Replaced(Replaced(grey, L"ID=\"Gray1\"", L"ID=\"G&amp;r&lt;a&gt;y1\""), L">WhiteIsZero<",
                                       L">White&amp;Is&lt;Zero&gt;<");
  // Hits the alignment value alone, as no other value of the settings carries a Default attribute,
  // and puts 0 below the range's own Minimum of 1. Both streams are changed.
  const std::wstring noAlignment = Replaced(grey, L"Default=\"1\">1</Value>", L"Default=\"1\">0</Value>");
  // The searched text has to match what CurrentSettings writes for a type other than Color,
  // character for character. If it does not, Replaced changes nothing and the case runs on
  // ordinary settings.
  const std::wstring noPixels = Replaced(grey, L"<Pixels><Enum><Value IsCurrent=\"true\">SingleChannel</Value></Enum></Pixels>", L"");
  const std::wstring noLineOrder = Replaced(grey, L"<LineOrders><Enum><Value IsCurrent=\"true\">TopDown</Value></Enum></LineOrders>", L"");
  // Neither value is marked as current, and BottomUp comes first, so taking the first value gives
  // a result different from the usual TopDown.
  const std::wstring notCurrent = Replaced(grey, L"<Value IsCurrent=\"true\">TopDown</Value>",
                                           L"<Value>BottomUp</Value><Value>TopDown</Value>");
  // Only the front image source loses its ID; Back1 stays. The leading space goes too, so the tag
  // remains well formed.
  const std::wstring noImageId = Replaced(grey, L" ID=\"Front1\"", L"");
  const std::wstring noStreamId = Replaced(grey, L" ID=\"Gray1\"", L"");
  // Clears the mark from the document source, both image sources and both streams at once.
  const std::wstring unsetItems = Replaced(grey, L" IsSet=\"true\"", L"");
  // One frame value is negative and the other is no number at all, in the frames of both streams.
  const std::wstring negativeFrame = Replaced(Replaced(grey, L"<Top>500</Top>", L"<Top>-40</Top>"), L"<Left>1000</Left>",
                                              L"<Left>abc</Left>");
  // Odd templates.
  auto without = [](const wchar_t* element) {
    // Cuts out the first place of the element with its content. It must stand in the template with
    // a bare start tag, since the searched text ends right after the name; that same ending keeps
    // Side from matching SideOrder.
    return [=](const std::wstring& text) {
      const std::wstring open = std::wstring(L"<") + element + L">";
      const std::wstring close = std::wstring(L"</") + element + L">";
      const size_t from = text.find(open);
      const size_t to = text.find(close, from);
      return text.substr(0, from) + text.substr(to + close.size());
    };
  };
  auto replacing = [](const wchar_t* from, const wchar_t* to) {
    // The captured pointers refer to string literals, which outlive the table.
    return [=](const std::wstring& text) { return Replaced(text, from, to); };
  };

  // The figures of a row belong together. A Frame width of 8500 at resolution 200 gives 8500 * 200
  // / 1000 = 1700 pixels, hence 1700 bytes per line in grey and 5100 in colour; at 300 a colour
  // line takes 2550 * 3 = 7650. Rows with a compression type pass 0 lines and 0 side lines and
  // count bytes only. Change one figure of a row and its partners usually have to follow.
  return {
      // The document's rules.
      {"line-art middle block", Same, mono, Window(300, 0, 3504, false), 352, 126720, false, L"ADF", 0, 0, false, 0,
       side(360, 1352, 1352 * 360)},
      {"line-art last block", Same, mono, Window(300, 0, 3504, false), 336, 120960, true, L"ADF", 0, 0, false, 0,
       side(360, 3504, 3504 * 360)},
      {"grey first block", Same, grey, Window(200, 2, 2200, false), 77, 77 * 1700, false, L"ADF", 0, 0, false, 0,
       side(1700, 77, 77 * 1700)},
      {"colour duplex front block", Same, colour, Window(300, 5, 7008, true), 34, 34 * 7650, false, L"ADF", 0, 0, false,
       0, side(7650, 340, 340 * 7650)},
      {"colour duplex back side end", Same, colour, Window(300, 5, 7008, true), 20, 20 * 7650, true, L"ADF", 0, 0,
       false, 0, back(7650, 3504, 3504 * 7650)},
      {"blank back page of a duplex job", Same, grey, Window(200, 2, 4400, true), 100, 170000, true, L"ADF", 0, 0, true,
       0, back(1700, 2200, 2200 * 1700)},
      {"blank simplex page", Same, mono, Window(300, 0, 3504, false), 0, 0, true, L"ADF", 0, 0, true, 0,
       side(360, 1000, 360000)},
      {"JPEG colour header block", Same, colour, Window(200, 5, 2200, false, 1), 0, 623, false, L"ADF", 0, 0, false, 0,
       side(5100, 0, 623)},
      {"JPEG grey header block of the back", Same, grey, Window(200, 2, 4400, true, 1), 0, 334, false, L"ADF", 0, 0,
       false, 0, back(1700, 0, 334)},
      {"JPEG middle block", Same, colour, Window(200, 5, 2200, false, 1), 0, 65536, false, L"ADF", 0, 0, false, 0,
       side(5100, 0, 623 + 65536 * 3)},
      {"JPEG side end with added lines", Same, colour, Window(200, 5, 2200, false, 3), 0, 10002, true, L"ADF", 1700,
       2100, false, 17, side(5100, 0, 623 + 40000 + 2 + 10002)},
      {"JPEG side end longer than estimated", Same, colour, Window(200, 5, 2200, false, 3), 0, 502, true, L"ADF", 1700,
       2300, false, 4, side(5100, 0, 1200)},
      {"JPEG side end of compression 1", Same, grey, Window(200, 2, 2200, false, 1), 0, 500, true, L"ADF", 1700, 2000,
       false, 3, side(1700, 0, 328 + 500)},
      {"JPEG blank side", Same, grey, Window(200, 2, 2200, false, 1), 0, 2, true, L"ADF", 0, 0, true, 0,
       side(1700, 0, 330)},
      {"crop side end colour", Same, colour, Cropped(Window(300, 5, 3504, false)), 10, 75000, true, L"ADF", 2000, 2950,
       false, 0, side(7500, 3000, 3000 * 7500)},
      {"crop side end grey without length", Same, grey, Cropped(Window(300, 2, 3504, false)), 10, 25000, true, L"ADF",
       2001, 0, false, 0, side(2500, 3000, 3000 * 2500)},
      {"crop side end line art", Same, mono, Cropped(Window(300, 0, 3504, false)), 10, 3600, true, L"ADF", 2001, 2990,
       false, 0, side(360, 3000, 3000 * 360)},
      {"crop middle block", Same, grey, Cropped(Window(300, 2, 3504, false)), 10, 25000, false, L"ADF", 2001, 0, false,
       0, side(2500, 100, 100 * 2500)},
      {"first page turned over, duplex front", Same, grey, Window(200, 2, 4400, true), 100, 170000, false, L"ADF", 0, 0,
       false, 0, turned(false, false, 1, 0)},
      {"first page turned over, duplex back", Same, grey, Window(200, 2, 4400, true), 100, 170000, false, L"ADF", 0, 0,
       false, 0, turned(true, false, 1, 0)},
      {"first page turned over, simplex", Same, grey, Window(200, 2, 2200, false), 100, 170000, false, L"ADF", 0, 0,
       false, 0, turned(false, false, 1, 0)},
      {"ADF and flatbed: nothing turned", Same, grey, Window(200, 2, 4400, true), 100, 170000, false, L"ADF", 0, 0,
       false, 0, turned(false, true, 1, 0)},
      {"later page after turned pages", Same, grey, Window(200, 2, 4400, true), 100, 170000, false, L"ADF", 0, 0, false,
       0, turned(true, false, 4, 1)},
      {"more turned pages than pages", Same, grey, Window(200, 2, 4400, true), 100, 170000, false, L"ADF", 0, 0, false,
       0, turned(true, false, 2, 3)},
      {"gamma and overscan on", Same, CurrentSettings(L"Gray", true), WithAdf(Window(200, 2, 2200, false), 0x80), 10,
       17000, false, L"ADF", 0, 0, false, 0,
       [](MetaDataJob& job) {
         job.bytesPerLine = 1700;
         job.sideLines = 10;
         job.sideBytes = 17000;
         // The next case repeats this value and the head truncation of 9 with an ADF byte of 0, so
         // both states of that byte are covered.
         job.abilityEx5 = 0x04;
         job.headTruncation = 9;
       }},
      {"overscan without the ADF bit", Same, grey, WithAdf(Window(200, 2, 2200, false), 0x00), 10, 17000, false, L"ADF",
       0, 0, false, 0,
       [](MetaDataJob& job) {
         // The side's lines and bytes are not set here and keep the job's defaults.
         job.bytesPerLine = 1700;
         job.abilityEx5 = 0x04;
         job.headTruncation = 9;
       }},
      {"24-bit line count", Same, grey, Window(200, 2, 0x12345, false), 10, 17000, false, L"ADF", 0, 0, false, 0,
       greyBlock},
      {"large numbers", Same, grey, Window(65535, 2, 0xFFFFFF, false), 0xFFFF, 0xFFFFFFFF, true, L"ADF", 0xFFFFFF,
       0xFFFFFF, false, 0xFFFFFFFF,
       [](MetaDataJob& job) {
         // The largest 32-bit values: written as signed they would read -1 instead of 4294967295.
         // The window has its own limits, 65535 for the resolution and 0xFFFFFF for the 24-bit
         // line count.
         job.bytesPerLine = 0xFFFFFFFF;
         job.sideLines = 0xFFFFFFFF;
         job.sideBytes = 0xFFFFFFFF;
         job.pageCounter = 0xFFFFFFFF;
       }},
      {"interleaved middle block", Same, grey, Window(200, 2, 4401, true), 100, 170000, false, L"ADF", 0, 0, false, 0,
       interleaved(400, false, 1)},
      {"interleaved side end", Same, grey, Window(200, 2, 4401, true), 100, 170000, true, L"ADF", 0, 0, false, 0,
       interleaved(4400, false, 1)},
      {"interleaved side order, odd page", Same, grey, Window(200, 2, 4400, true), 16, 16 * 1700, false, L"ADF", 0, 0,
       false, 0, interleaved(32, true, 3)},
      {"interleaved side order, even page", Same, grey, Window(200, 2, 4400, true), 16, 16 * 1700, false, L"ADF", 0, 0,
       false, 0, interleaved(32, true, 2)},
      {"interleaved crop and blank", Same, grey, Cropped(Window(200, 2, 4400, true)), 16, 16 * 1700, true, L"ADF", 1500,
       0, true, 0, interleaved(4400, false, 1)},
      // Odd settings documents.
      {"markup characters in an ID and a value", Same, marked, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0,
       0, false, 0, greyBlock},
      {"current value taken from the first value", Same, notCurrent, Window(200, 2, 2200, false), 10, 17000, false,
       L"ADF", 0, 0, false, 0, greyBlock},
      {"no set items: the first ones", Same, unsetItems, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0,
       false, 0, greyBlock},
      {"frame out of range", Same, negativeFrame, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, false,
       0, greyBlock},
      {"bit depth 0", Same, CurrentSettings(L"Gray", false, 0), Window(200, 2, 2200, false), 10, 17000, false, L"ADF",
       0, 0, false, 0, greyBlock},
      {"alignment 0", Same, noAlignment, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, false, 0,
       greyBlock},
      {"no pixels", Same, noPixels, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, false, 0, greyBlock},
      {"no line order", Same, noLineOrder, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, false, 0,
       greyBlock},
      {"image source without ID", Same, noImageId, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, false,
       0, greyBlock},
      {"stream without ID", Same, noStreamId, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, false, 0,
       greyBlock},
      {"unknown source", Same, grey, Window(200, 2, 2200, false), 10, 17000, false, L"Flatbed", 0, 0, false, 0,
       greyBlock},
      {"quote in the source", Same, grey, Window(200, 2, 2200, false), 10, 17000, false, L"A'DF", 0, 0, false, 0,
       greyBlock},
      {"unreadable settings", Same, L"<Scanner>", Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, false, 0,
       greyBlock},
      {"interleaved without a back source", Same,
       Replaced(grey, L"Type=\"Back\"", L"Type=\"Rear\""), Window(200, 2, 4400, true), 16, 16 * 1700, false, L"ADF", 0,
       0, false, 0, interleaved(32, false, 1)},
      // Odd templates.
      {"template without Page", without(L"Page"), grey, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0,
       false, 0, greyBlock},
      {"template without Side", without(L"Side"), grey, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0,
       false, 0, greyBlock},
      {"template without Interleave, single channel", without(L"Interleave"), grey, Window(200, 2, 2200, false), 10,
       17000, false, L"ADF", 0, 0, false, 0, greyBlock},
      {"template without Interleave, colour", without(L"Interleave"), colour, Window(200, 5, 2200, false), 10, 51000,
       false, L"ADF", 0, 0, false, 0, side(5100, 10, 51000)},
      {"template without GammaApplied, gamma off", without(L"GammaApplied"), grey, Window(200, 2, 2200, false), 10,
       17000, false, L"ADF", 0, 0, false, 0, greyBlock},
      {"template without SideOrder", without(L"SideOrder"), grey, Window(200, 2, 4400, true), 16, 16 * 1700, false,
       L"ADF", 0, 0, false, 0, interleaved(32, true, 3)},
      {"template without JPG_MCU, JPEG side end", without(L"JPG_MCU"), colour, Window(200, 5, 2200, false, 1), 0, 500,
       true, L"ADF", 1700, 2200, false, 3, side(5100, 0, 1123)},
      {"template without NumberOfLines, JPEG", without(L"NumberOfLines"), colour, Window(200, 5, 2200, false, 1), 0,
       623, false, L"ADF", 0, 0, false, 0, side(5100, 0, 623)},
      {"template with attributes, comments and extra elements",
       [](const std::wstring& text) {
         // The slot's start tag now has an attribute with an escaped character, and a comment
         // follows the slot; the first has to survive in the tag, the second in the fixed text.
         std::wstring t = Replaced(text, L"<Side>Front</Side>", L"<Side Kind=\"a&amp;b\">Front</Side><!-- c -->");
         // Extra and Inner are on no settable path, so they have to pass through with the fixed
         // text, nested content and all.
         t = Replaced(t, L"<USB_MI>00</USB_MI>", L"<USB_MI>0&amp;0</USB_MI><Extra a=\"1\"><Inner>x</Inner></Extra>");
         return Replaced(t, L"<GammaApplied>0</GammaApplied>", L"<GammaApplied>0</GammaApplied><?keep this?>");
       },
       grey, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, true, 0, greyBlock},
      {"template with an element twice", replacing(L"<Crop>Off</Crop>", L"<Crop>Off</Crop><Crop>X</Crop>"), grey,
       Cropped(Window(200, 2, 2200, false)), 10, 17000, false, L"ADF", 0, 0, false, 0, greyBlock},
      {"template with a section twice",
       replacing(L"<Resolutions>", L"<Resolutions><X>1</X></Resolutions><Resolutions>"), grey,
       Window(300, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, false, 0, greyBlock},
      {"template with children in a value", replacing(L"<Stream>Mono1</Stream>", L"<Stream><A>1</A><B/></Stream>"), grey,
       Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, false, 0, greyBlock},
      {"template with an empty Result", [](const std::wstring&) { return std::wstring(L"<Result/>"); }, grey,
       Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, true, 0, greyBlock},
      {"template with a declaration and a comment before Result",
       [](const std::wstring& text) { return Replaced(text, L"<Result>", L"<!-- first --><Result>"); }, grey,
       Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, true, 0, greyBlock},
      {"template of another root",
       [](const std::wstring& text) { return Replaced(Replaced(text, L"<Result>", L"<Answer>"), L"</Result>", L"</Answer>"); },
       grey, Window(200, 2, 2200, false), 10, 17000, false, L"ADF", 0, 0, false, 0, greyBlock},
      {"template that does not parse", replacing(L"</Result>", L""), grey, Window(200, 2, 2200, false), 10, 17000,
       false, L"ADF", 0, 0, false, 0, greyBlock},
  };
}

std::string Utf8(const std::wstring& text) { return lmn45::platform::ToUtf8(text); }

// name \t document-or-FAILED [ | logged line ]...
std::string Record(const GoldenCase& c, BSTR document, bool made, const lmn45::testing::FakeLog& log) {
  // A record must stay on one line, because StoredRecords reads the file line by line; neither a
  // document nor a logged text may bring a line break.
  std::string line = std::string(c.name) + "\t";
  // SysStringLen gives the full length, so a null character inside the document would not hide
  // what follows it.
  line += made && document != nullptr ? Utf8(std::wstring(document, SysStringLen(document))) : "FAILED";
  // Logged lines are added to successful documents as well, so a value that is merely logged as
  // missing is compared too.
  for (const auto& logged : log.lines) line += " | " + Utf8(logged.text);
  return line;
}

// The path comes from a macro that the build of this test has to define as a string literal.
const char kGoldenFile[] = LMN45_METADATA_GOLDEN;

std::map<std::string, std::string> StoredRecords() {
  // A file that cannot be opened gives an empty map, which the test reports. The value is the
  // whole line, name included, so it can be compared with a fresh record directly. Lines without a
  // tab are skipped, and the later of two equal names wins.
  std::map<std::string, std::string> records;
  std::ifstream in(kGoldenFile);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) records[line.substr(0, tab)] = line;
  }
  return records;
}

// Makes each case's document with a fake log in place and either collects the records for a new
// file or compares them with the stored ones.
TEST(MetaDataGolden, DocumentsAreTheStoredOnesByteForByte) {
  lmn45::testing::TempRoot root;
  lmn45::testing::FakeLog log;
  lmn45::testing::PublishedLog published(&log);
  CLogClient client(L"Metadata Golden");
  // If the client had found another log, the failure lines would be lacking from every record.
  ASSERT_EQ(client.GetLogObject(), &log);
  log.SetFlags(client.GetFeatureName(), LEC_ERROR);
  const std::wstring resourceTemplate = LoadTemplate();
  ASSERT_FALSE(resourceTemplate.empty());

  // Only the presence of the variable counts: setting it to 0 rewrites the file as well.
  const bool write = std::getenv("LMN45_WRITE_GOLDEN") != nullptr;
  const std::map<std::string, std::string> stored = write ? std::map<std::string, std::string>{} : StoredRecords();
  if (!write) {
    ASSERT_FALSE(stored.empty()) << "no stored documents in " << kGoldenFile;
  }
  // Collected in memory, so the old file is replaced only after every case has run.
  std::ostringstream written;
  size_t compared = 0;
  for (const GoldenCase& c : Cases()) {
    const std::wstring templateXml = c.templateOf(resourceTemplate);
    // The job points into input, so both are made anew for each case and live until its end.
    JobInput input(templateXml, c.current);
    MetaDataJob job = input.Job();
    job.log = &client;
    c.shape(job);
    // Drops whatever was logged while the input was prepared; the record holds the lines of this
    // one call.
    log.lines.clear();
    // Starts as null, so a failure that leaves it untouched is recorded as FAILED, and
    // SysFreeString accepts null.
    BSTR document = nullptr;
    const bool made = GenerateMetaData(c.desc, c.lines, c.bytes, c.sideEnded, &document, c.source, c.extendedInfo1,
                                       c.extendedInfo2, 0, c.blank, c.mcu, job);
    const std::string record = Record(c, document, made, log);
    // The record has its own copy. Freeing comes before the checks because a failed ASSERT leaves
    // the function at once.
    SysFreeString(document);
    if (write) {
      written << record << "\n";
      continue;
    }
    const auto found = stored.find(c.name);
    // Has to stop the test, as the next line reads through found. The comparison itself only notes
    // a difference, so one run shows every case that changed.
    ASSERT_NE(found, stored.end()) << "no stored document for " << c.name;
    EXPECT_EQ(record, found->second);
    ++compared;
  }
  if (write) {
    std::ofstream(kGoldenFile) << written.str();
  } else {
    // Catches a stored line whose case was removed or renamed. Two cases with one name show up
    // here too: both are counted in compared, while the map holds a single entry for them.
    EXPECT_EQ(compared, stored.size()) << "stored documents without a case";
  }
}

}  // namespace
}  // namespace lmn45::lld::metadata
