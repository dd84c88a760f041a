// The SET_CURRENT document built from the model's supported settings: the image sources and
// streams set as the command line asks, and the stream's values written in.
#include "tools/scan/SettingsEdit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "platform/base/Utf.h"
#include "tools/scan/SettingsChanges.h"
#include "tools/scan/XmlTree.h"
#include "tools/scan/tests/Args.h"

namespace lmn45::tools {
namespace {

// Reads the whole file named by the build's macro. A file that cannot be opened yields an empty
// string, not an error, so the parameterised test asserts that the text is not empty before using
// it.
std::wstring SupportedSettings() {
  std::ifstream in(LMN45_SUPPORTED_SETTINGS_FILE);
  return platform::FromUtf8(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

using testing::SplitArgs;

// An empty string means two things here: for jpegTransfer it is compared, so the stream must have
// no such element, while for ratio it skips the check.
struct EditCase {
  const char* line;
  std::vector<std::string> streams;  // image source ID/stream ID, as set
  const char* resolution;            // the current resolution of each set stream
  const char* jpegTransfer;          // "" when the stream has none
  const char* ratio;                 // CompressionRatio text, "" when not looked at
  const char* operatingMode;
};

class Edits : public ::testing::TestWithParam<EditCase> {};

// The supported document is passed as the current settings too, so whatever the command line
// leaves open comes from the defaults in that resource.
TEST_P(Edits, SetTheAskedSourcesAndStreams) {
  const EditCase& c = GetParam();
  const std::wstring supported = SupportedSettings();
  ASSERT_FALSE(supported.empty());
  ScanOptions options;
  std::string error;
  ASSERT_EQ(ParseScanOptions(SplitArgs(c.line), options, error), ParseResult::Ok) << error;
  std::wstring settings;
  ASSERT_TRUE(BuildScanSettings(supported, supported, options, settings, error)) << error;

  xml::Doc doc = xml::Parse(settings);
  ASSERT_NE(doc, nullptr);
  xmlNode* source = xml::ListItem(xml::Descend(xmlDocGetRootElement(doc.get()), "DocumentSources/List"), "ID", "ADF");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(xml::EnumCurrent(xml::Descend(source, "OperatingModes/Enum")), c.operatingMode);
  std::vector<std::string> streams;
  // Both loops visit every Item left in the lists and expect IsSet "true" on each, so sources and
  // streams that were not asked for must be gone from the document; marking them "false" would
  // fail.
  for (xmlNode* image : xml::Children(xml::Descend(source, "ImageSources/List"), "Item")) {
    EXPECT_EQ(xml::Attribute(image, "IsSet"), "true");
    for (xmlNode* stream : xml::Children(xml::Descend(image, "Streams/List"), "Item")) {
      streams.push_back(xml::Attribute(image, "ID") + "/" + xml::Attribute(stream, "ID"));
      EXPECT_EQ(xml::Attribute(stream, "IsSet"), "true");
      EXPECT_EQ(xml::EnumCurrent(xml::Descend(stream, "Resolutions/Enum")), c.resolution);
      xmlNode* transfer = xml::Descend(stream, "Format/JPEGTransfer/Enum");
      EXPECT_EQ(transfer != nullptr ? xml::EnumCurrent(transfer) : std::string(), c.jpegTransfer);
      if (transfer != nullptr) {
        // The asked transfer must be the one Value left in the enum, and the compression has to
        // agree with it: On goes with JPG, Off with None.
        EXPECT_EQ(xml::Children(transfer, "Value").size(), 1u);
        EXPECT_EQ(xml::EnumCurrent(xml::Descend(stream, "Format/Compressions/Enum")),
                  std::string(c.jpegTransfer) == "On" ? "JPG" : "None");
      }
      if (*c.ratio != 0) {
        EXPECT_EQ(xml::Text(xml::Descend(stream, "Format/CompressionRatio/Range/Value")), c.ratio);
      }
    }
  }
  // The loops above pass on an empty list, so this comparison is what catches a missing, extra or
  // misordered stream.
  EXPECT_EQ(streams, c.streams);
}

// The page count decides the operating mode: --pages 1 expects Single, while --pages 2 or no count
// expects Continuous. Without --resolution the expected value is 300.
INSTANTIATE_TEST_SUITE_P(
    SettingsEdit, Edits,
    ::testing::Values(
        EditCase{"--mode colour --duplex --resolution 200 --jpeg 70", {"Front1/Color1", "Back1/Color2"}, "200", "On",
                 "70", "Continuous"},
        EditCase{"--mode grey --simplex --pages 1", {"Front1/Gray1"}, "300", "Off", "80", "Single"},
        EditCase{"--mode grey --duplex --pages 2 --resolution 600", {"Front1/Gray1", "Back1/Gray2"}, "600", "Off", "",
                 "Continuous"},
        // Nothing asked: the set source and stream stay (the resource's default is simplex line art).
        EditCase{"", {"Front1/Mono1"}, "300", "", "", "Continuous"}));

// With a quality but no mode, the current stream Mono1 stays chosen, and the refusal must leave
// the output string empty.
TEST(SettingsEdit, JpegForTheCurrentLineArtStreamOrDocumentsWithoutASourceAreRefused) {
  const std::wstring supported = SupportedSettings();
  ScanOptions options;
  options.jpegQuality = 50;
  std::wstring settings;
  std::string error;
  EXPECT_FALSE(BuildScanSettings(supported, supported, options, settings, error));
  EXPECT_EQ(error, "the stream Mono1 has no JPEG transfer");
  EXPECT_TRUE(settings.empty());

  // Fresh options drop the JPEG quality, so the next refusals come from the current document
  // alone: first well-formed with an empty source list, then with an unclosed tag.
  options = ScanOptions();
  EXPECT_FALSE(BuildScanSettings(L"<Scanner><DocumentSources><List/></DocumentSources></Scanner>", supported, options,
                                 settings, error));
  EXPECT_EQ(error, "the current settings have no document source set");
  EXPECT_FALSE(BuildScanSettings(L"<Scanner>", supported, options, settings, error));
  EXPECT_EQ(error, "the current settings do not parse");
}

// The document sent with SET_CURRENT against the one read back after the driver answered 0x800C:
// each moved value is named once, with what was asked and what is set.
TEST(SettingsChanges, NameEachValueTheDriverMoved) {
  using Edit = std::function<void(xmlNode* source)>;
  // Returns the live node inside the parsed tree, so an edit made through it changes the document
  // that is compared later.
  auto stream = [](xmlNode* source, const char* image, const char* id) {
    return xml::ListItem(xml::Descend(xml::ListItem(xml::Descend(source, "ImageSources/List"), "ID", image),
                                      "Streams/List"),
                         "ID", id);
  };
  struct Case {
    const char* line;
    Edit edit;
    std::vector<std::string> changes;
  };
  // Each edit plays the driver's part on a copy of the sent document. The first case also shows
  // that 7 is written as asked, though the expected answer moves it to 300.
  const Case cases[] = {
      {"--mode grey --simplex --resolution 7",
       [&](xmlNode* s) { xml::SetEnumCurrent(xml::Descend(stream(s, "Front1", "Gray1"), "Resolutions/Enum"), "300"); },
       {"ADF/Front1/Gray1 Resolutions: 7 -> 300"}},
      {"--mode colour --duplex --jpeg 90",
       [&](xmlNode* s) {
         // xmlFreeNode does not detach a node, so it must be unlinked first or the list would keep
         // a dangling pointer. The lost source is expected as one change, with none for the
         // streams under it.
         xmlNode* back = xml::ListItem(xml::Descend(s, "ImageSources/List"), "ID", "Back1");
         xmlUnlinkNode(back);
         xmlFreeNode(back);
         xml::SetText(xml::Descend(stream(s, "Front1", "Color1"), "Format/CompressionRatio/Range/Value"), "87");
       },
       {"ADF/Front1/Color1 Format/CompressionRatio: 90 -> 87", "ADF/Back1 ImageSource: set -> not set"}},
      {"--mode colour --simplex",
       [&](xmlNode* s) {
         // Brightness occurs more than once, told apart by DependsOnValue, which the description
         // gives in brackets. The width is edited last but expected first: the order of changes
         // does not follow the order of edits.
         for (xmlNode* b : xml::Children(xml::Descend(stream(s, "Front1", "Color1"), "ImageQuality"), "Brightness")) {
           if (xml::Attribute(b, "DependsOnValue") == "Red") xml::SetText(xml::Descend(b, "Range/Value"), "255");
         }
         xml::SetText(xml::Descend(stream(s, "Front1", "Color1"), "Frame/Width"), "8000");
       },
       {"ADF/Front1/Color1 Frame/Width: 8500 -> 8000", "ADF/Front1/Color1 ImageQuality/Brightness (Red): 128 -> 255"}},
      {"--mode grey --simplex",
       [&](xmlNode* s) {
         xmlNode* grey = stream(s, "Front1", "Gray1");
         // The recursive copy is taken while the grey stream is still set, so it carries IsSet
         // "true"; clearing the flag before copying would leave no stream set. Color1, absent from
         // the sent document, is expected as "not set -> set".
         xmlNode* colour = xmlDocCopyNode(grey, grey->doc, 1);
         xml::SetAttribute(colour, "ID", "Color1");
         xmlAddNextSibling(grey, colour);
         xml::SetAttribute(grey, "IsSet", "false");
       },
       {"ADF/Front1/Gray1 Stream: set -> not set", "ADF/Front1/Color1 Stream: not set -> set"}},
      {"--mode lineart --duplex", [](xmlNode*) {}, {}},
  };
  const std::wstring supported = SupportedSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScanOptions options;
    std::string error;
    ASSERT_EQ(ParseScanOptions(SplitArgs(c.line), options, error), ParseResult::Ok) << error;
    std::wstring sent;
    ASSERT_TRUE(BuildScanSettings(supported, supported, options, sent, error)) << error;
    // Parsing the sent text again gives a separate tree, so the edit leaves the sent side of the
    // comparison untouched.
    xml::Doc after = xml::Parse(sent);
    c.edit(xml::ListItem(xml::Descend(xmlDocGetRootElement(after.get()), "DocumentSources/List"), "ID", "ADF"));
    std::vector<std::string> described;
    for (const SettingChange& change : CompareSettings(sent, xml::ToText(xmlDocGetRootElement(after.get()))))
      described.push_back(DescribeChange(change));
    // The lists must match exactly, so a value reported without having moved fails too. The line
    // art case edits nothing and expects no changes, which shows that parsing and writing out
    // again is not itself reported.
    EXPECT_EQ(described, c.changes);
  }
}

}  // namespace
}  // namespace lmn45::tools
