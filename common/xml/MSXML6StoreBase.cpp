/*
 * Moves a cursor over the libxml2 tree and edits the tree at that cursor. Document, context node,
 * current node and selection live in the shared virtual base, so the typed operations work
 * wherever these seeks leave the cursor. A path seek fills the selection and takes its first node,
 * and SeekNextMatch walks on through the rest. Initialize has to succeed before a path seek can
 * find anything. Most steps leave their result code in m_hrLast, where S_FALSE is no failure to
 * FAILED but still differs from S_OK.
 */
#include "common/xml/MSXML6StoreBase.h"

#include <libxml/tree.h>

#include <cstdio>
#include <string>

#include "common/utils/WinUtils.h"
#include "common/xml/XmlDocument.h"
#include "common/xml/XmlNodeOps.h"
#include "common/xml/XmlSerialize.h"
#include "common/xml/XmlText.h"
#include "common/xml/XmlXPath.h"
#include "platform/base/WideFormat.h"

using lmn45::xml::XmlDocument;
using lmn45::xml::XmlNodeList;
using lmn45::xml::XmlNodeRef;

MSXML6StoreBase::MSXML6StoreBase() : CLogClient(LOGNAME_MSXML6_STORE_BASE) {}

MSXML6StoreBase::~MSXML6StoreBase() = default;

// A store that already holds a document is torn down first, so a repeated call starts from an
// empty one. The schema cache goes with the old document.
bool MSXML6StoreBase::Initialize() {
  if (m_pDocument) Uninitialize();
  m_pContextNode.Reset();
  m_pCurrentNode.Reset();
  m_pDocument = XmlDocument::Create();
  m_hrLast = m_pDocument ? S_OK : E_OUTOFMEMORY;
  if (FAILED(m_hrLast)) {
    LOG_ERROR(L"MSXML6StoreBase::Initialize failed, hr=%x\n", m_hrLast);
    m_pDocument.reset();
    m_pSchemaCache.reset();
    return false;
  }
  // Paths are XPath 1.0 throughout; no selection namespaces are declared.
  return true;
}

void MSXML6StoreBase::Uninitialize() { ReleaseDomState(); }

// The store has to come from new, and no member may be touched after this call.
void MSXML6StoreBase::Destroy() { delete this; }

// With a context set, "a/b" starts at the context and "/r/a" at the root element. The old
// selection is dropped before the search, so a failed seek ends SeekNextMatch but leaves the
// cursor where it was; ".." returns earlier and keeps the selection.
bool MSXML6StoreBase::SeekPath(const wchar_t* path) {
  const std::wstring text = path ? path : L"";
  if (text == L"..") return SeekParent();
  m_pSelection.Reset();
  XmlNodeRef from;
  if (m_pContextNode && text.compare(0, 1, L"/") != 0) {
    from = m_pContextNode;
  } else {
    if (!m_pDocument) return false;
    xmlNodePtr root = xmlDocGetRootElement(m_pDocument->Doc());
    if (root == nullptr) return false;
    from = XmlNodeRef(m_pDocument, root);
  }
  XmlNodeList selection;
  m_hrLast = lmn45::xml::SelectNodes(from, text.c_str(), selection);
  if (m_hrLast != S_OK) return false;
  m_pSelection = selection;
  XmlNodeRef first;
  // Taking the first match here advances the position, so SeekNextMatch goes on with the second.
  // With three matches it succeeds twice, then returns false with the cursor still on the third.
  if (!m_pSelection.NextNode(first)) return false;
  SetCursor(first);
  return true;
}

bool MSXML6StoreBase::SeekRootNode() {
  // The document node first, then its first child: the root element unless a declaration,
  // comment or processing instruction comes before it.
  if (!SeekPath(L"/")) return false;
  // SeekPath has just set the current node, so this step starts from the document node and does
  // not come back to SeekRootNode.
  SeekFirstChild();
  return true;
}

bool MSXML6StoreBase::SeekParent() {
  if (!m_pContextNode) return false;
  XmlNodeRef parent;
  m_hrLast = lmn45::xml::ParentNode(m_pContextNode, parent);
  if (m_hrLast != S_OK) return false;
  SetCursor(parent);
  return true;
}

// The cursor moves just when step returns S_OK; at the last sibling or in a childless node it
// stays put. The selection is kept, unless the root seek had to run first.
bool MSXML6StoreBase::SeekFromCurrent(HRESULT (*step)(const XmlNodeRef&, XmlNodeRef&)) {
  if (!m_pCurrentNode && !SeekRootNode()) return false;
  XmlNodeRef next;
  m_hrLast = step(m_pCurrentNode, next);
  if (m_hrLast != S_OK) return false;
  SetCursor(next);
  return true;
}

bool MSXML6StoreBase::SeekFirstChild() { return SeekFromCurrent(lmn45::xml::FirstChild); }

bool MSXML6StoreBase::SeekNextSibling() { return SeekFromCurrent(lmn45::xml::NextSibling); }

bool MSXML6StoreBase::SeekNextMatch() {
  if (!m_pContextNode || !m_pSelection) return false;
  XmlNodeRef next;
  if (!m_pSelection.NextNode(next)) return false;
  SetCursor(next);
  return true;
}

int MSXML6StoreBase::GetCurrentNodeNameLength() {
  if (!m_pCurrentNode && !SeekRootNode()) return 0;
  return static_cast<int>(lmn45::xml::NodeName(m_pCurrentNode).size());
}

// The cast gives null for a null pointer or a store of another family, and the copy operations
// then return false. The string class does not matter, so a CComBSTR store can feed a std::wstring
// one.
XmlNodeRef MSXML6StoreBase::ContextOf(const XmlStoreRoot* other) {
  const auto* store = dynamic_cast<const MSXML6StoreBase*>(other);
  return store ? store->m_pContextNode : XmlNodeRef();
}

// The clone is made for the target's document, since the source node may belong to another one.
// The source store is only read; the cursor here moves to the copy.
bool MSXML6StoreBase::AppendCopy(const XmlStoreRoot* other) {
  const XmlNodeRef source = ContextOf(other);
  if (!source || !m_pContextNode) return false;
  XmlNodeRef copy;
  m_hrLast = lmn45::xml::CloneNode(source, m_pContextNode.Document(), copy);
  if (FAILED(m_hrLast)) return false;
  m_hrLast = lmn45::xml::AppendChild(m_pContextNode, copy);
  if (FAILED(m_hrLast)) return false;
  SetCursor(copy);
  return true;
}

bool MSXML6StoreBase::ReplaceWithCopy(const XmlStoreRoot* other) {
  const XmlNodeRef source = ContextOf(other);
  if (!source || !m_pContextNode) return false;
  XmlNodeRef copy;
  m_hrLast = lmn45::xml::CloneNode(source, m_pContextNode.Document(), copy);
  if (FAILED(m_hrLast)) return false;
  XmlNodeRef parent;
  m_hrLast = lmn45::xml::ParentNode(m_pContextNode, parent);
  if (m_hrLast != S_OK) return false;
  m_hrLast = lmn45::xml::ReplaceChild(parent, copy, m_pContextNode);
  if (FAILED(m_hrLast)) return false;
  SetCursor(copy);
  return true;
}

// The cursor goes to the parent so that it stays inside the tree. The selection is untouched, so a
// loop can remove each match and still call SeekNextMatch.
bool MSXML6StoreBase::RemoveNode() {
  if (!m_pContextNode) return false;
  XmlNodeRef parent;
  m_hrLast = lmn45::xml::ParentNode(m_pContextNode, parent);
  if (m_hrLast != S_OK) return false;
  m_hrLast = lmn45::xml::RemoveChild(parent, m_pContextNode);
  if (FAILED(m_hrLast)) return false;
  SetCursor(parent);
  return true;
}

// The saved copy includes the position in the selection, so SeekNextMatch resumes at the same
// match after a restore. The caller owns the result and hands it to FreeContext.
XmlStoreContext* MSXML6StoreBase::SaveContext() {
  if (!m_pContextNode) return nullptr;
  return new XmlStoreContext{m_pContextNode, m_pCurrentNode, m_pSelection};
}

void MSXML6StoreBase::FreeContext(XmlStoreContext* context) { delete context; }

// The context is copied, not consumed: it can be restored again and still needs FreeContext.
void MSXML6StoreBase::RestoreContext(XmlStoreContext* context) {
  if (context == nullptr) return;
  m_pContextNode = context->m_pContextNode;
  m_pCurrentNode = context->m_pCurrentNode;
  m_pSelection = context->m_pSelection;
}

bool MSXML6StoreBase::SetTextInt(int value) {
  wchar_t text[32];
  FormatCLocale(text, 32, L"%d", value);
  if (!m_pContextNode) return false;
  m_hrLast = lmn45::xml::PutNodeText(m_pContextNode, text);
  return m_hrLast == S_OK;
}

int MSXML6StoreBase::GetTextLength() {
  if (!m_pContextNode) return 0;
  return static_cast<int>(lmn45::xml::NodeText(m_pContextNode).size());
}

// The default stands in for a missing context node, not for bad text: "12px" gives 12, and "abc"
// or an empty text gives 0.
int MSXML6StoreBase::GetTextInt(int defaultValue) {
  if (!m_pContextNode) return defaultValue;
  const std::wstring text = lmn45::xml::NodeText(m_pContextNode);
  return _wtoi(text.c_str());
}

void MSXML6StoreBase::ShowContext() {
  // No window system here: the text goes to standard error under the box's caption.
  const std::wstring text = m_pContextNode ? lmn45::xml::NodeXml(m_pContextNode) : L"Context is Null.";
  std::fprintf(stderr, "Document from Context\n%s\n", lmn45::xml::ToXmlChars(text).c_str());
}
