// Reading documents into the store, with the store's parse policy:
// - text (already decoded): an encoding declaration in it is ignored; a document type
//   declaration makes the parse fail;
// - file bytes: the encoding is detected as XML says; a document type declaration is accepted
//   and its internal entities are expanded, within libxml2's limits on entity amplification;
// - never an external DTD, entity or any network access;
// - whitespace-only text is dropped unless xml:space="preserve" is in force;
// - an XML declaration becomes the document's first child, a processing instruction named xml.
#pragma once

#include <cstddef>
#include <string>

#include "common/xml/XmlNode.h"
#include "platform/base/WinError.h"

namespace lmn45::xml {

// The first error of a failed parse: its line and libxml2's reason.
struct XmlParseError {
  int line = 0;
  std::wstring reason;
};

// Both replace document's content when the parse succeeds (S_OK); a failed parse (S_FALSE)
// leaves the document as it was and fills error.
HRESULT LoadXmlText(const XmlDocumentRef& document, const wchar_t* text, XmlParseError& error);
HRESULT LoadXmlBytes(const XmlDocumentRef& document, const void* data, size_t size, XmlParseError& error);

}  // namespace lmn45::xml
