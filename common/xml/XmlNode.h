// The store's handles on document nodes. A handle keeps its document alive, and a node that
// was removed from its tree stays allocated until the document goes, so a handle never
// dangles: cursors, saved contexts, selections and copies may outlive any edit.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct _xmlNode;

namespace lmn45::xml {

class XmlDocument;
using XmlDocumentRef = std::shared_ptr<XmlDocument>;

// One node of a document (any node type, the document node included), or null.
class XmlNodeRef {
 public:
  XmlNodeRef() = default;
  XmlNodeRef(XmlDocumentRef document, _xmlNode* node);

  explicit operator bool() const { return m_pNode != nullptr; }
  _xmlNode* Get() const { return m_pNode; }
  const XmlDocumentRef& Document() const { return m_pDocument; }
  void Reset();

  bool operator==(const XmlNodeRef& other) const { return m_pNode == other.m_pNode; }

 private:
  XmlDocumentRef m_pDocument;
  _xmlNode* m_pNode = nullptr;
};

// The nodes of one path selection, in document order, and the position of the next one. The
// node list is fixed when the path is evaluated; copies share it and keep their own position.
class XmlNodeList {
 public:
  XmlNodeList() = default;
  explicit XmlNodeList(std::vector<XmlNodeRef> nodes);

  explicit operator bool() const { return m_pNodes != nullptr; }
  size_t Length() const { return m_pNodes ? m_pNodes->size() : 0; }
  // The next node of the list; false (node untouched) when it is exhausted.
  bool NextNode(XmlNodeRef& node);
  void Reset();

 private:
  std::shared_ptr<const std::vector<XmlNodeRef>> m_pNodes;
  size_t m_nNext = 0;
};

}  // namespace lmn45::xml
