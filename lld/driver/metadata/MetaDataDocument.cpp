#include "lld/driver/metadata/MetaDataDocument.h"

#include "lld/driver/metadata/MetaDataFailure.h"

namespace lmn45::lld::metadata {

namespace {

// The last step of an element path: what the failure texts name.
std::wstring ElementName(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool MetaDataDocument::Fail(const wchar_t* step, const std::wstring& argument) {
  return MetaDataFailure(m_log, step, argument);
}

bool MetaDataDocument::Load(const MetaDataJob& job) {
  if (job.templateXml == nullptr) return Fail(L"GetXMLfromResources() failed");
  if (!m_meta.ParseXML(job.templateXml) || !m_meta.SeekRootNode()) return Fail(L"ParseXML(strMetaData) failed");
  return true;
}

bool MetaDataDocument::SetText(const wchar_t* element, const std::wstring& value) {
  m_values[element] = Value{value, L"SetString(" + ElementName(element) + L") failed"};
  return true;
}

bool MetaDataDocument::SetNumber(const wchar_t* element, DWORD value, const wchar_t* failureName, bool required) {
  const std::wstring name = failureName != nullptr ? std::wstring(failureName) : ElementName(element);
  m_values[element] = Value{std::to_wstring(value), L"SetInt(" + name + L") failed", required};
  return true;
}

void MetaDataDocument::Walk(const std::wstring& prefix) {
  std::wstring name;
  if (!m_meta.GetCurrentNodeName(name) || name.empty() || name[0] == L'#') return;
  const std::wstring path = prefix.empty() ? name : prefix + L"/" + name;
  auto value = m_values.find(path);
  if (value != m_values.end()) {
    value->second.written = m_meta.SetText(value->second.text.c_str());
    return;
  }
  if (!m_meta.SeekFirstChild()) return;
  do {
    Walk(path);
  } while (m_meta.SeekNextSibling());
  m_meta.SeekParent();
}

bool MetaDataDocument::Text(BSTR* out) {
  // The children of Result carry the paths below it (the document's first node may be its
  // declaration, so Result is sought by name).
  if (m_meta.SetContext(L"/Result") && m_meta.SeekFirstChild()) {
    do {
      Walk(L"");
    } while (m_meta.SeekNextSibling());
  }
  for (const auto& [path, value] : m_values) {
    if (!value.written && (Fail(value.failure.c_str()), value.required)) return false;
  }
  for (const std::wstring& path : m_removed) {
    if (!m_meta.SetContext((L"/Result/" + path).c_str()) || !m_meta.RemoveNode()) {
      return Fail(L"RemoveNode(%s) failed", ElementName(path));
    }
  }
  for (const std::wstring& name : m_added) {
    if (!m_meta.SetContext(L"/Result") || !m_meta.CreateNode(name.c_str())) return Fail(L"CreateNode(%s) failed", name);
  }
  std::wstring xml;
  if (!m_meta.GetXML(xml)) return Fail(L"GetXML() failed");
  BSTR text = SysAllocString(xml.c_str());
  if (text == nullptr) return Fail(L"SysAllocString() failed");
  *out = text;
  return true;
}

}  // namespace lmn45::lld::metadata
