/*
 * Reads and edits libxml2 nodes through XmlNodeRef handles, following DOM rules where libxml2's
 * own tree differs from them. Reading functions inspect the raw node and wrap what they find in a
 * handle on the same document. Editing functions check their arguments, relink the tree and pass
 * detached nodes to the document with KeepDetached. Nodes from CreateElement and CloneNode start
 * unplaced; AppendChild and ReplaceChild put them in a tree and report this through Attached.
 */
#include "common/xml/XmlNodeOps.h"

#include <libxml/tree.h>
#include <libxml/valid.h>

#include "common/xml/XmlDocument.h"
#include "common/xml/XmlText.h"

namespace lmn45::xml {

namespace {

std::wstring QualifiedName(const xmlChar* name, xmlNsPtr ns) {
  std::wstring result;
  if (ns != nullptr && ns->prefix != nullptr) {
    result = FromXmlChars(ns->prefix);
    result += L':';
  }
  result += FromXmlChars(name);
  return result;
}

XmlNodeRef RefOf(const XmlNodeRef& sameDocument, xmlNodePtr node) {
  return XmlNodeRef(sameDocument.Document(), node);
}

// xmlNodeGetContent returns a fresh copy that the caller must release with xmlFree.
std::wstring ContentOf(xmlNodePtr node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::wstring text = FromXmlChars(content);
  xmlFree(content);
  return text;
}

// The library looks through the ancestors for xml:space and answers 1 for preserve, 0 for default
// and -1 when none is set. A null node, such as the parent of a detached text node, counts as not
// preserving.
bool Preserves(xmlNodePtr node) { return node != nullptr && xmlNodeGetSpacePreserve(node) == 1; }

// Compares the prefix as written, not the namespace URI, so "a:id" and "b:id" differ even when
// both prefixes mean the same namespace. The caller must pass an element, since properties is read
// unchecked.
xmlAttrPtr FindAttribute(xmlNodePtr element, std::wstring_view name) {
  for (xmlAttrPtr attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (QualifiedName(attribute->name, attribute->ns) == name) return attribute;
  }
  return nullptr;
}

// The namespace declaration that the attribute name xmlns or xmlns:prefix stands for.
xmlNsPtr FindNamespaceDeclaration(xmlNodePtr element, std::wstring_view name) {
  std::wstring_view prefix;
  if (name == L"xmlns") {
  } else if (name.substr(0, 6) == L"xmlns:") {
    prefix = name.substr(6);
  } else {
    return nullptr;
  }
  // A default declaration has a null prefix, so finding it relies on FromXmlChars turning null
  // into an empty string.
  for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
    const std::wstring declared = FromXmlChars(ns->prefix);
    if (declared == prefix) return ns;
  }
  return nullptr;
}

// Swaps the value inside the existing attribute, so handles to the attribute stay valid. The text
// node is made directly because the value is literal: "a&amp;b" is stored as those seven
// characters.
void ReplaceAttributeValue(xmlAttrPtr attribute, const std::string& value) {
  const bool isId = attribute->atype == XML_ATTRIBUTE_ID;
  // The ID table is keyed by value, so the old entry must go while the old value is still there,
  // and the new one is added after the change. isId is read beforehand so that the second step
  // does not depend on atype after the removal.
  if (isId) xmlRemoveID(attribute->doc, attribute);
  xmlFreeNodeList(attribute->children);
  attribute->children = attribute->last = nullptr;
  xmlNodePtr text = xmlNewDocText(attribute->doc, BAD_CAST value.c_str());
  if (text != nullptr) {
    text->parent = reinterpret_cast<xmlNodePtr>(attribute);
    attribute->children = attribute->last = text;
  }
  if (isId) xmlAddID(nullptr, attribute->doc, BAD_CAST value.c_str(), attribute);
}

// The argument 0 forbids surrounding blanks, and the result 0 means valid. A valid name has at
// most one colon, which CreateElement counts on when it splits.
bool ValidQName(const std::string& name) { return !name.empty() && xmlValidateQName(BAD_CAST name.c_str(), 0) == 0; }

bool HasRootElement(xmlNodePtr document) {
  for (xmlNodePtr child = document->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) return true;
  }
  return false;
}

// Whether child may be placed under parent (replacing 'replaced', when given).
bool MayHoldChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr replaced) {
  switch (parent->type) {
    case XML_ELEMENT_NODE:
      return child->type == XML_ELEMENT_NODE || child->type == XML_TEXT_NODE ||
             child->type == XML_CDATA_SECTION_NODE || child->type == XML_COMMENT_NODE ||
             child->type == XML_PI_NODE;
    case XML_DOCUMENT_NODE:
      if (child->type == XML_COMMENT_NODE || child->type == XML_PI_NODE) return true;
      if (child->type != XML_ELEMENT_NODE) return false;
      // A document has one root element, so with a root present an element may only replace that
      // root; putting it in place of a comment is refused.
      return !HasRootElement(parent) || (replaced != nullptr && replaced->type == XML_ELEMENT_NODE);
    default:
      return false;
  }
}

// A node that the document keeps unplaced, of the same document as parent.
bool IsPlaceable(const XmlNodeRef& parent, const XmlNodeRef& child) {
  // A null parent is what marks a node as unplaced, so a node still in a tree must be taken out
  // first. Nodes of another document have to go through CloneNode.
  return parent && child && parent.Document() == child.Document() && child.Get()->parent == nullptr &&
         child.Get() != parent.Get() && child.Get()->type != XML_ATTRIBUTE_NODE &&
         child.Get()->type != XML_DOCUMENT_NODE;
}

}  // namespace

std::wstring NodeName(const XmlNodeRef& node) {
  if (!node) return {};
  xmlNodePtr n = node.Get();
  switch (n->type) {
    case XML_ELEMENT_NODE:
      return QualifiedName(n->name, n->ns);
    case XML_ATTRIBUTE_NODE: {
      auto* attribute = reinterpret_cast<xmlAttrPtr>(n);
      return QualifiedName(attribute->name, attribute->ns);
    }
    case XML_TEXT_NODE:
      return L"#text";
    case XML_CDATA_SECTION_NODE:
      return L"#cdata-section";
    case XML_COMMENT_NODE:
      return L"#comment";
    case XML_DOCUMENT_NODE:
      return L"#document";
    case XML_PI_NODE:
    case XML_DTD_NODE:
    case XML_ENTITY_REF_NODE:
      return FromXmlChars(n->name);
    default:
      return {};
  }
}

bool IsElement(const XmlNodeRef& node) { return node && node.Get()->type == XML_ELEMENT_NODE; }

std::wstring NodeText(const XmlNodeRef& node) {
  if (!node) return {};
  xmlNodePtr n = node.Get();
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE: {
      std::wstring text = ContentOf(n);
      // A text node carries no xml:space of its own, so its parent decides.
      if (Preserves(n->type == XML_ELEMENT_NODE ? n : n->parent)) return text;
      return std::wstring(Trim(text));
    }
    case XML_DOCUMENT_NODE: {
      std::wstring text = ContentOf(n);
      // The root element decides for the whole document; without a root the text is trimmed.
      if (Preserves(xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(n)))) return text;
      return std::wstring(Trim(text));
    }
    case XML_ATTRIBUTE_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return ContentOf(n);
    default:
      return {};
  }
}

// Each kind of node needs its own way of taking literal text. xmlNodeSetContent stores it
// unchanged for text, CDATA, comment and processing instruction nodes, but would parse entity
// references for elements and attributes, so those get a text node made by hand.
HRESULT PutNodeText(const XmlNodeRef& node, const wchar_t* text) {
  if (!node) return E_POINTER;
  xmlNodePtr n = node.Get();
  const std::string value = ToXmlChars(text);
  switch (n->type) {
    case XML_ELEMENT_NODE: {
      XmlDocument& document = *node.Document();
      // Unlinking moves n->children on to the next child, so the loop ends with an empty list. The
      // children are kept because handles to them may still exist.
      while (xmlNodePtr child = n->children) {
        xmlUnlinkNode(child);
        document.KeepDetached(child);
      }
      if (!value.empty()) {
        xmlNodePtr textNode = xmlNewDocTextLen(n->doc, BAD_CAST value.data(), static_cast<int>(value.size()));
        if (textNode == nullptr) return E_OUTOFMEMORY;
        textNode->parent = n;
        n->children = n->last = textNode;
      }
      return S_OK;
    }
    case XML_ATTRIBUTE_NODE:
      ReplaceAttributeValue(reinterpret_cast<xmlAttrPtr>(n), value);
      return S_OK;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      xmlNodeSetContent(n, BAD_CAST value.c_str());
      return S_OK;
    default:
      return E_FAIL;
  }
}

HRESULT ParentNode(const XmlNodeRef& node, XmlNodeRef& parent) {
  if (!node) return E_POINTER;
  xmlNodePtr n = node.Get();
  // libxml2 does record the element as an attribute's parent, hence the check by type. The output
  // handle changes only with S_OK.
  if (n->type == XML_ATTRIBUTE_NODE || n->parent == nullptr) return S_FALSE;
  parent = RefOf(node, n->parent);
  return S_OK;
}

HRESULT FirstChild(const XmlNodeRef& node, XmlNodeRef& child) {
  if (!node) return E_POINTER;
  xmlNodePtr n = node.Get();
  // The types are checked because libxml2 also fills children for other nodes, such as an
  // attribute's text or a document type's declarations.
  if ((n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE) || n->children == nullptr) return S_FALSE;
  child = RefOf(node, n->children);
  return S_OK;
}

HRESULT NextSibling(const XmlNodeRef& node, XmlNodeRef& sibling) {
  if (!node) return E_POINTER;
  xmlNodePtr n = node.Get();
  if (n->type == XML_ATTRIBUTE_NODE || n->type == XML_DOCUMENT_NODE || n->next == nullptr) return S_FALSE;
  sibling = RefOf(node, n->next);
  return S_OK;
}

HRESULT CreateElement(const XmlDocumentRef& document, const wchar_t* name, const wchar_t* namespaceUri,
                      XmlNodeRef& element) {
  if (!document) return E_POINTER;
  const std::string qualified = ToXmlChars(name);
  const std::string uri = ToXmlChars(namespaceUri);
  if (!ValidQName(qualified)) return E_FAIL;
  // For "p:item" the colon is at 1, giving prefix "p" and local name "item". Without a colon the
  // prefix stays empty, and a URI becomes a default namespace declaration.
  const size_t colon = qualified.find(':');
  const std::string prefix = colon == std::string::npos ? std::string() : qualified.substr(0, colon);
  const std::string local = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
  if (!prefix.empty() && uri.empty()) return E_FAIL;  // a prefix needs a namespace
  xmlNodePtr node = xmlNewDocNode(document->Doc(), nullptr, BAD_CAST local.c_str(), nullptr);
  if (node == nullptr) return E_OUTOFMEMORY;
  // The document takes the node before the namespace steps, so a failure below needs no cleanup.
  document->KeepDetached(node);
  if (!uri.empty()) {
    xmlNsPtr ns = xmlNewNs(node, BAD_CAST uri.c_str(), prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
    if (ns == nullptr) return E_FAIL;
    xmlSetNs(node, ns);
  }
  element = XmlNodeRef(document, node);
  return S_OK;
}

HRESULT CloneNode(const XmlNodeRef& node, const XmlDocumentRef& document, XmlNodeRef& copy) {
  if (!node || !document) return E_POINTER;
  switch (node.Get()->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      break;
    default:
      return E_FAIL;
  }
  xmlNodePtr clone = xmlDocCopyNode(node.Get(), document->Doc(), 1);
  if (clone == nullptr) return E_OUTOFMEMORY;
  document->KeepDetached(clone);
  copy = XmlNodeRef(document, clone);
  return S_OK;
}

HRESULT AppendChild(const XmlNodeRef& parent, const XmlNodeRef& child) {
  if (!IsPlaceable(parent, child) || !MayHoldChild(parent.Get(), child.Get(), nullptr)) return E_FAIL;
  xmlNodePtr p = parent.Get();
  xmlNodePtr c = child.Get();
  // Linked by hand: libxml2's own insertion merges adjacent text nodes and frees the new one.
  c->parent = p;
  // Read before p->last changes, while it still names the former last child.
  c->prev = p->last;
  c->next = nullptr;
  if (p->last != nullptr) {
    p->last->next = c;
  } else {
    p->children = c;
  }
  p->last = c;
  parent.Document()->Attached(c);
  return S_OK;
}

HRESULT ReplaceChild(const XmlNodeRef& parent, const XmlNodeRef& newChild, const XmlNodeRef& oldChild) {
  // oldChild must hang directly under parent. An attribute's parent is also its element, so
  // without the type check it could be spliced into the child list.
  if (!IsPlaceable(parent, newChild) || !oldChild || oldChild.Get()->parent != parent.Get() ||
      oldChild.Get()->type == XML_ATTRIBUTE_NODE || !MayHoldChild(parent.Get(), newChild.Get(), oldChild.Get())) {
    return E_FAIL;
  }
  xmlNodePtr p = parent.Get();
  xmlNodePtr n = newChild.Get();
  xmlNodePtr o = oldChild.Get();
  // The new node takes over both neighbours; where one is missing, the parent's children or last
  // pointer is set instead. Replacing an only child sets both.
  n->parent = p;
  n->prev = o->prev;
  n->next = o->next;
  if (o->prev != nullptr) {
    o->prev->next = n;
  } else {
    p->children = n;
  }
  if (o->next != nullptr) {
    o->next->prev = n;
  } else {
    p->last = n;
  }
  // With its parent cleared, oldChild can pass IsPlaceable again and be placed elsewhere later.
  o->parent = o->prev = o->next = nullptr;
  XmlDocument& document = *parent.Document();
  document.Attached(n);
  document.KeepDetached(o);
  return S_OK;
}

HRESULT RemoveChild(const XmlNodeRef& parent, const XmlNodeRef& child) {
  if (!parent || !child || child.Get()->parent != parent.Get() || child.Get()->type == XML_ATTRIBUTE_NODE) {
    return E_FAIL;
  }
  xmlUnlinkNode(child.Get());
  parent.Document()->KeepDetached(child.Get());
  return S_OK;
}

HRESULT GetAttributeText(const XmlNodeRef& element, const wchar_t* name, std::wstring& value) {
  if (!IsElement(element)) return E_FAIL;
  const std::wstring_view wanted = name ? name : L"";
  // libxml2 keeps namespace declarations in nsDef, apart from properties, so a request for xmlns
  // or xmlns:p is normally answered by the second lookup.
  if (xmlAttrPtr attribute = FindAttribute(element.Get(), wanted)) {
    value = ContentOf(reinterpret_cast<xmlNodePtr>(attribute));
    return S_OK;
  }
  if (xmlNsPtr ns = FindNamespaceDeclaration(element.Get(), wanted)) {
    value = FromXmlChars(ns->href);
    return S_OK;
  }
  return S_FALSE;
}

HRESULT SetAttributeText(const XmlNodeRef& element, const wchar_t* name, const wchar_t* value) {
  if (!IsElement(element)) return E_FAIL;
  const std::string qualified = ToXmlChars(name);
  if (!ValidQName(qualified)) return E_FAIL;
  const std::string text = ToXmlChars(value);
  if (xmlAttrPtr attribute = FindAttribute(element.Get(), name)) {
    ReplaceAttributeValue(attribute, text);
    return S_OK;
  }
  return xmlSetProp(element.Get(), BAD_CAST qualified.c_str(), BAD_CAST text.c_str()) ? S_OK : E_OUTOFMEMORY;
}

HRESULT RemoveAttributeNode(const XmlNodeRef& element, const wchar_t* name) {
  if (!IsElement(element)) return E_FAIL;
  // Only properties is searched, so a namespace declaration gives S_FALSE, as does a null name,
  // which is looked up as an empty one.
  xmlAttrPtr attribute = FindAttribute(element.Get(), name ? name : L"");
  if (attribute == nullptr) return S_FALSE;
  xmlNodePtr node = reinterpret_cast<xmlNodePtr>(attribute);
  xmlUnlinkNode(node);
  element.Document()->KeepDetached(node);
  return S_OK;
}

}  // namespace lmn45::xml
