// The twenty-five string-typed operations of the store. T is the string class of the
// outputs; inputs are null-terminated texts of TChar.
#pragma once

#include "common/xml/XmlStoreRoot.h"

// The base is virtual, so a class that implements this interface for more than one string class
// still contains a single XmlStoreRoot, and a pointer to that root stays unambiguous.
template <class T, class TChar>
class XmlStoreTmpl : public virtual XmlStoreRoot {
 public:
  virtual bool ParseXML(const TChar* text) = 0;
  // Gives the root element alone. The declaration and the comments beside the root element come
  // out through GetContextXML when the cursor stands on the document node.
  virtual bool GetXML(T& out) = 0;
  virtual bool GetContextXML(T& out) = 0;
  virtual bool SetContext(const TChar* xpath) = 0;
  virtual bool GetCurrentNodeName(T& out) = 0;
  virtual bool CreateNodeNS(const TChar* name, const TChar* namespaceUri) = 0;
  virtual bool CreateNode(const TChar* name) = 0;
  virtual bool SetAttribute(const TChar* name, const TChar* value) = 0;
  virtual bool GetAttribute(const TChar* name, T& value) = 0;
  virtual bool SetAttributeInt(const TChar* name, int value) = 0;
  virtual int GetAttributeLength(const TChar* name) = 0;
  virtual int GetAttributeInt(const TChar* name, int defaultValue) = 0;
  virtual bool RemoveAttribute(const TChar* name) = 0;
  virtual bool SetText(const TChar* value) = 0;
  virtual bool SetString(const TChar* xpath, const TChar* value) = 0;
  virtual bool SetInt(const TChar* xpath, int value) = 0;
  virtual bool GetText(T& out) = 0;
  // When the path is refused or matches nothing, the result is false and out keeps its former
  // value, so a caller may preset a default there.
  virtual bool GetString(const TChar* xpath, T& out) = 0;
  virtual int GetStringLength(const TChar* xpath) = 0;
  virtual int GetInt(const TChar* xpath, int defaultValue) = 0;
  virtual bool SaveFile(const TChar* path) = 0;
  virtual bool LoadFile(const TChar* path) = 0;
  virtual bool AddSchema(const TChar* namespaceUri, const TChar* schemaText) = 0;
  virtual bool RemoveSchemas() = 0;
  virtual bool Validate() = 0;
};
