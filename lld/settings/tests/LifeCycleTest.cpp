// Init, Reset and the current view; the document-source trimming of DisableButtons.
#include "lld/settings/tests/SettingsFixture.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/registry/Registry.h"

namespace lmn45::settings_test {
namespace {

TEST_F(SettingsTest, BeforeInitThereIsNoDocument) {
  EXPECT_EQ(m_settings.GetSupported(), nullptr);
  EXPECT_FALSE(m_settings.UpdateCurrent());
  EXPECT_EQ(m_settings.m_bstrCurrent, nullptr);
}

TEST_F(SettingsTest, InitFailsWithoutTheResourceOrWithABadOne) {
  m_owner.m_strReplacement = L"<Scanner><Unclosed></Scanner>";
  EXPECT_FALSE(m_settings.Init(m_inq, m_nvm, L"1", L"2", &m_owner));
  m_owner.m_strReplacement = L"<Scanner><DocumentSources/></Scanner>";  // no document source
  EXPECT_FALSE(m_settings.Init(m_inq, m_nvm, L"1", L"2", &m_owner));
  EXPECT_FALSE(g_bSettingsInitialized);
}

TEST_F(SettingsTest, CurrentViewKeepsOnlyTheChoicesInForce) {
  ASSERT_TRUE(InitSettings());
  EXPECT_TRUE(g_bSettingsInitialized);
  const std::wstring current = Current();
  struct Case {
    const wchar_t* xpath;
    int count;
  };
  const Case kCases[] = {
      {L"//Limits", 0},
      {L"//Item[@Name='DocumentSource']", 1},
      {L"//Item[@Name='ImageSource']", 1},
      {L"//Item[@Name='ImageSource'][@ID='Front1']", 1},
      {L"//Item[@Name='Stream']", 1},
      {L"//Item[@Name='Stream'][@ID='Mono1']", 1},
      {L"//Item[@Name='Sensor']", 1},
      {L"//Item[@Name='Sensor'][@ID='Ultrasonic']", 1},
      {L"//Item[@Name='Button']", 0},
      {L"//Item[@Name='Indicator']", 0},
      {L"//Item[@Name='Control']", 0},
      {L"//Enum[count(Value) != 1]", 0},
      {L"//Resolutions/Enum/Value[.='300']", 1},
      {L"//Frame/Length[@OverScan='Auto'][@Default='11000']", 1},
      {L"//GammaCorrection/Range/Value[.='1.0'][@Step='0.1']", 1},
      {L"//HardwareSettings/SleepTimeout/Range/Value", 1},
  };
  for (const Case& c : kCases) EXPECT_EQ(CountAt(current, c.xpath), c.count) << Narrow(c.xpath);
  // The supported view keeps everything.
  const std::wstring supported = Supported();
  EXPECT_EQ(CountAt(supported, L"//Limits"), 1);
  EXPECT_EQ(CountAt(supported, L"//Item[@Name='Stream']"), 6);
}

// The model's inquiry values are in force for the windows that Init itself builds.
TEST_F(SettingsTest, InitConvertsWithTheModelsInquiryValues) {
  m_inq.ASICShadingTableType = 0x00;  // the device reports a 16-bit layout
  m_inq.ExtWord165 = 0;
  ASSERT_TRUE(m_settings.Init(m_inq, m_nvm, L"1", L"2", &m_owner));
  EXPECT_EQ(+g_AvisionInq.ASICShadingTableType, 0x80);
  EXPECT_EQ(+g_AvisionInq.ExtWord165, 2650);
  EXPECT_FALSE(m_settings.IsGamma16Bit());
  BYTE* red = nullptr;
  WORD size = 0;
  m_settings.GetGammaTable(&red, nullptr, nullptr, &size);
  EXPECT_EQ(size, 256);
  // 8-bit layout of the identity curve: byte n is n.
  EXPECT_EQ(red[1], 1);
  EXPECT_EQ(red[200], 200);
  // The frame with overscan is wider than the ADF: the model's overscan limit sets the width.
  EXPECT_EQ(+m_settings.GetWindowDescription()->Width, 2650u * 10 / 3 * 12 / 10);
}

TEST_F(SettingsTest, ResetGivesBackTheFirstDocuments) {
  ASSERT_TRUE(InitSettings());
  const std::wstring current = Current();
  const std::wstring supported = Supported();
  CDocument changed(current);
  changed.EnumValues(kMono1 + L"/Resolutions/Enum", {{L"600", true}});
  ASSERT_EQ(m_settings.SetCurrent(changed.Xml().c_str()), 0u);
  ASSERT_NE(Current(), current);
  ASSERT_TRUE(m_settings.Reset());
  EXPECT_EQ(Current(), current);
  EXPECT_EQ(Supported(), supported);
  EXPECT_GE(m_owner.m_nApplied, 2);
}

TEST_F(SettingsTest, NodePathsNameEachLevel) {
  MSXML6StoreSTL store;
  ASSERT_TRUE(store.ParseXML(ShippedResource().c_str()));
  ASSERT_TRUE(store.SetContext(L"//Item[@ID='Color1']//Brightness[@DependsOnValue='Red']"));
  std::wstring path;
  ASSERT_TRUE(m_settings.GetNodeXPath(store, path));
  EXPECT_EQ(path,
            L"/Scanner/DocumentSources/List/Item[@ID=\"ADF\"]/ImageSources/List/Item[@ID=\"Front1\"]/Streams/List/"
            L"Item[@ID=\"Color1\"]/ImageQuality/Brightness[@DependsOnValue=\"Red\"]");
  // The context is where it was.
  std::wstring name;
  store.GetCurrentNodeName(name);
  EXPECT_EQ(name, L"Brightness");
  // A quotation mark cannot be carried by a path predicate: the path is refused.
  store.SetAttribute(L"DependsOnValue", L"Re\"d");
  EXPECT_FALSE(m_settings.GetNodeXPath(store, path));
}

// A document with a second source, cloned from the first with another ID and type.
std::wstring WithSources(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
  MSXML6StoreSTL source;
  EXPECT_TRUE(source.ParseXML(ShippedResource().c_str()));
  EXPECT_TRUE(source.SetContext(kAdf.c_str()));
  CDocument document(ShippedResource());
  MSXML6StoreSTL& store = document.Store();
  for (const auto& [id, type] : extra) {
    EXPECT_TRUE(store.SetContext(L"/Scanner/DocumentSources/List"));
    EXPECT_TRUE(store.AppendCopy(&source));
    store.SetAttribute(L"ID", id.c_str());
    store.SetAttribute(L"Type", type.c_str());
    store.RemoveAttribute(L"IsSet");
    store.RemoveAttribute(L"IsSetByDefault");
  }
  document.Append(L"/Scanner/DocumentSourceModes/Enum", L"Value", L"FixedMultiSource");
  return document.Xml();
}

void SetDisableButtons(DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Kestrelon\\LMN45", 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, L"DisableButtons", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(SettingsTest, DisableButtonsDropsOneSourceAndKeepsOneSet) {
  struct Case {
    DWORD bits;
    std::vector<std::pair<std::wstring, std::wstring>> extra;
    const wchar_t* remaining;  // IDs of the sources left, in order
    const wchar_t* set;        // ID of the set source
    bool adfAndFlatbed;
  };
  const Case kCases[] = {
      {0x8000, {}, L"ADF", L"ADF", false},
      {0x8000, {{L"Flatbed", L"Flatbed"}}, L"Flatbed", L"Flatbed", false},
      {0x4000, {{L"Flatbed", L"Flatbed"}}, L"ADF", L"ADF", false},
      {0x4000, {{L"Tray", L"Tray"}}, L"ADF", L"ADF", false},
      {0xC000, {{L"Flatbed", L"Flatbed"}, {L"Tray", L"Tray"}}, L"FlatbedTray", L"Flatbed", false},
      {0x3FFF, {{L"Flatbed", L"Flatbed"}}, L"ADFFlatbed", L"ADF", true},
      {0x0000, {{L"Flatbed", L"Flatbed"}}, L"ADFFlatbed", L"ADF", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bits);
    lmn45::testing::TempRoot root;
    SetDisableButtons(c.bits);
    CTestOwner owner;
    owner.m_strReplacement = WithSources(c.extra);
    CScannerSettings settings;
    settings.m_strModelCode = L"LMN45";
    ASSERT_TRUE(settings.Init(m_inq, m_nvm, L"1", L"2", &owner));
    BSTR text = settings.GetSupported();
    const std::wstring supported(text, SysStringLen(text));
    SysFreeString(text);
    std::wstring ids;
    for (int i = 1; i <= CountAt(supported, L"//Item[@Name='DocumentSource']"); ++i) {
      ids += TextAt(supported, L"(//Item[@Name='DocumentSource'])[" + std::to_wstring(i) + L"]/@ID");
    }
    EXPECT_EQ(ids, c.remaining);
    EXPECT_EQ(TextAt(supported, L"//Item[@Name='DocumentSource'][@IsSet='true']/@ID"), c.set);
    const bool removed = !c.extra.empty() && (c.bits & 0xC000) != 0;
    EXPECT_EQ(CountAt(supported, L"//DocumentSourceModes//Value[.='FixedMultiSource']"), removed ? 0 : 1);
    EXPECT_EQ(settings.m_bADFAndFlatbed, c.adfAndFlatbed);
    EXPECT_EQ(settings.GetDocumentSourceID(), c.set);
  }
}

// Two set sources: the first converts into the main set, the second into the alternate one;
// a first source ejecting to the back turns the tray's ejection to the front.
TEST_F(SettingsTest, TwoSetSourcesAndTheTrayEjectRule) {
  CDocument resource(WithSources({{L"Tray", L"Tray"}}));
  const std::wstring tray = L"/Scanner/DocumentSources/List/Item[@ID=\"Tray\"]";
  for (const std::wstring& source : {kAdf, tray}) {
    resource.Append(source, L"EjectDirection", L"").Append(source + L"/EjectDirection", L"Enum", L"");
    resource.EnumValues(source + L"/EjectDirection/Enum", {{L"Front", true}, {L"Back", false}});
    resource.Attribute(source + L"/EjectDirection/Enum/Value[1]", L"IsDefault", L"true");
  }
  m_owner.m_strReplacement = resource.Xml();
  ASSERT_TRUE(InitSettings());
  EXPECT_FALSE(m_settings.m_bHasAlternateSource);

  CDocument request(Supported());
  request.Attribute(tray, L"IsSet", L"true");
  for (const std::wstring& source : {kAdf, tray}) {
    request.EnumValues(source + L"/EjectDirection/Enum", {{L"Front", false}, {L"Back", true}});
  }
  EXPECT_EQ(m_settings.SetCurrent(request.Xml().c_str()), LLD_ERR_SETTINGS_ADJUSTED);
  const std::wstring supported = Supported();
  EXPECT_EQ(TextAt(supported, kAdf + L"/EjectDirection/Enum/Value[@IsCurrent='true']"), L"Back");
  EXPECT_EQ(TextAt(supported, tray + L"/EjectDirection/Enum/Value[@IsCurrent='true']"), L"Front");
  EXPECT_EQ(CountAt(Current(), L"//Item[@Name='DocumentSource']"), 2);
  EXPECT_TRUE(m_settings.m_bHasAlternateSource);
  EXPECT_EQ(m_settings.GetDocumentSourceID(), L"ADF");
  m_settings.m_bUseAlternateSource = true;
  EXPECT_EQ(m_settings.GetDocumentSourceID(), L"Tray");
  // Not a flatbed and not an ADF: the window is limited to the flatbed length and centred.
  EXPECT_EQ(+m_settings.GetWindowDescription()->ADF, 0xF0);
  m_settings.m_bUseAlternateSource = false;

  // With the tray ejecting to the front already, nothing is corrected.
  CDocument again(Supported());
  EXPECT_EQ(m_settings.SetCurrent(again.Xml().c_str()), 0u);
}

}  // namespace
}  // namespace lmn45::settings_test
