/*
 * Owns the libxml2 trees behind the node handles. Replaced trees and detached subtrees are
 * collected and freed only in the destructor, which runs when the last handle or store lets go.
 */
#include "common/xml/XmlDocument.h"

#include <libxml/xpath.h>

#include "common/xml/XmlLibrary.h"

namespace lmn45::xml {

// A null node drops the document too, so a null handle does not keep a tree alive.
XmlNodeRef::XmlNodeRef(XmlDocumentRef document, _xmlNode* node)
    : m_pDocument(node ? std::move(document) : nullptr), m_pNode(node) {}

void XmlNodeRef::Reset() {
  m_pNode = nullptr;
  m_pDocument.reset();
}

XmlNodeList::XmlNodeList(std::vector<XmlNodeRef> nodes)
    : m_pNodes(std::make_shared<const std::vector<XmlNodeRef>>(std::move(nodes))) {}

// A list that was never filled acts like an exhausted one.
bool XmlNodeList::NextNode(XmlNodeRef& node) {
  if (!m_pNodes || m_nNext >= m_pNodes->size()) return false;
  node = (*m_pNodes)[m_nNext++];
  return true;
}

void XmlNodeList::Reset() {
  m_pNodes.reset();
  m_nNext = 0;
}

XmlDocumentRef XmlDocument::Create() {
  InitXmlLibrary();
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  if (doc == nullptr) return nullptr;
  return XmlDocumentRef(new XmlDocument(doc));
}

XmlDocument::~XmlDocument() {
  if (m_pXPath) xmlXPathFreeContext(m_pXPath);
  // Detached subtrees first: their names may live in a tree's dictionary.
  for (xmlNodePtr node : m_detached) {
    if (node->type == XML_ATTRIBUTE_NODE) {
      xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node));
    } else {
      xmlFreeNode(node);
    }
  }
  for (xmlDocPtr doc : m_retired) xmlFreeDoc(doc);
  xmlFreeDoc(m_pDoc);
}

void XmlDocument::Adopt(xmlDocPtr doc) {
  m_retired.push_back(m_pDoc);
  m_pDoc = doc;
}

void XmlDocument::KeepDetached(xmlNodePtr node) { m_detached.insert(node); }

_xmlXPathContext* XmlDocument::XPathContext() {
  if (!m_pXPath) m_pXPath = xmlXPathNewContext(m_pDoc);
  return m_pXPath;
}

// A linked node has to leave the set, or the destructor would free it twice: once as detached,
// once with its tree.
void XmlDocument::Attached(xmlNodePtr node) { m_detached.erase(node); }

// In libxml2 a document begins with the same common fields as a node, which is what this cast
// relies on.
XmlNodeRef DocumentNode(const XmlDocumentRef& document) {
  if (!document) return {};
  return XmlNodeRef(document, reinterpret_cast<xmlNodePtr>(document->Doc()));
}

}  // namespace lmn45::xml
