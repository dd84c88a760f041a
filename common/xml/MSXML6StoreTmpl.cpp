/*
 * Reads and writes XML through the string class T: whole documents, the context node's text and
 * attributes, nodes found by path, and schemas. Results pass as std::wstring to Assign, which
 * hands them to the concrete store's FromBSTR. ParseXML and LoadFile start with a fresh document
 * and no cursor, so a seek has to come before the operations on the context node. They also drop
 * the schema cache, so the order for checking is load, AddSchema, Validate. The outcome of most
 * DOM calls stays in m_hrLast.
 */
#include "common/xml/MSXML6StoreTmpl.h"

#include <libxml/tree.h>

#include <memory>
#include <new>

#include "common/xml/XmlDocument.h"
#include "common/xml/XmlFile.h"
#include "common/xml/XmlNodeOps.h"
#include "common/xml/XmlParse.h"
#include "common/xml/XmlSchema.h"
#include "common/xml/XmlSerialize.h"
#include "common/xml/XmlXPath.h"
#include "platform/base/WideFormat.h"

using lmn45::xml::XmlDocument;
using lmn45::xml::XmlDocumentRef;
using lmn45::xml::XmlNodeRef;
using lmn45::xml::XmlParseError;

// The most derived class constructs the virtual base CLogClient, and this class is abstract, so
// the name given here yields to that of the concrete store.
template <class T, class TChar>
MSXML6StoreTmpl<T, TChar>::MSXML6StoreTmpl() : CLogClient(LOGNAME_MSXML6_STORE_TMPL) {}

template <class T, class TChar>
MSXML6StoreTmpl<T, TChar>::~MSXML6StoreTmpl() = default;

// A BSTR is the common form between std::wstring and T. FromBSTR has to copy it, because it is
// freed right after the call.
template <class T, class TChar>
void MSXML6StoreTmpl<T, TChar>::Assign(T& out, const std::wstring& text) {
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  FromBSTR(out, copy);
  SysFreeString(copy);
}

// Text that is not a number gives 0, and "12px" gives 12. The characters may belong to the string
// itself, so they are freed only when TextOf asks for it.
template <class T, class TChar>
int MSXML6StoreTmpl<T, TChar>::NumberOf(const T& text) {
  bool mustFree = false;
  const TChar* characters = TextOf(text, &mustFree);
  const int value = _wtoi(characters);
  if (mustFree) {
    TChar* owned = const_cast<TChar*>(characters);
    FreeText(owned);
  }
  return value;
}

template <class T, class TChar>
void MSXML6StoreTmpl<T, TChar>::LogParseError(int line, const std::wstring& reason) {
  LOG_ERROR(L"Parse error in line %d: %s\n", line, reason.c_str());
}

// The old content is gone before the new text is looked at, so a parse error does not bring it
// back. After success the context is null: GetXML works at once, while GetText needs a SetContext
// first.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::ParseXML(const TChar* text) {
  this->Uninitialize();
  if (!this->Initialize() || !m_pDocument) return false;
  XmlParseError error;
  m_hrLast = lmn45::xml::LoadXmlText(m_pDocument, text, error);
  if (m_hrLast != S_OK) {
    LogParseError(error.line, error.reason);
    return false;
  }
  return true;
}

// Gives the root element only, so a declaration or comments beside it are left out; an empty
// document returns false.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::GetXML(T& out) {
  if (!m_pDocument) return false;
  xmlNodePtr root = xmlDocGetRootElement(m_pDocument->Doc());
  if (root == nullptr) return false;
  Assign(out, lmn45::xml::NodeXml(XmlNodeRef(m_pDocument, root)));
  return true;
}

template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::GetContextXML(T& out) {
  if (!m_pContextNode) return false;
  Assign(out, lmn45::xml::NodeXml(m_pContextNode));
  return true;
}

template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::SetContext(const TChar* xpath) {
  return SeekPath(xpath);
}

// Without a current node this seeks the root first, so a plain read can set the cursor.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::GetCurrentNodeName(T& out) {
  if (!m_pCurrentNode && !this->SeekRootNode()) return false;
  Assign(out, lmn45::xml::NodeName(m_pCurrentNode));
  return true;
}

// Appends an element under the context, or under the document node when there is none, and moves
// the cursor onto it. Calls therefore nest: CreateNode for a, then for b, gives b inside a. To
// make b a sibling, call SeekParent in between.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::CreateNodeNS(const TChar* name, const TChar* namespaceUri) {
  if (!m_pDocument) return false;
  // The element is created in the context node's own document, so that parent and child share one.
  const XmlDocumentRef& document = m_pContextNode ? m_pContextNode.Document() : m_pDocument;
  XmlNodeRef node;
  m_hrLast = lmn45::xml::CreateElement(document, name, namespaceUri, node);
  if (m_hrLast != S_OK) return false;
  const XmlNodeRef parent = m_pContextNode ? m_pContextNode : lmn45::xml::DocumentNode(m_pDocument);
  m_hrLast = lmn45::xml::AppendChild(parent, node);
  if (FAILED(m_hrLast)) return false;
  SetCursor(node);
  return true;
}

template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::CreateNode(const TChar* name) {
  return CreateNodeNS(name, L"");
}

template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::SetAttribute(const TChar* name, const TChar* value) {
  if (!lmn45::xml::IsElement(m_pContextNode)) return false;
  m_hrLast = lmn45::xml::SetAttributeText(m_pContextNode, name, value);
  return m_hrLast == S_OK;
}

template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::GetAttribute(const TChar* name, T& value) {
  if (!lmn45::xml::IsElement(m_pContextNode)) return false;
  std::wstring text;
  m_hrLast = lmn45::xml::GetAttributeText(m_pContextNode, name, text);
  if (m_hrLast != S_OK) return false;
  Assign(value, text);
  return true;
}

// The null pointer makes IntToText allocate. The text is freed through the same adapter, because
// the allocator differs between stores, and also when SetAttribute fails.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::SetAttributeInt(const TChar* name, int value) {
  TChar* text = nullptr;
  IntToText(text, value);
  const bool result = SetAttribute(name, text);
  FreeText(text);
  return result;
}

// Counts wchar_t units without a terminator. A missing attribute and an empty one both give 0, so
// use GetAttribute to tell them apart.
template <class T, class TChar>
int MSXML6StoreTmpl<T, TChar>::GetAttributeLength(const TChar* name) {
  if (!lmn45::xml::IsElement(m_pContextNode)) return 0;
  std::wstring text;
  m_hrLast = lmn45::xml::GetAttributeText(m_pContextNode, name, text);
  return m_hrLast == S_OK ? static_cast<int>(text.size()) : 0;
}

// The default covers a missing attribute or a context that is no element. An attribute that is
// present but not numeric gives 0 instead.
template <class T, class TChar>
int MSXML6StoreTmpl<T, TChar>::GetAttributeInt(const TChar* name, int defaultValue) {
  T text;
  if (!GetAttribute(name, text)) return defaultValue;
  return NumberOf(text);
}

template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::RemoveAttribute(const TChar* name) {
  if (!lmn45::xml::IsElement(m_pContextNode)) return false;
  m_hrLast = lmn45::xml::RemoveAttributeNode(m_pContextNode, name);
  return m_hrLast == S_OK;
}

template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::SetText(const TChar* value) {
  if (!m_pContextNode) return false;
  m_hrLast = lmn45::xml::PutNodeText(m_pContextNode, value);
  return m_hrLast == S_OK;
}

// Tries three targets in turn: the node the path selects, the context itself, a new child. With
// the context on Item, the path Name writes to an existing child Name or else adds one; with the
// context on Name and no such child inside, it writes to the context. The cursor does not move.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::SetString(const TChar* xpath, const TChar* value) {
  if (!m_pContextNode) return false;
  XmlNodeRef node;
  m_hrLast = lmn45::xml::SelectSingleNode(m_pContextNode, xpath, node);
  if (m_hrLast == S_OK) {
    m_hrLast = lmn45::xml::PutNodeText(node, value);
    return m_hrLast == S_OK;
  }
  // Nothing selected, or a refused expression: the context itself when it has that name...
  const std::wstring name = xpath ? xpath : L"";
  if (lmn45::xml::NodeName(m_pContextNode) == name) {
    m_hrLast = lmn45::xml::PutNodeText(m_pContextNode, value);
    return m_hrLast == S_OK;
  }
  // ... else a new child element of that name (a path of several steps is no element name,
  // so nothing is created below a missing path).
  XmlNodeRef child;
  m_hrLast = lmn45::xml::CreateElement(m_pContextNode.Document(), name.c_str(), L"", child);
  if (m_hrLast != S_OK) return false;
  // The text is set before the child is attached, so a failure here leaves the visible tree
  // unchanged.
  m_hrLast = lmn45::xml::PutNodeText(child, value);
  if (m_hrLast != S_OK) return false;
  m_hrLast = lmn45::xml::AppendChild(m_pContextNode, child);
  return SUCCEEDED(m_hrLast);
}

template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::SetInt(const TChar* xpath, int value) {
  TChar* text = nullptr;
  IntToText(text, value);
  const bool result = SetString(xpath, text);
  FreeText(text);
  return result;
}

template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::GetText(T& out) {
  if (!m_pContextNode) return false;
  Assign(out, lmn45::xml::NodeText(m_pContextNode));
  return true;
}

// Looks the node up from the context without touching cursor or selection, so it can be called in
// the middle of a SeekNextMatch loop. On false, out is left as it was.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::GetString(const TChar* xpath, T& out) {
  if (!m_pContextNode) return false;
  XmlNodeRef node;
  m_hrLast = lmn45::xml::SelectSingleNode(m_pContextNode, xpath, node);
  if (m_hrLast != S_OK) return false;
  Assign(out, lmn45::xml::NodeText(node));
  return true;
}

template <class T, class TChar>
int MSXML6StoreTmpl<T, TChar>::GetStringLength(const TChar* xpath) {
  if (!m_pContextNode) return 0;
  XmlNodeRef node;
  m_hrLast = lmn45::xml::SelectSingleNode(m_pContextNode, xpath, node);
  return m_hrLast == S_OK ? static_cast<int>(lmn45::xml::NodeText(node).size()) : 0;
}

// The default is returned when there is no context or the path selects nothing; a node that is
// found but holds no number gives 0.
template <class T, class TChar>
int MSXML6StoreTmpl<T, TChar>::GetInt(const TChar* xpath, int defaultValue) {
  T text;
  if (!GetString(xpath, text)) return defaultValue;
  return NumberOf(text);
}

// Writes the whole document, wherever the cursor stands. The writer returns only a bool, so
// m_hrLast holds a plain E_FAIL for any cause.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::SaveFile(const TChar* path) {
  if (!m_pDocument) return false;
  const bool saved = lmn45::xml::WriteXmlFile(path, lmn45::xml::DocumentFileBytes(m_pDocument));
  m_hrLast = saved ? S_OK : E_FAIL;
  return saved;
}

// The store is emptied before the file is opened, so an unreadable file leaves an empty document
// rather than the previous one.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::LoadFile(const TChar* path) {
  this->Uninitialize();
  if (!this->Initialize() || !m_pDocument) return false;
  std::string bytes;
  XmlParseError error;
  if (!lmn45::xml::ReadXmlFile(path, bytes)) {
    // S_FALSE differs from S_OK, so an unreadable file takes the same log and return path as a
    // parse error below.
    m_hrLast = S_FALSE;
    error.reason = L"The file cannot be read.";
  } else {
    m_hrLast = lmn45::xml::LoadXmlBytes(m_pDocument, bytes.data(), bytes.size(), error);
  }
  if (m_hrLast != S_OK) {
    LogParseError(error.line, error.reason);
    return false;
  }
  return true;
}

// The cache is made on the first call and filled by later ones. The schema text is parsed into a
// document of its own, so the store's content and cursor stay as they are.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::AddSchema(const TChar* namespaceUri, const TChar* schemaText) {
  if (!m_pDocument) return false;
  if (!m_pSchemaCache) {
    m_pSchemaCache.reset(new (std::nothrow) lmn45::xml::XmlSchemaCache());
    if (!m_pSchemaCache) {
      LOG_ERROR(L"MSXML6StoreTmpl::AddSchema failed, hr=%x\n", E_OUTOFMEMORY);
      return false;
    }
  }
  XmlDocumentRef schemaDocument = XmlDocument::Create();
  if (!schemaDocument) {
    LOG_ERROR(L"MSXML6Store::Initialize failed, hr=%x\n", E_OUTOFMEMORY);
    return false;
  }
  XmlParseError error;
  m_hrLast = lmn45::xml::LoadXmlText(schemaDocument, schemaText, error);
  if (m_hrLast != S_OK) {
    LogParseError(error.line, error.reason);
    return false;
  }
  std::wstring source;
  std::wstring description;
  m_hrLast = m_pSchemaCache->Add(namespaceUri, schemaDocument, source, description);
  if (FAILED(m_hrLast)) {
    LOG_ERROR(L"Parse error in %s: %s\n", source.c_str(), description.c_str());
    return false;
  }
  return true;
}

// Drops every schema at once; Validate then returns false until AddSchema has made a new cache.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::RemoveSchemas() {
  if (!m_pDocument || !m_pSchemaCache) return false;
  m_pSchemaCache.reset();
  return true;
}

// False means either an invalid document or nothing to check with; only the first case is logged
// and sets m_hrLast.
template <class T, class TChar>
bool MSXML6StoreTmpl<T, TChar>::Validate() {
  if (!m_pDocument || !m_pSchemaCache) return false;
  XmlParseError error;
  m_hrLast = m_pSchemaCache->Validate(m_pDocument, error);
  if (m_hrLast != S_OK) {
    LogParseError(error.line, error.reason);
    return false;
  }
  return true;
}

// The member definitions live in this source file, so a store over another string class needs its
// own instantiation here to link.
template class MSXML6StoreTmpl<std::wstring, wchar_t>;
template class MSXML6StoreTmpl<CComBSTR, wchar_t>;
