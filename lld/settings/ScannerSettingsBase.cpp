/*
 * Loads a model's supported settings and derives the current settings from them. Reset runs the
 * whole chain: load the resource, drop a disabled source, apply the device's NV data, then let
 * UpdateCurrent prune a copy and convert it through the engine's virtual ConvertXmlToSettings. The
 * methods share m_Supported and move its context, so code that only reads it saves and restores
 * the context. The getters at the end read the converted set that m_bUseAlternateSource selects.
 */
#include "lld/settings/ScannerSettingsBase.h"

#include <cstring>

#include "common/trace/FuncTrace.h"
#include "common/utils/WinUtils.h"
#include "lld/settings/CurrentStamp.h"
#include "lld/settings/SettingsOwner.h"
#include "lld/settings/StoreText.h"
#include "platform/base/WinError.h"
#include "platform/registry/Registry.h"

namespace {

constexpr wchar_t kDocumentSources[] = L"//Item[@Name=\"DocumentSource\"]";
constexpr wchar_t kNoParseText[] = L"Reset failed because cannot parse IDR_XML_SUPPORTED_SETTINGS - %s";

// Number of nodes that xpath selects from the store's root.
template <class Store>
int CountMatches(Store& store, const wchar_t* xpath) {
  // A successful SetContext already stands on the first match, so counting starts at 1.
  if (!store.SetContext(xpath)) return 0;
  int count = 1;
  while (store.SeekNextMatch()) ++count;
  return count;
}

// The codes are separate bits, so that the codes of two sources can be combined with OR. An
// unlisted type adds nothing.
int SourceTypeCode(const std::wstring& type) {
  if (type == L"ADF") return 1;
  if (type == L"Flatbed" || type == L"Transparency") return 2;
  return 0;
}

}  // namespace

CZELScannerSettingsBase::CZELScannerSettingsBase() : CLogClient(LOGNAME_SCANNER_SETTINGS_BASE) {}

CZELScannerSettingsBase::~CZELScannerSettingsBase() { SysFreeString(m_bstrCurrent); }

bool CZELScannerSettingsBase::ApplyNetworkData(MSXML6StoreSTL& /*newSettings*/) { return false; }

bool CZELScannerSettingsBase::IsGamma16Bit() { return false; }

BSTR CZELScannerSettingsBase::GetSupported() {
  FUNC_TRACE(L"GetSupported");
  if (!HasDeviceData()) return nullptr;
  CSavedContext keep(m_Supported);
  CComBSTR text;
  if (!m_Supported.GetXML(text)) return nullptr;
  return text.Detach();
}

bool CZELScannerSettingsBase::MakeCurrentView(std::wstring& out) {
  CComBSTR supported;
  {
    CSavedContext keep(m_Supported);
    if (!m_Supported.GetXML(supported)) return false;
  }
  // Pruning works on a separate store, so m_Supported keeps every choice on offer.
  MSXML6StoreSTL view;
  // The walk starts at the store's context, so it is put on the root element first.
  if (!view.ParseXML(ToWide(supported).c_str()) || !view.SetContext(L"/*")) return false;
  if (!RemoveNonCurrentItems(view)) return false;
  // The query starts afresh after each removal, as the removed node was the context. The loop ends
  // when no Limits element is left.
  while (view.SetContext(L"//Limits")) {
    if (!view.RemoveNode()) return false;
  }
  return view.GetXML(out);
}

bool CZELScannerSettingsBase::UpdateCurrent() {
  FUNC_TRACE(L"UpdateCurrent");
  if (!HasDeviceData()) return false;
  std::wstring current;
  // Conversion comes before the text is replaced, so settings that do not convert leave
  // m_bstrCurrent and its stamp as they were.
  if (!MakeCurrentView(current) || !ConvertXmlToSettings(current.c_str())) {
    LOG_ERROR(L"UpdateCurrent failed because ConvertXmlToSettings failed");
    return false;
  }
  // Allocated before the old string is freed, so that running out of memory leaves m_bstrCurrent
  // valid.
  BSTR text = SysAllocStringLen(current.data(), static_cast<UINT>(current.size()));
  if (text == nullptr) return false;
  SysFreeString(m_bstrCurrent);
  m_bstrCurrent = text;
  // Must change with every new text, or a reader that keeps data by stamp would go on using the
  // old text's data.
  m_ullCurrentStamp = NewCurrentStamp();
  return true;
}

bool CZELScannerSettingsBase::RemoveNonCurrentItems(MSXML6StoreSTL& store, bool* pbRemoved) {
  bool removed = false;
  const bool result = RemoveNonCurrentWalk(store, removed);
  // Reported even when the walk failed, since nodes may have gone before the failure.
  if (pbRemoved) *pbRemoved = removed;
  return result;
}

// Walks depth first from the store's context. Children are removed only directly under a List or
// Enum; below other elements the walk just descends. On failure, nodes already removed stay
// removed.
bool CZELScannerSettingsBase::RemoveNonCurrentWalk(MSXML6StoreSTL& store, bool& removed) {
  std::wstring name;
  if (!store.GetCurrentNodeName(name)) {
    std::wstring where;
    store.GetContextXML(where);
    LOG_ERROR(L"RemoveNonCurrentItems failed because GetCurrentNodeName(%s)", where.c_str());
    return false;
  }
  const bool choice = name == L"List" || name == L"Enum";
  XmlStoreContext* self = store.SaveContext();
  if (self == nullptr) return true;
  bool result = true;
  for (int index = 1;;) {
    // The recursion and the removals move the context, so each child is looked up from the saved
    // parent.
    store.RestoreContext(self);
    wchar_t step[32];
    // Under a List or Enum, node() also counts text and comments, which carry none of the
    // attributes and so are removed. Elsewhere only child elements are visited. XPath positions
    // start at 1.
    FormatCLocale(step, 32, choice ? L"node()[%d]" : L"*[%d]", index);
    if (!store.SetContext(step)) break;
    if (choice) {
      std::wstring mark;
      // Any one of the three marks is enough to keep a child.
      const bool keep = (ReadAttribute(store, L"IsCurrent", mark) && mark == L"true") ||
                        (ReadAttribute(store, L"Usage", mark) && mark == L"Setup") ||
                        (ReadAttribute(store, L"IsSet", mark) && mark == L"true");
      if (!keep) {
        if (!store.RemoveNode()) {
          result = false;
          break;
        }
        removed = true;
        // The index stays, because the next sibling has moved into this position. With children A,
        // B, C and only B current: 1 removes A, 1 keeps B, 2 removes C, and 2 then finds nothing.
        continue;
      }
    }
    if (!RemoveNonCurrentWalk(store, removed)) {
      result = false;
      break;
    }
    ++index;
  }
  // Reached from every way out of the loop, so the caller gets its context back and the saved one
  // is freed once.
  store.RestoreContext(self);
  store.FreeContext(self);
  return result;
}

DWORD CZELScannerSettingsBase::GetDocumentSourceDisableBits() {
  const std::wstring keyName = L"Software\\Kestrelon\\" + m_strModelCode;
  HKEY key = nullptr;
  // Reads the 32-bit registry view whatever the process's own bitness. A key that cannot be opened
  // means nothing is disabled.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS) {
    return 0;
  }
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LONG status = RegQueryValueExW(key, L"DisableButtons", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  // A value of another type or size counts as absent.
  if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) return 0;
  return value & 0xC000;
}

bool CZELScannerSettingsBase::RemoveDisabledDocumentSource() {
  const DWORD bits = GetDocumentSourceDisableBits();
  // A document with a single source is left alone, so this step cannot remove the last one.
  if (bits == 0 || CountMatches(m_Supported, kDocumentSources) <= 1) return true;
  const std::wstring sources = kDocumentSources;
  bool removed = false;
  auto removeType = [&](const wchar_t* type) {
    const std::wstring path = sources + L"[@Type=\"" + type + L"\"]";
    if (!m_Supported.SetContext(path.c_str())) return false;
    removed = m_Supported.RemoveNode();
    return removed;
  };
  // At most one source goes. Bit 0x8000 wins when both are set; with 0x4000 alone Flatbed goes, or
  // Tray if no Flatbed could be removed.
  if ((bits & 0x8000) != 0) {
    removeType(L"ADF");
  } else if (!removeType(L"Flatbed")) {
    removeType(L"Tray");
  }
  // The modes below change only if a source really went.
  if (!removed) return true;
  if (m_Supported.SetContext(L"//DocumentSourceModes//Value[.=\"FixedMultiSource\"]")) m_Supported.RemoveNode();
  // With a source gone, the single-source mode becomes both the current choice and the default.
  if (m_Supported.SetContext(L"//DocumentSourceModes//Value[.=\"SingleSource\"]")) {
    m_Supported.SetAttribute(L"IsCurrent", L"true");
    m_Supported.SetAttribute(L"IsDefault", L"true");
  }
  // The removed source may have been the only one in use: the first remaining one takes over,
  // so that the document always has a set source to scan from.
  if (!m_Supported.SetContext((sources + L"[@IsSet=\"true\"]").c_str()) &&
      m_Supported.SetContext((L"(" + sources + L")[1]").c_str())) {
    m_Supported.SetAttribute(L"IsSet", L"true");
  }
  return true;
}

bool CZELScannerSettingsBase::ComputeADFAndFlatbed() {
  const std::wstring sources = kDocumentSources;
  std::wstring first;
  std::wstring second;
  // The parentheses make [1] and [2] count over the whole document; without them XPath would count
  // within each parent.
  if (!m_Supported.SetContext((L"(" + sources + L")[1]").c_str())) return false;
  ReadAttribute(m_Supported, L"Type", first);
  if (m_Supported.SetContext((L"(" + sources + L")[2]").c_str())) ReadAttribute(m_Supported, L"Type", second);
  // 1 | 2 is 3 only when one source has code 1 and the other 2; two ADF sources give 1. Sources
  // after the second are not considered, and a missing second one adds 0.
  m_bADFAndFlatbed = (SourceTypeCode(first) | SourceTypeCode(second)) == 3;
  return true;
}

bool CZELScannerSettingsBase::Reset() {
  FUNC_TRACE(L"Reset");
  CComBSTR resource;
  if (m_pOwnerLLD == nullptr || !m_pOwnerLLD->GetXMLfromResources(&resource, m_uSupportedSettingsID)) {
    LOG_ERROR(L"Reset failed because CZELBaseLLD::GetXMLfromResources(IDR_XML_SUPPORTED_SETTINGS) failed");
    return false;
  }
  // The last valid supported document, put back when the reload fails half-way.
  CComBSTR previous;
  m_Supported.GetXML(previous);
  // Puts back the document and the flag computed from it. The current text needs no undoing,
  // because UpdateCurrent replaces it only as its last act.
  auto restore = [&]() {
    if (!!previous) {
      m_Supported.ParseXML(previous);
      ComputeADFAndFlatbed();
    }
  };

  m_Supported.Uninitialize();
  m_Supported.Initialize();
  m_bADFAndFlatbed = false;
  if (!m_Supported.ParseXML(resource)) {
    LOG_ERROR(kNoParseText, ToWide(resource).c_str());
    restore();
    return false;
  }
  // Runs before ComputeADFAndFlatbed, so that the flag describes the sources that remain.
  RemoveDisabledDocumentSource();
  if (!ComputeADFAndFlatbed()) {
    LOG_ERROR(kNoParseText, ToWide(resource).c_str());
    restore();
    return false;
  }
  if (!ApplyNvData()) {
    LOG_ERROR(L"Reset failed because ApplyNvData() failed");
    restore();
    return false;
  }
  // Comes last because the current text is derived from m_Supported as the steps above have left
  // it.
  if (!UpdateCurrent()) {
    LOG_ERROR(L"Reset failed because UpdateCurrent() failed");
    restore();
    return false;
  }
  return true;
}

bool CZELScannerSettingsBase::RemoveModuleNodes(MSXML6StoreSTL& store) {
  CSavedContext keep(store);
  // The path starts at the document root, so the whole document is searched wherever the context
  // stands. It is run again after each removal because the removed node was the context.
  while (store.SetContext(L"/.//*[@ModuleID]")) {
    if (!store.RemoveNode()) return false;
  }
  return true;
}

bool CZELScannerSettingsBase::GetNodeXPath(MSXML6StoreSTL& store, std::wstring& path) {
  std::wstring attribute, value;
  if (NodeXPathOf(store, path, true, &attribute, &value)) return true;
  // An attribute name comes back only for the quotation mark case; other failures return false
  // without a log entry.
  if (!attribute.empty()) {
    LOG_ERROR(L"GetNodeXPath failed because of a quotation mark in %s - %s", attribute.c_str(), value.c_str());
  }
  return false;
}

// The pointers lead into this object's buffer, and the next successful conversion overwrites what
// they show. Tables lie 512 bytes apart even in the 8-bit layout, where only the first 256 bytes
// of each count. The size is in bytes, not entries.
void CZELScannerSettingsBase::GetGammaTable(BYTE** ppRed, BYTE** ppGreen, BYTE** ppBlue, WORD* pwSize) {
  FUNC_TRACE(L"GetGammaTable");
  BYTE* tables = m_byGamma[SetInUse()];
  if (ppRed) *ppRed = tables;
  if (ppGreen) *ppGreen = tables + GAMMA_TABLE_SIZE;
  if (ppBlue) *ppBlue = tables + 2 * GAMMA_TABLE_SIZE;
  if (pwSize) *pwSize = IsGamma16Bit() ? 512 : 256;
}

// Copies all nine words, so the caller's array must have room for 18 bytes.
void CZELScannerSettingsBase::GetMartix(WORD matrix[9]) {
  FUNC_TRACE(L"GetMartix");
  std::memcpy(matrix, m_wMatrix[SetInUse()], sizeof(m_wMatrix[0]));
}

// Follows the set in use like the getters above, so the ID belongs to the tables and matrix they
// return.
std::wstring CZELScannerSettingsBase::GetDocumentSourceID() { return m_strDocumentSourceID[SetInUse()]; }
