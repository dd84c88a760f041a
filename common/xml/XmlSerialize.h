// The XML text of a node as the store gives it: no declaration added and no indentation;
// an element without children as <a/>; namespace declarations, then the attributes in
// document order, in double quotes; & < > escaped in text and & < > " in attribute values
// (with tab, line feed and carriage return in values, and carriage return in text, as
// character references, so that the text parses back to the same document). The document
// node gives each of its children followed by CR LF. An attribute node gives name="value".
#pragma once

#include <string>

#include "common/xml/XmlNode.h"

namespace lmn45::xml {

std::wstring NodeXml(const XmlNodeRef& node);

// The document as a file holds it: UTF-16 LE with a byte-order mark when its XML declaration
// names UTF-16, otherwise UTF-8.
std::string DocumentFileBytes(const XmlDocumentRef& document);

}  // namespace lmn45::xml
