// The shipped supported-settings document: its form, the rules the code relies on, the nodes
// that clients address, and the current view derived from it.
#include <clocale>
#include <cstdlib>

#include "lld/settings/tests/SettingsFixture.h"
#include "platform/resource/Resource.h"

namespace lmn45::settings_test {
namespace {

// Checks the raw bytes before any helper touches them. The size check comes first because four
// bytes are read below: the mark FF FE, then '<' as 3C 00, which shows the low byte standing
// first.
TEST(SupportedResource, IsUtf16LittleEndianBehindAByteOrderMark) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_XML_SUPPORTED_SETTINGS), L"XML");
  ASSERT_NE(found, nullptr);
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  const DWORD size = SizeofResource(nullptr, found);
  ASSERT_GT(size, 4u);
  // UTF-16 code units take two bytes, so an odd size would mean a unit cut in half.
  EXPECT_EQ(size % 2, 0u);
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0xFE);
  EXPECT_EQ(data[2], '<');
  EXPECT_EQ(data[3], 0x00);
  // ShippedResource drops the mark before it converts the text, so the parser sees a document that
  // begins with '<'.
  MSXML6StoreSTL store;
  EXPECT_TRUE(store.ParseXML(ShippedResource().c_str()));
}

// Each expression selects the nodes that break one rule; none may exist.
TEST(SupportedResource, KeepsTheRulesOfTheCode) {
  const std::wstring xml = ShippedResource();
  // The expressions select offenders, so a new rule has to be written as its own negation.
  // Comparing a count with 1 catches both the missing and the doubled node, as with two values
  // marked IsCurrent in one Enum. The attribute rules work in pairs: IsDefault may not stand
  // without IsCurrent nor IsCurrent without IsDefault, so in the shipped state the default is also
  // the current choice.
  const wchar_t* kViolations[] = {
      L"//Enum[count(Value[@IsCurrent='true']) != 1]",
      L"//Enum[count(Value[@IsDefault]) != 1]",
      L"//Enum[not(Value)] | //Enum/*[not(self::Value)]",
      L"//*[@IsDefault and not(@IsDefault='true' and @IsCurrent='true')]",
      L"//*[@IsCurrent and not(@IsDefault)]",
      L"//*[@IsSetByDefault and not(@IsSetByDefault='true' and @IsSet='true')]",
      L"//*[@IsSet and not(@IsSetByDefault)]",
      L"//Range[count(Value) != 1]",
      L"//Range/Value[not(@Minimum) or not(@Maximum) or not(@Step) or not(@Default)]",
      L"//*[@ModuleID]",
      L"//Item[@Name='Stream'][not(Format) or not(Frame) or not(Resolutions) or not(ImageQuality)]",
      L"//Item[not(@ID)]",
      L"//Item[@Name='Stream'][not(starts-with(@ID, @Type))]",
      L"//List[count(Item[@IsSet='true']) > 1]",
      L"//Frame/*[not(@Default) or not(@OverScan)]",
  };
  for (const wchar_t* violation : kViolations) {
    EXPECT_EQ(CountAt(xml, violation), 0) << Narrow(violation);
  }
}

// What the driver, the service, the panels and the updater select in the document.
TEST(SupportedResource, AnswersTheClientsPaths) {
  const std::wstring xml = ShippedResource();
  struct Case {
    const wchar_t* xpath;
    const wchar_t* text;  // expected text, or null for presence only
  };
  // Paths and texts are compared letter for letter, so spellings such as Independant and
  // CompressionSubSamping have to stay as the document has them.
  const Case kCases[] = {
      {L"/.//HardwareSettings/SleepTimeout/Range/Value", L"15"},
      {L"/.//HardwareSettings/OffTimeout/Range/Value", L"0"},
      {L"//./HardwareSettings/OffTimeout/Range/Value", L"0"},
      {L"/.//PaperHandling/Enum/Value[@IsCurrent=\"true\"]", L"Normal"},
      {L"/.//PaperHandling/Enum/Value[.=\"Fragile\"]", L"Fragile"},
      {L"/.//HardwareSettings/DefaultFirmwareVersion", nullptr},
      {L"/.//HardwareSettings/FirmwareVersion", nullptr},
      {L"//Item[@ID='Lamp1']", nullptr},
      {L"//Item[@ID='Load1'][@Type='Load']", nullptr},
      {L"//Item[@ID='Eject1'][@Type='Eject']", nullptr},
      {L"/Scanner/Indicators/List/Item[@ID=\"Segment1\"][@Type=\"Segment\"]", nullptr},
      {L"/Scanner/Buttons/List/Item[@ID=\"Button2\"][@Type=\"Simplex\"]/Events/List/Item[@ID=\"Long1\"][@Type=\"Long\"]", nullptr},
      {L"/Scanner/Buttons/List/Item[@ID=\"Button3\"][@Type=\"Duplex\"]/Events/List/Item[@ID=\"Short2\"][@Type=\"Up\"]", nullptr},
      {L"//Sensors/List/Item[@ID='PaperPresentADF'][@Type='Media'][@Usage='Poll']", nullptr},
      {L"//Sensors/List/Item[@ID='Cover1'][@Type='Cover'][@Usage='Poll']", nullptr},
      {L"//Sensors/List/Item[@ID='Ultrasonic'][@Type='DFD'][@Usage='Setup']/IsEnabled/Enum/Value[@IsCurrent='true']", L"Off"},
      {L"/Scanner/@Name", L"Kestrelon Lumerin N45"},
      {L"/Scanner/DocumentSourceSettingsMode/Enum/Value", L"Independant"},
      {L"//Limits/LongLength", L"236000"},
      {L"//LongLengthByDPI/List/Item[@Res='300']", L"218000"},
      {L"//Item[@ID='Color1']//GammaCorrection[@DependsOnValue='Blue']/Range/Value/@Minimum", L"0.5"},
      {L"//Item[@ID='Color1']//GammaCorrection[@DependsOnValue='Main']/Range/Value", L"1.0"},
      {L"//Item[@ID='Color2'][@BitDepth='24']//CompressionSubSamping/Enum/Value[@IsCurrent='true']", L"2"},
      {L"//Item[@ID='Mono2'][@BitDepth='1']//BitDepthReductions/Enum/Value", L"Threshold"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(c.xpath));
    // Presence is asserted before the text is read, because TextAt answers a missing node with a
    // placeholder. The assertion is fatal: the first path without a match ends the test, and the
    // cases after it do not run.
    ASSERT_EQ(CountAt(xml, c.xpath) > 0, true);
    if (c.text) {
      EXPECT_EQ(TextAt(xml, c.xpath), c.text);
    }
  }
}

TEST(SupportedResource, TablesParseAndStartWithoutBlanks) {
  const std::wstring xml = ShippedResource();
  // The two parsers are called on a bare object; no Init is needed for them.
  CScannerSettings settings;
  struct Kind {
    const wchar_t* xpath;
    int count;
    bool gamma;
  };
  // The expected counts are 2 * 5 = 10 gamma tables and 6 matrices. The flag selects the parser.
  const Kind kKinds[] = {{L"//Gamma/EightBit/*", 2 * (3 + 1 + 1), true}, {L"//Matrix/TwelveBitMatrix", 6, false}};
  for (const Kind& kind : kKinds) {
    ASSERT_EQ(CountAt(xml, kind.xpath), kind.count);
    for (int i = 1; i <= kind.count; ++i) {
      // XPath positions start at 1, hence the loop bounds. The brackets matter: (//x)[2] is the
      // second match in the whole document, while //x[2] would be the second within its own
      // parent.
      const std::wstring text = TextAt(xml, L"(" + std::wstring(kind.xpath) + L")[" + std::to_wstring(i) + L"]");
      // An empty text would pass the two checks on its first character, so it is ruled out
      // beforehand.
      ASSERT_FALSE(text.empty());
      EXPECT_NE(text[0], L' ');
      EXPECT_NE(text[0], L'\n');
      BYTE table[GAMMA_TABLE_SIZE];
      WORD matrix[9];
      EXPECT_TRUE(kind.gamma ? settings.ParseGamma(text.c_str(), table) : settings.ParseMatrix(text.c_str(), matrix));
    }
  }
}

// A run under a decimal-comma locale must really have it; otherwise that run proves nothing.
TEST(SupportedResource, RunsInTheLocaleOfItsEnvironment) {
  // Being set is enough; the value of the variable is not looked at. The decimal point read here
  // comes from the setlocale call in the global test environment, which runs before the first
  // test.
  const char* expected = std::getenv("LMN45_EXPECT_DECIMAL_COMMA");
  if (expected == nullptr) GTEST_SKIP() << "plain run";
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

}  // namespace
}  // namespace lmn45::settings_test
