// The block's document made from the template: the values of its elements are collected and
// written in one walk over the template, so that a block costs no path lookups. Every failing
// step logs its text at the error level and reports false.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/xml/XmlStore.h"
#include "lld/driver/metadata/MetaData.h"

namespace lmn45::lld::metadata {

class MetaDataDocument {
 public:
  explicit MetaDataDocument(CLogClient* log) : m_log(log) {}

  bool Fail(const wchar_t* step, const std::wstring& argument = {});

  // Parses the template.
  bool Load(const MetaDataJob& job);

  // Element paths below Result, e.g. L"Address/Side"; a later value replaces an earlier one.
  // failureName replaces the element's name in the failure text of a number; a value that is
  // not required is only logged when its element is missing.
  bool SetText(const wchar_t* element, const std::wstring& value);
  bool SetNumber(const wchar_t* element, DWORD value, const wchar_t* failureName = nullptr, bool required = true);
  void Remove(const wchar_t* element) { m_removed.push_back(element); }
  void AddEmpty(const wchar_t* name) { m_added.push_back(name); }

  // Writes the values, removes and adds the elements and gives the document's text; false,
  // with out untouched, when an element is missing.
  bool Text(BSTR* out);

 private:
  struct Value {
    std::wstring text;
    std::wstring failure;  // the step that failed when the element is missing
    bool required = true;
    bool written = false;
  };

  void Walk(const std::wstring& prefix);

  CLogClient* m_log;
  MSXML6StoreSTL m_meta;
  std::map<std::wstring, Value> m_values;
  std::vector<std::wstring> m_removed;
  std::vector<std::wstring> m_added;
};

}  // namespace lmn45::lld::metadata
