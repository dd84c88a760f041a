// The SET_CURRENT document built from the model's supported settings: the image sources and
// streams set as the command line asks, and the stream's values written in.
#include "tools/scan/SettingsEdit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/base/Utf.h"
#include "tools/scan/XmlTree.h"
#include "tools/scan/tests/Args.h"

namespace lmn45::tools {
namespace {

std::wstring SupportedSettings() {
  std::ifstream in(LMN45_SUPPORTED_SETTINGS_FILE);
  return platform::FromUtf8(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

using testing::SplitArgs;

struct EditCase {
  const char* line;
  std::vector<std::string> streams;  // image source ID/stream ID, as set
  const char* resolution;            // the current resolution of each set stream
  const char* jpegTransfer;          // "" when the stream has none
  const char* ratio;                 // CompressionRatio text, "" when not looked at
  const char* operatingMode;
};

class Edits : public ::testing::TestWithParam<EditCase> {};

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
  for (xmlNode* image : xml::Children(xml::Descend(source, "ImageSources/List"), "Item")) {
    EXPECT_EQ(xml::Attribute(image, "IsSet"), "true");
    for (xmlNode* stream : xml::Children(xml::Descend(image, "Streams/List"), "Item")) {
      streams.push_back(xml::Attribute(image, "ID") + "/" + xml::Attribute(stream, "ID"));
      EXPECT_EQ(xml::Attribute(stream, "IsSet"), "true");
      EXPECT_EQ(xml::EnumCurrent(xml::Descend(stream, "Resolutions/Enum")), c.resolution);
      xmlNode* transfer = xml::Descend(stream, "Format/JPEGTransfer/Enum");
      EXPECT_EQ(transfer != nullptr ? xml::EnumCurrent(transfer) : std::string(), c.jpegTransfer);
      if (transfer != nullptr) {
        EXPECT_EQ(xml::Children(transfer, "Value").size(), 1u);
        EXPECT_EQ(xml::EnumCurrent(xml::Descend(stream, "Format/Compressions/Enum")),
                  std::string(c.jpegTransfer) == "On" ? "JPG" : "None");
      }
      if (*c.ratio != 0) {
        EXPECT_EQ(xml::Text(xml::Descend(stream, "Format/CompressionRatio/Range/Value")), c.ratio);
      }
    }
  }
  EXPECT_EQ(streams, c.streams);
}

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

TEST(SettingsEdit, JpegForTheCurrentLineArtStreamOrDocumentsWithoutASourceAreRefused) {
  const std::wstring supported = SupportedSettings();
  ScanOptions options;
  options.jpegQuality = 50;
  std::wstring settings;
  std::string error;
  EXPECT_FALSE(BuildScanSettings(supported, supported, options, settings, error));
  EXPECT_EQ(error, "the stream Mono1 has no JPEG transfer");
  EXPECT_TRUE(settings.empty());

  options = ScanOptions();
  EXPECT_FALSE(BuildScanSettings(L"<Scanner><DocumentSources><List/></DocumentSources></Scanner>", supported, options,
                                 settings, error));
  EXPECT_EQ(error, "the current settings have no document source set");
  EXPECT_FALSE(BuildScanSettings(L"<Scanner>", supported, options, settings, error));
  EXPECT_EQ(error, "the current settings do not parse");
}

}  // namespace
}  // namespace lmn45::tools
