// New settings: corrections, rejections (which change nothing), the frame and timer rules and
// the fixed points of the documents.
#include <climits>
#include <cwchar>
#include <functional>

#include "lld/settings/tests/SettingsFixture.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/base/WideFormat.h"

namespace lmn45::settings_test {
namespace {

// The request was accepted and stored, but with at least one value changed on the way. Raising the
// power-off time is a change that does not report it.
constexpr DWORD kAdjusted = LLD_ERR_SETTINGS_ADJUSTED;

// Everything a request may change, to show that a rejected one changed nothing.
struct Snapshot {
  std::wstring supported;
  std::wstring current;
  std::vector<BYTE> window;
  WORD sleep;
  WORD off;
  // The defaulted comparison covers the members in turn, so a field added here is compared without
  // further work, provided Take fills it.
  bool operator==(const Snapshot&) const = default;
};

class SetCurrentTest : public SettingsTest {
 protected:
  // A failed assertion in SetUp keeps the test body from running, so the tests below can rely on
  // initialised settings.
  void SetUp() override {
    SettingsTest::SetUp();
    ASSERT_TRUE(InitSettings());
  }
  // The values are listed in the order in which Snapshot declares its members. The two timers come
  // from the global NVM data and not from the documents.
  Snapshot Take() {
    return {Supported(), Current(), Window(), g_AvisionNVMData.PowerSavingTime, g_AvisionNVMData.PowerOffTime};
  }
  std::wstring MonoValue(const std::wstring& element) {
    return TextAt(Current(), kMono1 + L"/ImageQuality/" + element + L"/Range/Value");
  }
};

// A value is clamped to the range and then lowered to the nearest step counted from the minimum.
// With minimum 0.5 and step 0.1, 0.75 lies 2.5 steps up, which becomes 2 steps and gives 0.7. The
// value 2.3 lies 18 steps up, yet binary floating point yields slightly less than 18, so a bare
// rounding down would wrongly give 2.2. Not-a-number goes to the minimum, and numbers too large
// for an integer type must clamp instead of wrapping.
TEST_F(SetCurrentTest, RangesAreCorrectedOntoTheirGrid) {
  struct Case {
    const wchar_t* element;
    const wchar_t* value;
    DWORD result;
    const wchar_t* stored;
  };
  const Case kCases[] = {
      {L"GammaCorrection", L"0.75", kAdjusted, L"0.7"},
      {L"GammaCorrection", L"5.0", kAdjusted, L"4.0"},
      {L"GammaCorrection", L"0.2", kAdjusted, L"0.5"},
      {L"GammaCorrection", L"1.0", 0, L"1.0"},
      {L"GammaCorrection", L"2.3", 0, L"2.3"},
      {L"GammaCorrection", L"nan", kAdjusted, L"0.5"},
      {L"GammaCorrection", L"inf", kAdjusted, L"4.0"},
      {L"GammaCorrection", L"-inf", kAdjusted, L"0.5"},
      {L"GammaCorrection", L"1e300", kAdjusted, L"4.0"},
      {L"Brightness", L"300", kAdjusted, L"255"},
      {L"Brightness", L"0", kAdjusted, L"1"},
      {L"Brightness", L"128", 0, L"128"},
      {L"Brightness", L"-99999999999999999999", kAdjusted, L"1"},
      {L"Threshold", L"127.5", kAdjusted, L"127"},
      {L"WhiteLevel", L"12", kAdjusted, L"128"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(std::wstring(c.element) + L"=" + c.value));
    // Brings back the shipped state, so that a value stored by the previous case cannot influence
    // this one.
    ASSERT_TRUE(m_settings.Reset());
    // The request is the whole current document with one value edited. An unedited one returns 0,
    // so the result can be put down to that value.
    CDocument request(Current());
    request.Text(kMono1 + L"/ImageQuality/" + c.element + L"/Range/Value", c.value);
    EXPECT_EQ(m_settings.SetCurrent(request.Xml().c_str()), c.result);
    EXPECT_EQ(MonoValue(c.element), c.stored);
    // The corrected value has to reach both documents, not just the current view.
    EXPECT_EQ(TextAt(Supported(), kMono1 + L"/ImageQuality/" + c.element + L"/Range/Value"), c.stored);
  }
}

// The decimals of a corrected value follow the minimum and the step: an integral minimum
// with a fractional step gives six.
TEST_F(SetCurrentTest, CorrectedDecimalsFollowMinimumAndStep) {
  struct Case {
    const wchar_t* minimum;
    const wchar_t* step;
    const wchar_t* value;
    const wchar_t* stored;
  };
  // Worked through: 0.75 from 0 in steps of 0.1 is 7.5 steps, so 7 steps or 0.7; 1.7 from 1 in
  // steps of 0.5 is 1.4 steps, so 1.5; 0.6 from 0.25 in steps of 0.25 is 1.4 steps, so 0.5,
  // written with the two decimals of its minimum and step.
  const Case kCases[] = {
      {L"0", L"0.1", L"0.75", L"0.700000"},
      {L"1", L"0.5", L"1.7", L"1.500000"},
      {L"0.25", L"0.25", L"0.6", L"0.50"},
      {L"0.5", L"0.1", L"0.75", L"0.7"},
  };
  const std::wstring gamma = kMono1 + L"/ImageQuality/GammaCorrection/Range/Value";
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(c.value));
    CDocument resource(ShippedResource());
    resource.Attribute(gamma, L"Minimum", c.minimum).Attribute(gamma, L"Step", c.step);
    // The owner hands out this text in place of the resource. It has to be set before Reset, which
    // loads the document anew.
    m_owner.m_strReplacement = resource.Xml();
    ASSERT_TRUE(m_settings.Reset());
    CDocument request(Current());
    request.Text(gamma, c.value);
    EXPECT_EQ(m_settings.SetCurrent(request.Xml().c_str()), kAdjusted);
    EXPECT_EQ(TextAt(Current(), gamma), c.stored);
  }
}

TEST_F(SetCurrentTest, EnumsTakeOneOfferedValue) {
  struct Case {
    // The text of a value and whether it carries the IsCurrent mark.
    std::vector<std::pair<std::wstring, bool>> values;
    DWORD result;
    const wchar_t* current;
  };
  // Values that are not offered are passed over, so Maybe together with 400 selects 400 without an
  // adjustment. If no offered value is marked, 300 remains, the value in force after Reset. If two
  // offered values are marked, the first one wins and the result reports the correction.
  const Case kCases[] = {
      {{{L"600", true}}, 0, L"600"},
      {{{L"150", false}, {L"200", true}}, 0, L"200"},
      {{{L"Maybe", true}}, kAdjusted, L"300"},
      {{{L"600", false}}, kAdjusted, L"300"},
      {{{L"150", true}, {L"600", true}}, kAdjusted, L"150"},
      {{{L"Maybe", true}, {L"400", true}}, 0, L"400"},
  };
  const std::wstring resolutions = kMono1 + L"/Resolutions/Enum";
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(c.current));
    ASSERT_TRUE(m_settings.Reset());
    CDocument request(Current());
    request.EnumValues(resolutions, c.values);
    EXPECT_EQ(m_settings.SetCurrent(request.Xml().c_str()), c.result);
    EXPECT_EQ(TextAt(Current(), resolutions + L"/Value"), c.current);
    EXPECT_EQ(CountAt(Supported(), resolutions + L"/Value[@IsCurrent='true']"), 1);
    // EXPECT_EQ takes its arguments by reference; the unary plus passes a promoted copy of the
    // field instead.
    EXPECT_EQ(+m_settings.GetWindowDescription()->XRes, _wtoi(c.current));
  }
}

TEST_F(SetCurrentTest, ListsSetTheChosenItems) {
  const std::wstring streams = kAdf + L"/ImageSources/List/Item[@ID=\"Front1\"]/Streams/List";
  // Choose the greyscale stream in place of the line-art one.
  CDocument gray(Supported());
  // The edit starts from the supported document because the current one holds just the chosen
  // stream. The old mark is removed along with setting the new one, since two marked streams would
  // be a different request.
  gray.RemoveAttribute(streams + L"/Item[@ID='Mono1']", L"IsSet").Attribute(streams + L"/Item[@ID='Gray1']", L"IsSet", L"true");
  EXPECT_EQ(m_settings.SetCurrent(gray.Xml().c_str()), 0u);
  EXPECT_EQ(TextAt(Current(), L"//Item[@Name='Stream']/@ID"), L"Gray1");
  EXPECT_EQ(CountAt(Current(), L"//Item[@Name='Stream']"), 1);
  EXPECT_EQ(+m_settings.GetWindowDescription()->ImageComp, 2);
  // No item set: the default item is set again.
  CDocument none(Supported());
  // The supported document now has Gray1 set, so removing that one mark leaves the list without a
  // choice. Falling back to the default item is not reported as an adjustment.
  none.RemoveAttribute(streams + L"/Item[@ID='Gray1']", L"IsSet");
  EXPECT_EQ(m_settings.SetCurrent(none.Xml().c_str()), 0u);
  EXPECT_EQ(TextAt(Current(), L"//Item[@Name='Stream']/@ID"), L"Mono1");
  // Both image sources: duplex.
  CDocument duplex(Current());
  // The current document holds one image source, so the appended item is Item[2], the path the
  // attributes below use. It carries no streams or other content; the name, the ID and the mark
  // are enough to select it.
  duplex.Append(kAdf + L"/ImageSources/List", L"Item", L"");
  duplex.Attribute(kAdf + L"/ImageSources/List/Item[2]", L"Name", L"ImageSource")
      .Attribute(kAdf + L"/ImageSources/List/Item[2]", L"ID", L"Back1")
      .Attribute(kAdf + L"/ImageSources/List/Item[2]", L"IsSet", L"true");
  EXPECT_EQ(m_settings.SetCurrent(duplex.Xml().c_str()), 0u);
  EXPECT_EQ(CountAt(Current(), L"//Item[@Name='ImageSource']"), 2);
  // Unary plus binds tighter than &, so the promoted field is masked and just bit 0x10 is
  // compared.
  EXPECT_EQ(+m_settings.GetWindowDescription()->SetCapEx1 & 0x10, 0x10);
}

TEST_F(SetCurrentTest, FramesStayInsideTheSourcesLimits) {
  struct Case {
    const wchar_t* top;  // null: the edge is missing
    const wchar_t* left;
    const wchar_t* width;
    const wchar_t* length;
    DWORD result;
    const wchar_t* stored;  // Top Left Width Length
  };
  // The source allows a width of 8500 and a length of 236000, and no side shorter than 2000. A
  // size is cut to the room behind its offset: left 1000 leaves 7500. If the room is below 2000,
  // the offset returns to 0, as top 235000 leaves just 1000. Top 1000 plus length 2147483000
  // exceeds a signed 32-bit integer, so the sum must not be formed in that type. The width
  // 4294967296 is 2 to the power of 32 and would wrap to 0, but has to end as 8500 - 500 = 8000.
  const Case kCases[] = {
      {L"100", L"200", L"8000", L"11000", 0, L"100 200 8000 11000"},
      {L"235000", L"0", L"8500", L"2000", kAdjusted, L"0 0 8500 2000"},
      {L"0", L"1000", L"8000", L"11000", kAdjusted, L"0 1000 7500 11000"},
      {L"0", L"0", L"1000", L"1000", kAdjusted, L"0 0 2000 2000"},
      {L"-5", L"-5", L"8500", L"11000", kAdjusted, L"0 0 8500 11000"},
      {L"0", L"0", L"8500", L"236000", 0, L"0 0 8500 236000"},
      {L"0", L"0", L"8500", L"2147483647", kAdjusted, L"0 0 8500 236000"},
      {L"2147483647", L"2147483647", L"2147483647", L"2147483647", kAdjusted, L"0 0 8500 236000"},
      {L"1000", L"0", L"8500", L"2147483000", kAdjusted, L"1000 0 8500 235000"},
      {L"0", L"500", L"4294967296", L"11000", kAdjusted, L"0 500 8000 11000"},
      {nullptr, L"0", L"8500", nullptr, kAdjusted, L"0 0 8500 2000"},
  };
  const std::wstring frame = kMono1 + L"/Frame";
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(c.stored));
    ASSERT_TRUE(m_settings.Reset());
    CDocument request(Current());
    const wchar_t* edges[] = {L"Top", L"Left", L"Width", L"Length"};
    const wchar_t* values[] = {c.top, c.left, c.width, c.length};
    for (int i = 0; i < 4; ++i) {
      if (values[i]) {
        request.Text(frame + L"/" + edges[i], values[i]);
      } else {
        // A missing edge is not an error: top becomes 0 and length the smallest allowed 2000, both
        // reported as an adjustment.
        request.Remove(frame + L"/" + edges[i]);
      }
    }
    EXPECT_EQ(m_settings.SetCurrent(request.Xml().c_str()), c.result);
    const std::wstring current = Current();
    std::wstring stored;
    // Joins the edges in the order of the array above, which is also the order of the numbers in
    // the expected text.
    for (const wchar_t* edge : edges) stored += (stored.empty() ? L"" : L" ") + TextAt(current, frame + L"/" + edge);
    EXPECT_EQ(stored, c.stored);
    // The window always describes the corrected frame.
    const AvisionWindowDesc* desc = m_settings.GetWindowDescription();
    // The bound comes to 360000. It is checked for all cases, including those that asked for a
    // length close to the largest 32-bit integer.
    EXPECT_LT(+desc->Length, 300000u * 12 / 10);
  }
}

TEST_F(SetCurrentTest, OverScanMarksAreCopiedWhenKnown) {
  const std::wstring frame = kMono1 + L"/Frame";
  CDocument request(Current());
  request.Attribute(frame + L"/Top", L"OverScan", L"On")
      .Attribute(frame + L"/Left", L"OverScan", L"")
      .Attribute(frame + L"/Width", L"OverScan", L"Sideways")
      .RemoveAttribute(frame + L"/Length", L"OverScan");
  // None of the marks counts as an adjustment. An empty or absent mark ends as Off, while the
  // unknown word ends as Auto.
  EXPECT_EQ(m_settings.SetCurrent(request.Xml().c_str()), 0u);
  const std::wstring current = Current();
  EXPECT_EQ(TextAt(current, frame + L"/Top/@OverScan"), L"On");
  EXPECT_EQ(TextAt(current, frame + L"/Left/@OverScan"), L"Off");
  EXPECT_EQ(TextAt(current, frame + L"/Width/@OverScan"), L"Auto");
  EXPECT_EQ(TextAt(current, frame + L"/Length/@OverScan"), L"Off");
}

TEST_F(SetCurrentTest, RejectedRequestsChangeNothing) {
  const std::wstring gray = kMono1 + L"/ImageQuality/Gamma/EightBit/Gray";
  const std::wstring matrix = kMono1 + L"/ImageQuality/Matrix/TwelveBitMatrix";
  std::wstring short255;
  // One token short of the 256 a table needs. The separator goes in front of all tokens but the
  // first, so the text does not begin with a blank and the count is its sole defect.
  for (int i = 0; i < 255; ++i) short255 += (i ? L" " : L"") + std::wstring(L"0x10");
  std::wstring badToken = TextAt(ShippedResource(), L"//Gamma/EightBit/Gray");
  // A token such as 0x10 takes four characters and its separator one, so the token with index 17
  // starts at 5 * 17 = 85. Replacing four characters keeps the length and the token count, which
  // leaves the bad digits as the one thing to reject. The offset holds because the shipped tables
  // start without a blank.
  badToken.replace(5 * 17, 4, L"0xZZ");
  struct Case {
    const wchar_t* what;
    std::function<void(CDocument&)> edit;
    DWORD result;
  };
  // Tables with a wrong count or unreadable tokens give LLD_ERR_INVALID_XML_VALUE, and a broken
  // structure gives LLD_ERR_INVALID_XML. Quotation marks belong to the second group: the paths
  // carry IDs between double quotes, and XPath 1.0 has no way to escape such a quote inside its
  // literal.
  const Case kCases[] = {
      {L"255 gamma tokens", [&](CDocument& d) { d.Text(gray, short255); }, LLD_ERR_INVALID_XML_VALUE},
      {L"bad gamma token", [&](CDocument& d) { d.Text(gray, badToken); }, LLD_ERR_INVALID_XML_VALUE},
      {L"short matrix", [&](CDocument& d) { d.Text(matrix, L"0x400 0x000 0x000"); }, LLD_ERR_INVALID_XML_VALUE},
      {L"bad matrix token",
       [&](CDocument& d) { d.Text(matrix, L"0x400 0x000 0x000 0x000 0xG00 0x000 0x000 0x000 0x400"); },
       LLD_ERR_INVALID_XML_VALUE},
      {L"set item without ID",
       [&](CDocument& d) { d.RemoveAttribute(kMono1, L"ID"); }, LLD_ERR_INVALID_XML},
      {L"empty Enum",
       [&](CDocument& d) { d.EnumValues(kMono1 + L"/Resolutions/Enum", {}); }, LLD_ERR_INVALID_XML},
      {L"Range without a value",
       [&](CDocument& d) { d.Remove(kMono1 + L"/ImageQuality/Shadow/Range/Value"); }, LLD_ERR_INVALID_XML},
      {L"quotation mark in an ID",
       [&](CDocument& d) { d.Attribute(kMono1, L"ID", L"Mono\"1"); }, LLD_ERR_INVALID_XML},
      {L"quotation mark in DependsOnValue",
       [&](CDocument& d) { d.Attribute(kMono1 + L"/ImageQuality/Brightness", L"DependsOnValue", L"Ma\"in"); },
       LLD_ERR_INVALID_XML},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(c.what));
    ASSERT_TRUE(m_settings.Reset());
    // Taken after Reset, which may itself change the state, and before the request is sent.
    const Snapshot before = Take();
    CDocument request(Current());
    // Timers and a valid correction ride along: they must not take effect either.
    request.Text(L"//SleepTimeout/Range/Value", L"60").Text(L"//OffTimeout/Range/Value", L"120");
    request.EnumValues(kMono1 + L"/Resolutions/Enum", {{L"600", true}});
    // The case's own edit comes last, because the one that empties the Resolutions Enum must also
    // remove the value 600 just put there.
    c.edit(request);
    EXPECT_EQ(m_settings.SetCurrent(request.Xml().c_str()), c.result);
    EXPECT_TRUE(Take() == before);
  }
  // Text that is not well-formed and a null pointer are turned away with the same result, again
  // without a trace in documents, window or timers.
  const Snapshot before = Take();
  EXPECT_EQ(m_settings.SetCurrent(L"<Scanner><Unclosed></Scanner>"), LLD_ERR_INVALID_XML);
  EXPECT_EQ(m_settings.SetCurrent(nullptr), LLD_ERR_INVALID_XML);
  EXPECT_TRUE(Take() == before);
}

TEST_F(SetCurrentTest, GammaAndMatrixTextsAreTakenOver) {
  std::wstring inverted;
  // Entry i becomes 255 - i. Sixteen tokens go on a line, so the table also shows that a line feed
  // separates tokens as a blank does. The buffer of 8 holds the four characters and the
  // terminator.
  for (int i = 0; i < 256; ++i) {
    wchar_t token[8];
    swprintf(token, 8, L"0x%02X", 255 - i);
    inverted += (i ? (i % 16 ? L" " : L"\n") : L"") + std::wstring(token);
  }
  CDocument request(Current());
  request.Text(kMono1 + L"/ImageQuality/Gamma/EightBit/Gray", inverted)
      .Text(kMono1 + L"/ImageQuality/Matrix/TwelveBitMatrix", L"0x100\t 0x200 0x300\r\n0x400 0x500 0x600 0x700 0x800 0x900");
  // A tab is no blank for the matrix: a tab and a blank shift the tokens.
  EXPECT_EQ(m_settings.SetCurrent(request.Xml().c_str()), LLD_ERR_INVALID_XML_VALUE);
  // Replaces just the matrix; the inverted gamma table is still in the request and is taken over
  // together with it.
  request.Text(kMono1 + L"/ImageQuality/Matrix/TwelveBitMatrix", L"0x100 0x200 0x300\r\n0x400 0x500 0x600 0x700 0x800 0x900");
  EXPECT_EQ(m_settings.SetCurrent(request.Xml().c_str()), 0u);
  BYTE* red = nullptr;
  BYTE* blue = nullptr;
  // Null is passed for the tables that are not wanted. The test reads through the returned
  // pointers and does not free them.
  m_settings.GetGammaTable(&red, nullptr, &blue, nullptr);
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[255], 0);
  // 255 - 30 = 225 lies below the white level and so arrives unchanged.
  EXPECT_EQ(red[30], 225);
  EXPECT_EQ(blue[10], 255);  // 245 lies above the white level 235
  WORD matrix[9];
  m_settings.GetMartix(matrix);
  // Nine different values were sent, so the first and the last one show that the order is kept.
  EXPECT_EQ(matrix[0], 0x100);
  EXPECT_EQ(matrix[8], 0x900);
}

TEST_F(SetCurrentTest, PowerOffIsNeverBeforePowerSaving) {
  struct Case {
    const wchar_t* sleep;
    const wchar_t* off;
    const wchar_t* storedOff;
    WORD nvmSleep;
    WORD nvmOff;
  };
  // An off time below the sleep time is raised to it, so 15 and 10 become 15 and 15, but 0 is
  // exempt and stays 0. In the last case the comparison must use the new sleep time: measured
  // against the old 15, the 45 would stand.
  const Case kCases[] = {
      {L"15", L"10", L"15", 15, 15},
      {L"15", L"0", L"0", 15, 0},
      {L"15", L"30", L"30", 15, 30},
      {L"60", L"45", L"60", 60, 60},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(std::wstring(c.sleep) + L"/" + c.off));
    ASSERT_TRUE(m_settings.Reset());
    CDocument request(Current());
    request.Text(L"//SleepTimeout/Range/Value", c.sleep).Text(L"//OffTimeout/Range/Value", c.off);
    // Raising the off time is not reported as an adjustment, unlike the corrections of ranges and
    // frames.
    EXPECT_EQ(m_settings.SetCurrent(request.Xml().c_str()), 0u);
    EXPECT_EQ(TextAt(Current(), L"//OffTimeout/Range/Value"), c.storedOff);
    EXPECT_EQ(+g_AvisionNVMData.PowerSavingTime, c.nvmSleep);
    EXPECT_EQ(+g_AvisionNVMData.PowerOffTime, c.nvmOff);
  }
}

// A client may send back what it has read. Feeding either document returns 0 and must reproduce
// the same text character for character, so storing a value may not reformat it.
TEST_F(SetCurrentTest, DocumentsFedBackAreFixedPoints) {
  const std::wstring current = Current();
  const std::wstring supported = Supported();
  const std::vector<BYTE> window = Window();
  EXPECT_EQ(m_settings.SetCurrent(current.c_str()), 0u);
  EXPECT_EQ(Current(), current);
  EXPECT_EQ(Window(), window);
  EXPECT_EQ(m_settings.SetCurrent(supported.c_str()), 0u);
  EXPECT_EQ(Current(), current);
  EXPECT_EQ(Supported(), supported);
  // A part of the document that keeps the paths is enough, and nodes the document does not
  // have are skipped.
  EXPECT_EQ(m_settings.SetCurrent(L"<Scanner><Unknown><Enum><Value IsCurrent=\"true\">x</Value></Enum></Unknown>"
                                  L"<HardwareSettings><SleepTimeout><Range><Value>30</Value></Range></SleepTimeout>"
                                  L"</HardwareSettings></Scanner>"),
            0u);
  EXPECT_EQ(TextAt(Current(), L"//SleepTimeout/Range/Value"), L"30");
}

}  // namespace
}  // namespace lmn45::settings_test

namespace lmn45::settings_test {
namespace {

// A settings object whose conversion can be made to fail after the validation passed.
class CFailingSettings : public CScannerSettings {
 public:
  bool ConvertXmlToSettingsForSource(MSXML6StoreSTL& store, AvisionWindowDesc& desc, BYTE* pbyGamma, WORD* pMatrix,
                                     DWORD& head, DWORD& tail) override {
    // Returns before the outputs are touched. The flag starts as false so that Init, which runs
    // before it is raised, can succeed.
    if (m_bFail) return false;
    return CScannerSettings::ConvertXmlToSettingsForSource(store, desc, pbyGamma, pMatrix, head, tail);
  }
  bool m_bFail = false;
};

TEST(SetCurrentRebuild, AFailedRebuildLeavesDocumentsAndTimers) {
  // The settings receive a pointer to the owner, so the owner is declared first and destroyed
  // after them.
  lmn45::testing::TempRoot root;
  CTestOwner owner;
  CFailingSettings settings;
  ASSERT_TRUE(settings.Init(MakeInquiry(), MakeNvm(), L"1", L"2", &owner));
  // The returned string belongs to the caller: it is copied by its stored length and then freed.
  BSTR text = settings.GetSupported();
  const std::wstring supported(text, SysStringLen(text));
  SysFreeString(text);
  const std::wstring current = settings.m_bstrCurrent;
  CDocument request(current);
  request.Text(L"//SleepTimeout/Range/Value", L"60").Text(L"//OffTimeout/Range/Value", L"120");
  settings.m_bFail = true;
  // The request itself is valid, so the failure comes from the rebuild and has its own result. The
  // timers keep 15 and 240, the values MakeNvm supplied, which shows that they are written after
  // the rebuild and not before.
  EXPECT_EQ(settings.SetCurrent(request.Xml().c_str()), LLD_ERR_UNEXPECTED);
  EXPECT_EQ(+g_AvisionNVMData.PowerSavingTime, 15);
  EXPECT_EQ(+g_AvisionNVMData.PowerOffTime, 240);
  text = settings.GetSupported();
  EXPECT_EQ(std::wstring(text, SysStringLen(text)), supported);
  SysFreeString(text);
  EXPECT_EQ(std::wstring(settings.m_bstrCurrent), current);
  // The same request goes through once the rebuild works, and only then moves the timers.
  settings.m_bFail = false;
  EXPECT_EQ(settings.SetCurrent(request.Xml().c_str()), 0u);
  EXPECT_EQ(+g_AvisionNVMData.PowerSavingTime, 60);
  EXPECT_EQ(+g_AvisionNVMData.PowerOffTime, 120);
}

}  // namespace
}  // namespace lmn45::settings_test
