// The DOM state of a store, shared by its typed operations (MSXML6StoreTmpl) and its cursor
// operations (MSXML6StoreBase) through virtual inheritance. The log members are one virtual
// base of the whole family, set up with the display name of the concrete class, so every
// message of a store goes out under that class's feature name.
#pragma once

#include <memory>

#include "common/log/LogInterface.h"
#include "common/xml/XmlNode.h"
#include "common/xml/XmlStoreRoot.h"
#include "platform/base/WinError.h"

namespace lmn45::xml {
class XmlSchemaCache;
}

class MSXML6Root : public virtual XmlStoreRoot, public virtual CLogClient {
 public:
  MSXML6Root();
  ~MSXML6Root() override;
  MSXML6Root(const MSXML6Root&) = delete;
  MSXML6Root& operator=(const MSXML6Root&) = delete;

 protected:
  // Selects by path from the context (or from the root element before any seek); the first
  // match becomes context and current. ".." moves to the parent.
  virtual bool SeekPath(const wchar_t* path) = 0;

  // Context and current := node.
  void SetCursor(const lmn45::xml::XmlNodeRef& node);
  // Releases context, current, selection, document and schema cache, in that order.
  void ReleaseDomState();

  lmn45::xml::XmlDocumentRef m_pDocument;
  lmn45::xml::XmlNodeRef m_pContextNode;
  lmn45::xml::XmlNodeRef m_pCurrentNode;
  lmn45::xml::XmlNodeList m_pSelection;
  HRESULT m_hrLast = S_OK;
  std::shared_ptr<lmn45::xml::XmlSchemaCache> m_pSchemaCache;
};
