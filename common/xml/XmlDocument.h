// A libxml2 document as the store holds it: the tree, plus every subtree that was taken out of
// the tree (removed, replaced, or created and not yet placed). Those subtrees are freed with
// the document, never earlier, so that handles on them stay valid.
#pragma once

#include <libxml/tree.h>

#include <mutex>
#include <unordered_set>
#include <vector>

#include "common/xml/XmlNode.h"

struct _xmlXPathContext;

namespace lmn45::xml {

class XmlDocument {
 public:
  // A new empty document (no root element); null only when memory runs out.
  static XmlDocumentRef Create();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  xmlDocPtr Doc() const { return m_pDoc; }
  // Makes a parsed tree the document's content; the previous tree stays allocated until the
  // document goes (handles may still point into it).
  void Adopt(xmlDocPtr doc);
  // node has no parent now (unlinked, or new): keep it until the document goes.
  void KeepDetached(xmlNodePtr node);
  // node, kept as detached, was linked into a tree.
  void Attached(xmlNodePtr node);

  // The document's XPath evaluation context, made on first use (null when memory runs out)
  // and kept with the document: making one registers every XPath function in a table of its
  // own, which costs more than most evaluations. Its user holds XPathLock() while using it.
  _xmlXPathContext* XPathContext();
  std::mutex& XPathLock() { return m_xpathLock; }

 private:
  explicit XmlDocument(xmlDocPtr doc) : m_pDoc(doc) {}

  xmlDocPtr m_pDoc;
  _xmlXPathContext* m_pXPath = nullptr;
  std::mutex m_xpathLock;
  std::vector<xmlDocPtr> m_retired;
  std::unordered_set<xmlNodePtr> m_detached;
};

// The document node of a document, as a handle.
XmlNodeRef DocumentNode(const XmlDocumentRef& document);

}  // namespace lmn45::xml
