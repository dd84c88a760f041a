// The two documents GenerateMetaData works on: the block's document made from the template and
// the settings' current document that the block's source and stream are read from. Every
// failing step logs its text at the error level and reports false.
#pragma once

#include <string>

#include "common/xml/XmlStore.h"
#include "lld/driver/metadata/MetaData.h"

namespace lmn45::lld::metadata {

class MetaDataDocument {
 public:
  explicit MetaDataDocument(CLogClient* log) : m_log(log) {}

  // Logs "GenerateMetaData failed because " + the step (a format with one %s) and gives false.
  bool Fail(const wchar_t* step, const std::wstring& argument = {});

  // Parses the template and the current settings.
  bool Load(const MetaDataJob& job);

  // Element paths below /Result, e.g. L"Address/Side"; the failure names the element.
  bool SetText(const wchar_t* element, const std::wstring& value);
  // failureName replaces the element's name in the failure text.
  bool SetNumber(const wchar_t* element, DWORD value, const wchar_t* failureName = nullptr);
  bool Remove(const wchar_t* element);
  bool AddEmpty(const wchar_t* name);
  bool Text(BSTR* out);

  // The current settings: the selected item's path, its ID and its current values.
  bool SelectSource(const wchar_t* sourceId, std::wstring& path);
  bool SelectImageSource(const std::wstring& sourcePath, const wchar_t* type, std::wstring& path,
                         std::wstring& id);
  bool SelectStream(const std::wstring& imageSourcePath, std::wstring& path, std::wstring& id);
  // The current value of a setting below the stream (its Enum's current Value).
  bool CurrentValue(const std::wstring& streamPath, const wchar_t* setting, std::wstring& value);
  MSXML6StoreSTL& Current() { return m_current; }

 private:
  bool SelectItem(const std::wstring& path, std::wstring& selected);

  CLogClient* m_log;
  MSXML6StoreSTL m_meta;
  MSXML6StoreSTL m_current;
};

}  // namespace lmn45::lld::metadata
