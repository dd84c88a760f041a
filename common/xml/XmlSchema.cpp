/*
 * Compiles XML schemas, keeps one for each namespace and validates documents against them. Add
 * compiles a document, checks its target namespace and stores or replaces the entry; Validate
 * picks the entry by the root element's namespace. Both collect libxml2's messages through
 * KeepFirstError, so the caller is given the first problem only.
 */
#include "common/xml/XmlSchema.h"

#include <libxml/schemasInternals.h>
#include <libxml/xmlschemas.h>

#include "common/xml/XmlDocument.h"
#include "common/xml/XmlText.h"

namespace lmn45::xml {

namespace {

// Keeps the first error reported.
struct FirstError {
  // While this is false, line and message hold no report, and the callers use a general message.
  bool seen = false;
  int line = 0;
  std::wstring message;
};

void KeepFirstError(void* userData, xmlErrorPtr error) {
  auto* first = static_cast<FirstError*>(userData);
  if (first->seen || error == nullptr || error->level < XML_ERR_ERROR) return;
  first->seen = true;
  first->line = error->line;
  first->message = FromXmlChars(BAD_CAST error->message);
  while (!first->message.empty() && (first->message.back() == L'\n' || first->message.back() == L'\r')) {
    first->message.pop_back();
  }
}

}  // namespace

XmlSchemaCache::~XmlSchemaCache() {
  // The entries still hold their documents here, so each schema is freed while the document it was
  // compiled from is alive.
  for (Entry& entry : m_entries) xmlSchemaFree(entry.schema);
}

HRESULT XmlSchemaCache::Add(const wchar_t* namespaceUri, const XmlDocumentRef& schemaDocument,
                            std::wstring& source, std::wstring& description) {
  const std::wstring uri = namespaceUri ? namespaceUri : L"";
  source = uri;
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewDocParserCtxt(schemaDocument->Doc());
  if (parser == nullptr) {
    description = L"The schema cannot be read.";
    return E_OUTOFMEMORY;
  }
  FirstError first;
  xmlSchemaSetParserStructuredErrors(parser, KeepFirstError, &first);
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (schema == nullptr) {
    description = first.seen ? first.message : L"The schema cannot be compiled.";
    return E_FAIL;
  }
  const std::wstring target = FromXmlChars(schema->targetNamespace);
  // A schema not yet stored in m_entries belongs to this function, so a refusal has to free it.
  if (target != uri) {
    xmlSchemaFree(schema);
    description = L"The namespace '" + uri + L"' does not match the target namespace '" + target + L"' of the schema.";
    return E_FAIL;
  }
  for (Entry& entry : m_entries) {
    if (entry.namespaceUri == uri) {
      // The old schema goes before the assignment below lets go of the document it was built from.
      xmlSchemaFree(entry.schema);
      entry.schema = schema;
      entry.document = schemaDocument;
      return S_OK;
    }
  }
  m_entries.push_back(Entry{uri, schemaDocument, schema});
  return S_OK;
}

HRESULT XmlSchemaCache::Validate(const XmlDocumentRef& document, XmlParseError& error) const {
  xmlNodePtr root = xmlDocGetRootElement(document->Doc());
  if (root == nullptr) {
    error = XmlParseError{0, L"The document has no root element."};
    return S_FALSE;
  }
  // A root without a namespace looks for the empty URI, under which Add keeps a schema without a
  // target namespace.
  const std::wstring uri = root->ns ? FromXmlChars(root->ns->href) : std::wstring();
  const Entry* found = nullptr;
  for (const Entry& entry : m_entries) {
    if (entry.namespaceUri == uri) found = &entry;
  }
  if (found == nullptr) {
    error = XmlParseError{root->line, L"No schema is known for the namespace '" + uri + L"' of the root element."};
    return S_FALSE;
  }
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(found->schema);
  if (validator == nullptr) return E_OUTOFMEMORY;
  FirstError first;
  xmlSchemaSetValidStructuredErrors(validator, KeepFirstError, &first);
  const int result = xmlSchemaValidateDoc(validator, document->Doc());
  xmlSchemaFreeValidCtxt(validator);
  // Above 0 means an invalid document and -1 an internal failure; both are reported as S_FALSE.
  if (result == 0) return S_OK;
  error = XmlParseError{first.line, first.seen ? first.message : L"The document is not valid."};
  return S_FALSE;
}

}  // namespace lmn45::xml
