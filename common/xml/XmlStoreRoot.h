// The cursor interface of the XML settings store and the saved cursor record.
#pragma once

#include "common/xml/XmlNode.h"

// A snapshot of a store's cursor: context node, current node and the selection with its
// position. Each member holds its own reference; the caller frees the record with FreeContext.
// The nodes it holds stay valid while the document is edited or the store moves on.
struct XmlStoreContext {
  lmn45::xml::XmlNodeRef m_pContextNode;
  lmn45::xml::XmlNodeRef m_pCurrentNode;
  lmn45::xml::XmlNodeList m_pSelection;
};

class XmlStoreRoot {
 public:
  virtual ~XmlStoreRoot() = default;
  virtual bool Initialize() = 0;
  virtual void Uninitialize() = 0;
  virtual void Destroy() = 0;
  virtual bool SeekRootNode() = 0;
  virtual bool SeekParent() = 0;
  virtual bool SeekFirstChild() = 0;
  virtual bool SeekNextSibling() = 0;
  virtual bool SeekNextMatch() = 0;
  virtual int GetCurrentNodeNameLength() = 0;
  virtual bool AppendCopy(const XmlStoreRoot* other) = 0;
  virtual bool ReplaceWithCopy(const XmlStoreRoot* other) = 0;
  virtual bool RemoveNode() = 0;
  virtual XmlStoreContext* SaveContext() = 0;
  virtual void FreeContext(XmlStoreContext* context) = 0;
  virtual void RestoreContext(XmlStoreContext* context) = 0;
  virtual bool SetTextInt(int value) = 0;
  virtual int GetTextLength() = 0;
  virtual int GetTextInt(int defaultValue) = 0;
  virtual void ShowContext() = 0;
};
