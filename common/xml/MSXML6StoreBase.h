// The cursor operations of the store: document life, seeks, copies between stores, removal,
// saved contexts and the number-valued text of the context node.
#pragma once

#include "common/xml/MSXML6Root.h"

class MSXML6StoreBase : public virtual MSXML6Root {
 public:
  MSXML6StoreBase();
  ~MSXML6StoreBase() override;

  bool Initialize() override;
  void Uninitialize() override;
  void Destroy() override;
  bool SeekRootNode() override;
  bool SeekParent() override;
  bool SeekFirstChild() override;
  bool SeekNextSibling() override;
  bool SeekNextMatch() override;
  int GetCurrentNodeNameLength() override;
  bool AppendCopy(const XmlStoreRoot* other) override;
  bool ReplaceWithCopy(const XmlStoreRoot* other) override;
  bool RemoveNode() override;
  XmlStoreContext* SaveContext() override;
  void FreeContext(XmlStoreContext* context) override;
  void RestoreContext(XmlStoreContext* context) override;
  bool SetTextInt(int value) override;
  int GetTextLength() override;
  int GetTextInt(int defaultValue) override;
  void ShowContext() override;

 protected:
  bool SeekPath(const wchar_t* path) override;

 private:
  // Without a current node the root seek first; then the node step gives becomes the cursor.
  bool SeekFromCurrent(HRESULT (*step)(const lmn45::xml::XmlNodeRef&, lmn45::xml::XmlNodeRef&));
  // The context node of another store of this family, or null.
  static lmn45::xml::XmlNodeRef ContextOf(const XmlStoreRoot* other);
};
