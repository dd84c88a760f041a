// The block's document made from the compiled template: each settable element takes the value
// a block gives it (or keeps the template's text), and the document's text is written in one
// pass over the template's pieces into one buffer, then copied once into the result. Every
// failing step logs its text at the error level and reports false.
#pragma once

#include <string_view>

#include "lld/driver/metadata/MetaData.h"
#include "lld/driver/metadata/MetaDataTemplate.h"

namespace lmn45::lld::metadata {

class MetaDataDocument {
 public:
  explicit MetaDataDocument(CLogClient* log) : m_log(log) {}

  bool Fail(const wchar_t* step, const std::wstring& argument = {});

  // Takes the job's template: it must be there and parsed.
  bool Load(const MetaDataJob& job);

  // A later value replaces an earlier one. A text must stay valid until Text(). failureName
  // replaces the element's name in the failure text of a number; a value that is not required
  // is only logged when its element is missing.
  void SetText(MetaElement element, std::wstring_view value);
  void SetNumber(MetaElement element, DWORD value, const wchar_t* failureName = nullptr, bool required = true);
  // Leaves the element's first place out of the document.
  void Remove(MetaElement element);
  // Adds the empty element PageWasBlank as the last child of Result.
  void AddBlank() { m_blank = true; }

  // The document's text; false, with out untouched, when an element is missing.
  bool Text(BSTR* out);

 private:
  struct Value {
    bool set = false;
    bool number = false;
    bool required = true;
    DWORD n = 0;
    std::wstring_view text;
    const wchar_t* failureName = nullptr;
  };

  CLogClient* m_log;
  const MetaDataTemplate* m_template = nullptr;
  Value m_values[kMetaElements];
  MetaElement m_removed[2] = {};
  size_t m_removedCount = 0;
  bool m_blank = false;
};

}  // namespace lmn45::lld::metadata
