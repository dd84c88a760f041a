#include "lld/driver/metadata/MetaDataDocument.h"

namespace lmn45::lld::metadata {

namespace {

std::wstring ElementPath(const wchar_t* element) { return std::wstring(L"/Result/") + element; }

// The last step of an element path: what the failure texts name.
std::wstring ElementName(const wchar_t* element) {
  const std::wstring path = element;
  const size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// An identifier that can stand inside a quoted XPath literal.
bool IsPlainId(const std::wstring& id) { return !id.empty() && id.find(L'\'') == std::wstring::npos; }

}  // namespace

bool MetaDataDocument::Fail(const wchar_t* step, const std::wstring& argument) {
  if (m_log != nullptr) {
    const std::wstring format = std::wstring(L"GenerateMetaData failed because ") + step;
    LOG_ERROR_OF(*m_log, format.c_str(), argument.c_str());
  }
  return false;
}

bool MetaDataDocument::Load(const MetaDataJob& job) {
  if (job.templateXml == nullptr) return Fail(L"GetXMLfromResources() failed");
  if (!m_meta.ParseXML(job.templateXml) || !m_meta.SeekRootNode()) return Fail(L"ParseXML(strMetaData) failed");
  if (job.currentSettings == nullptr) return Fail(L"GetCurrent() failed");
  if (!m_current.ParseXML(job.currentSettings) || !m_current.SeekRootNode()) {
    return Fail(L"ParseXML(strCurrenSet) failed");
  }
  return true;
}

bool MetaDataDocument::SetText(const wchar_t* element, const std::wstring& value) {
  if (!m_meta.SetString(ElementPath(element).c_str(), value.c_str())) {
    return Fail(L"SetString(%s) failed", ElementName(element));
  }
  return true;
}

bool MetaDataDocument::SetNumber(const wchar_t* element, DWORD value, const wchar_t* failureName) {
  if (!m_meta.SetString(ElementPath(element).c_str(), std::to_wstring(value).c_str())) {
    return Fail(L"SetInt(%s) failed", failureName != nullptr ? std::wstring(failureName) : ElementName(element));
  }
  return true;
}

bool MetaDataDocument::Remove(const wchar_t* element) {
  if (!m_meta.SetContext(ElementPath(element).c_str()) || !m_meta.RemoveNode()) {
    return Fail(L"RemoveNode(%s) failed", ElementName(element));
  }
  return true;
}

bool MetaDataDocument::AddEmpty(const wchar_t* name) {
  if (!m_meta.SetContext(L"/Result") || !m_meta.CreateNode(name)) return Fail(L"CreateNode(%s) failed", name);
  return true;
}

bool MetaDataDocument::Text(BSTR* out) {
  std::wstring xml;
  if (!m_meta.GetXML(xml)) return Fail(L"GetXML() failed");
  BSTR text = SysAllocString(xml.c_str());
  if (text == nullptr) return Fail(L"SysAllocString() failed");
  *out = text;
  return true;
}

bool MetaDataDocument::SelectItem(const std::wstring& path, std::wstring& selected) {
  // The set item when the document marks one, else the first (the current document keeps only
  // the set items).
  for (const std::wstring& candidate : {path + L"[@IsSet='true'][1]", path + L"[1]"}) {
    if (m_current.SetContext(candidate.c_str())) {
      selected = candidate;
      return true;
    }
  }
  return Fail(L"SetContext(%s) failed", path);
}

bool MetaDataDocument::SelectSource(const wchar_t* sourceId, std::wstring& path) {
  const std::wstring id = sourceId != nullptr ? sourceId : L"";
  if (!IsPlainId(id)) return Fail(L"SetContext(%s) failed", L"DocumentSource[@ID='" + id + L"']");
  path = L"/*/DocumentSources/List/Item[@ID='" + id + L"']";
  if (!m_current.SetContext(path.c_str())) return Fail(L"SetContext(%s) failed", path);
  return true;
}

bool MetaDataDocument::SelectImageSource(const std::wstring& sourcePath, const wchar_t* type,
                                         std::wstring& path, std::wstring& id) {
  if (!SelectItem(sourcePath + L"/ImageSources/List/Item[@Type='" + type + L"']", path)) return false;
  if (!m_current.GetAttribute(L"ID", id) || !IsPlainId(id)) return Fail(L"strTemp.find(ImageSources) failed");
  path = sourcePath + L"/ImageSources/List/Item[@ID='" + id + L"']";
  return true;
}

bool MetaDataDocument::SelectStream(const std::wstring& imageSourcePath, std::wstring& path, std::wstring& id) {
  if (!SelectItem(imageSourcePath + L"/Streams/List/Item", path)) return false;
  if (!m_current.GetAttribute(L"ID", id) || !IsPlainId(id)) return Fail(L"strTemp.find(Streams) failed");
  path = imageSourcePath + L"/Streams/List/Item[@ID='" + id + L"']";
  return true;
}

bool MetaDataDocument::CurrentValue(const std::wstring& streamPath, const wchar_t* setting, std::wstring& value) {
  const std::wstring values = streamPath + L"//" + setting + L"/Enum/Value";
  for (const std::wstring& candidate : {values + L"[@IsCurrent='true']", values}) {
    if (m_current.GetString(candidate.c_str(), value)) return true;
  }
  return Fail(L"GetString(%s) failed", setting);
}

}  // namespace lmn45::lld::metadata
