// A settings object of this model initialised with a simulated device's records, over the
// document the test program carries as its resource 110 (or a variant of it).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/xml/XmlStore.h"
#include "lld/settings/ScannerSettings.h"
#include "lld/settings/SettingsGlobals.h"
#include "lld/settings/SettingsOwner.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::settings_test {

// The driver side: resource 110 of the program (or a replacement text), the framing in use.
class CTestOwner : public CScannerSettingsOwner {
 public:
  bool GetXMLfromResources(BSTR* out, UINT id) override;
  void SupportedSettingsApplied(MSXML6StoreBSTR* store) override { ++m_nApplied; }
  bool GetUseNewProtocol() override { return m_bNewProtocol; }

  std::wstring m_strReplacement;  // used instead of the resource when not empty
  bool m_bNewProtocol = true;
  int m_nApplied = 0;
};

// The resource text of the program (without the byte-order mark).
std::wstring ShippedResource();

AvisionInq MakeInquiry();
AvisionNVMData MakeNvm();

// Text edits on a settings document.
class CDocument {
 public:
  explicit CDocument(const std::wstring& xml);
  CDocument& Text(const std::wstring& xpath, const std::wstring& value);
  CDocument& Attribute(const std::wstring& xpath, const std::wstring& name, const std::wstring& value);
  CDocument& RemoveAttribute(const std::wstring& xpath, const std::wstring& name);
  CDocument& Remove(const std::wstring& xpath);
  // Replaces the children of an Enum by Values with the given texts and current marks.
  CDocument& EnumValues(const std::wstring& enumPath, const std::vector<std::pair<std::wstring, bool>>& values);
  // Appends an element with a text (or empty) below parent.
  CDocument& Append(const std::wstring& parent, const std::wstring& name, const std::wstring& text);
  std::wstring Xml();
  MSXML6StoreSTL& Store() { return m_store; }

 private:
  MSXML6StoreSTL m_store;
};

std::string Narrow(const std::wstring& text);

// Text of xpath in a document, or "<none>".
std::wstring TextAt(const std::wstring& xml, const std::wstring& xpath);
// Number of nodes xpath selects.
int CountAt(const std::wstring& xml, const std::wstring& xpath);

// Paths into the documents.
std::wstring StreamPath(const std::wstring& imageSource, const std::wstring& stream);
inline const std::wstring kAdf = L"/Scanner/DocumentSources/List/Item[@ID=\"ADF\"]";
inline const std::wstring kMono1 = L"/Scanner/DocumentSources/List/Item[@ID=\"ADF\"]/ImageSources/List/Item[@ID=\"Front1\"]/Streams/List/Item[@ID=\"Mono1\"]";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Init with the records; false when Init fails.
  bool InitSettings();
  std::wstring Current() const { return m_settings.m_bstrCurrent ? m_settings.m_bstrCurrent : L""; }
  std::wstring Supported();
  std::vector<BYTE> Window();

  lmn45::testing::TempRoot m_root;
  CTestOwner m_owner;
  CScannerSettings m_settings;
  AvisionInq m_inq = MakeInquiry();
  AvisionNVMData m_nvm = MakeNvm();
};

}  // namespace lmn45::settings_test
