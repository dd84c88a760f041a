// The node operations the store makes, with the results the store reports: S_OK done,
// S_FALSE nothing there (no parent, no child, no such attribute), a failure code when the
// operation is refused. Node names, texts and edits follow the DOM the store's callers were
// written for:
// - names: the qualified name of elements, attributes and document types, the target of a
//   processing instruction, "#text", "#cdata-section", "#comment", "#document";
// - the text of an element or the document: its descendant text and CDATA, trimmed at both
//   ends unless xml:space="preserve" is in force; of a text node the same trimmed text; of an
//   attribute, CDATA section, comment or processing instruction its value, as stored;
// - setting text takes the value literally; an element's children are replaced by one text
//   node (none for an empty value);
// - an attribute has no parent and, like a document type, no children to walk;
// - a node taken out of its tree is kept (see XmlDocument), never freed.
#pragma once

#include <string>

#include "common/xml/XmlNode.h"
#include "platform/base/WinError.h"

namespace lmn45::xml {

std::wstring NodeName(const XmlNodeRef& node);
bool IsElement(const XmlNodeRef& node);

std::wstring NodeText(const XmlNodeRef& node);
HRESULT PutNodeText(const XmlNodeRef& node, const wchar_t* text);

HRESULT ParentNode(const XmlNodeRef& node, XmlNodeRef& parent);
HRESULT FirstChild(const XmlNodeRef& node, XmlNodeRef& child);
HRESULT NextSibling(const XmlNodeRef& node, XmlNodeRef& sibling);

// A new element, not yet placed, with a qualified name and an optional namespace URI.
HRESULT CreateElement(const XmlDocumentRef& document, const wchar_t* name, const wchar_t* namespaceUri,
                      XmlNodeRef& element);
// A deep copy of node (of any document), owned by document and not yet placed.
HRESULT CloneNode(const XmlNodeRef& node, const XmlDocumentRef& document, XmlNodeRef& copy);
// child (not placed) becomes the last child of parent.
HRESULT AppendChild(const XmlNodeRef& parent, const XmlNodeRef& child);
// newChild (not placed) takes the place of oldChild, a child of parent; oldChild is kept.
HRESULT ReplaceChild(const XmlNodeRef& parent, const XmlNodeRef& newChild, const XmlNodeRef& oldChild);
// child, a child of parent, is taken out and kept.
HRESULT RemoveChild(const XmlNodeRef& parent, const XmlNodeRef& child);

// Attributes of an element by qualified name; namespace declarations read as attributes.
HRESULT GetAttributeText(const XmlNodeRef& element, const wchar_t* name, std::wstring& value);
HRESULT SetAttributeText(const XmlNodeRef& element, const wchar_t* name, const wchar_t* value);
HRESULT RemoveAttributeNode(const XmlNodeRef& element, const wchar_t* name);

}  // namespace lmn45::xml
