// The store's schema cache: XML schemas by target namespace, on libxml2's XML Schema support.
// A document is validated against the schema of its root element's namespace.
#pragma once

#include <string>
#include <vector>

#include "common/xml/XmlNode.h"
#include "common/xml/XmlParse.h"
#include "platform/base/WinError.h"

struct _xmlSchema;

namespace lmn45::xml {

class XmlSchemaCache {
 public:
  XmlSchemaCache() = default;
  ~XmlSchemaCache();
  XmlSchemaCache(const XmlSchemaCache&) = delete;
  XmlSchemaCache& operator=(const XmlSchemaCache&) = delete;

  // Compiles the schema document and keeps it for namespaceUri (replacing an earlier one);
  // a schema that does not compile, or whose target namespace is another, is refused with
  // the source and description of the refusal.
  HRESULT Add(const wchar_t* namespaceUri, const XmlDocumentRef& schemaDocument, std::wstring& source,
              std::wstring& description);
  // S_OK when the document is valid, S_FALSE with the first error otherwise.
  HRESULT Validate(const XmlDocumentRef& document, XmlParseError& error) const;

 private:
  struct Entry {
    std::wstring namespaceUri;
    XmlDocumentRef document;
    _xmlSchema* schema;
  };
  std::vector<Entry> m_entries;
};

}  // namespace lmn45::xml
