/*
 * Supplies the settings tests with a document source, simulated device data and tools for editing
 * and querying XML. CTestOwner hands the settings object the shipped resource or a replacement
 * text, and MakeInquiry and MakeNvm stand for the scanner's answers. CDocument edits a parsed
 * document through chained calls that move one shared position in its store, while TextAt and
 * CountAt parse their text anew on each call. SettingsTest fills the model's fields in SetUp; a
 * test then calls InitSettings before it reads documents or the window. The locale is set once for
 * the whole program, before the first test.
 */
#include "lld/settings/tests/SettingsFixture.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/base/Utf.h"
#include "platform/resource/Resource.h"

namespace lmn45::settings_test {

using lmn45::platform::FromUtf16LE;
using lmn45::platform::ToUtf8;

namespace {

// The whole program runs in the locale its environment names (a decimal-comma locale in one
// of its runs), as a client process would.
class LocaleEnvironment : public ::testing::Environment {
 public:
  // A C++ program starts in the "C" locale, whatever its environment says; the empty name adopts
  // the one from the environment.
  void SetUp() override { std::setlocale(LC_ALL, ""); }
};
// Initialising this variable registers the environment before main runs. The test framework takes
// ownership of the object, so nothing here deletes it.
const auto* const g_localeEnvironment = ::testing::AddGlobalTestEnvironment(new LocaleEnvironment);

}  // namespace

// A replacement text wins over the resource, whatever the ID. On success the caller owns the
// string in out; if the resource is missing or lacks the byte order mark, the result is false and
// out is left alone.
bool CTestOwner::GetXMLfromResources(BSTR* out, UINT id) {
  if (!m_strReplacement.empty()) {
    *out = SysAllocString(m_strReplacement.c_str());
    return true;
  }
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"XML");
  if (found == nullptr) return false;
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  const DWORD size = SizeofResource(nullptr, found);
  // The order of the tests matters: pointer and size are checked before the two bytes of the mark
  // are read.
  if (data == nullptr || size < 2 || data[0] != 0xFF || data[1] != 0xFE) return false;
  const std::wstring text = FromUtf16LE(data + 2, size - 2);
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return true;
}

std::wstring ShippedResource() {
  CTestOwner owner;
  CComBSTR text;
  if (!owner.GetXMLfromResources(&text, IDR_XML_SUPPORTED_SETTINGS)) return {};
  return std::wstring(text, text.Length());
}

AvisionInq MakeInquiry() {
  AvisionInq inq = {};
  inq.ProductQualifier = 6;
  std::memcpy(inq.ProductReversion, "1.02", 4);
  inq.ColorPixelBound = 4;
  inq.GrayPixelBound = 4;
  inq.LineartPixelBound = 8;
  inq.HalftoneNum = 8;
  // Lengths and widths count 300 to the inch: 14 * 300 = 4200 and 8.5 * 300 = 2550.
  inq.FlatbedMaxLength = 4200;  // 14 inches
  inq.ADFMaxWidth = 2550;       // 8.5 inches
  inq.ASICShadingTableType = 0x00;
  return inq;
}

AvisionNVMData MakeNvm() {
  AvisionNVMData nvm = {};
  nvm.PadScanCount = 1234;
  nvm.ADFSingleModeScanCount = 500;
  nvm.ADFDuplexModeScanCount = 250;
  nvm.FlatbedScanCount = 7;
  nvm.BornYear = 2014;
  nvm.BornMonth = 3;
  nvm.BornDay = 5;
  nvm.FirstScanYear = 2015;
  nvm.FirstScanMonth = 11;
  nvm.FirstScanDay = 30;
  std::memcpy(nvm.SN, "KN45A0012345678901234567", 24);  // 24 bytes, no terminator
  // The tests of a failed rebuild expect this 15 and the 240 below as the untouched timers.
  nvm.PowerSavingTime = 15;
  nvm.RollerCount = 4321;
  nvm.MultifeedCount = 3;
  nvm.JamCount = 2;
  nvm.PowerOffTime = 240;
  return nvm;
}

// The fatal ASSERT macros need a function returning void, so this constructor and the chained
// methods below record a failed step with EXPECT.
CDocument::CDocument(const std::wstring& xml) { EXPECT_TRUE(m_store.ParseXML(xml.c_str())); }

CDocument& CDocument::Text(const std::wstring& xpath, const std::wstring& value) {
  EXPECT_TRUE(m_store.SetContext(xpath.c_str())) << ToUtf8(xpath);
  m_store.SetText(value.c_str());
  return *this;
}

CDocument& CDocument::Attribute(const std::wstring& xpath, const std::wstring& name, const std::wstring& value) {
  EXPECT_TRUE(m_store.SetContext(xpath.c_str())) << ToUtf8(xpath);
  m_store.SetAttribute(name.c_str(), value.c_str());
  return *this;
}

CDocument& CDocument::RemoveAttribute(const std::wstring& xpath, const std::wstring& name) {
  EXPECT_TRUE(m_store.SetContext(xpath.c_str())) << ToUtf8(xpath);
  m_store.RemoveAttribute(name.c_str());
  return *this;
}

CDocument& CDocument::Remove(const std::wstring& xpath) {
  EXPECT_TRUE(m_store.SetContext(xpath.c_str())) << ToUtf8(xpath);
  m_store.RemoveNode();
  return *this;
}

// Replaces all children of the Enum. Each pass removes the first one left, until the path has no
// match. An empty list therefore leaves an empty Enum.
CDocument& CDocument::EnumValues(const std::wstring& enumPath,
                                 const std::vector<std::pair<std::wstring, bool>>& values) {
  while (m_store.SetContext((enumPath + L"/*").c_str())) m_store.RemoveNode();
  for (const auto& [text, current] : values) {
    // CreateNode moves the position to the new node, so it has to return to the Enum before the
    // next value is added.
    EXPECT_TRUE(m_store.SetContext(enumPath.c_str()));
    m_store.CreateNode(L"Value");
    m_store.SetText(text.c_str());
    // A value that is not current gets no attribute at all, rather than one reading "false".
    if (current) m_store.SetAttribute(L"IsCurrent", L"true");
  }
  return *this;
}

CDocument& CDocument::Append(const std::wstring& parent, const std::wstring& name, const std::wstring& text) {
  EXPECT_TRUE(m_store.SetContext(parent.c_str())) << ToUtf8(parent);
  m_store.CreateNode(name.c_str());
  if (!text.empty()) m_store.SetText(text.c_str());
  return *this;
}

std::wstring CDocument::Xml() {
  std::wstring xml;
  m_store.GetXML(xml);
  return xml;
}

std::wstring TextAt(const std::wstring& xml, const std::wstring& xpath) {
  MSXML6StoreSTL store;
  std::wstring text;
  if (!store.ParseXML(xml.c_str()) || !store.SetContext(L"/*") || !store.GetString(xpath.c_str(), text)) {
    // A marker that differs from an empty text, so a comparison can tell a missing node from an
    // empty one.
    return L"<none>";
  }
  return text;
}

int CountAt(const std::wstring& xml, const std::wstring& xpath) {
  MSXML6StoreSTL store;
  if (!store.ParseXML(xml.c_str()) || !store.SetContext(xpath.c_str())) return 0;
  // SetContext already stands on the first match, so counting starts at 1.
  int count = 1;
  while (store.SeekNextMatch()) ++count;
  return count;
}

std::wstring StreamPath(const std::wstring& imageSource, const std::wstring& stream) {
  return kAdf + L"/ImageSources/List/Item[@ID=\"" + imageSource + L"\"]/Streams/List/Item[@ID=\"" + stream + L"\"]";
}

void SettingsTest::SetUp() {
  m_settings.m_strProductName = L"Kestrelon Lumerin N45";
  m_settings.m_strVendorName = L"Kestrelon Incorporated";
  m_settings.m_strModelCode = L"LMN45";
  m_settings.m_ulProductID = 0x0A45;
  m_settings.m_ulVendorID = 0x2B1C;
  m_settings.m_ulOverScanHead = 200;
  m_settings.m_byVendorSpecificLength = 29;
  m_settings.m_wHalftoneNum = 127;
  m_settings.m_byJPEGQualityMax = 87;
  m_settings.m_byJPEGQualityMin = 24;
  // The flag is global and would otherwise carry over from one test to the next.
  g_bSettingsInitialized = false;
}

bool SettingsTest::InitSettings() {
  if (!m_settings.Init(m_inq, m_nvm, L"2.1.0.7", L"3.4.0.12", &m_owner)) return false;
  const DWORD multiples[4] = {16, 16, 1, 1};
  // The line multiples are set after Init, so the current view has to be derived again with them.
  std::memcpy(m_settings.m_ulLineMultiple, multiples, sizeof(multiples));
  return m_settings.UpdateCurrent();
}

std::wstring SettingsTest::Supported() {
  BSTR text = m_settings.GetSupported();
  // A null string is read as empty, and SysFreeString accepts null.
  std::wstring result = text ? std::wstring(text, SysStringLen(text)) : L"";
  SysFreeString(text);
  return result;
}

std::vector<BYTE> SettingsTest::Window() {
  const auto* desc = reinterpret_cast<const BYTE*>(m_settings.GetWindowDescription());
  // Copies the bytes, so an earlier result stays as it was when the settings change later.
  return std::vector<BYTE>(desc, desc + sizeof(AvisionWindowDesc));
}

}  // namespace lmn45::settings_test

namespace lmn45::settings_test {
// Turns wide text into UTF-8 for the messages and traces of the tests.
std::string Narrow(const std::wstring& text) { return lmn45::platform::ToUtf8(text); }
}  // namespace lmn45::settings_test
