// The typed operations of the store on the shared DOM state, over the string class T. The six
// string adapters are filled in by the concrete store.
#pragma once

#include <string>

#include "common/xml/MSXML6Root.h"
#include "common/xml/XmlStoreTmpl.h"
#include "platform/base/Bstr.h"

template <class T, class TChar>
class MSXML6StoreTmpl : public XmlStoreTmpl<T, TChar>, public virtual MSXML6Root {
 public:
  MSXML6StoreTmpl();
  ~MSXML6StoreTmpl() override;

  bool ParseXML(const TChar* text) override;
  bool GetXML(T& out) override;
  bool GetContextXML(T& out) override;
  bool SetContext(const TChar* xpath) override;
  bool GetCurrentNodeName(T& out) override;
  bool CreateNodeNS(const TChar* name, const TChar* namespaceUri) override;
  bool CreateNode(const TChar* name) override;
  bool SetAttribute(const TChar* name, const TChar* value) override;
  bool GetAttribute(const TChar* name, T& value) override;
  bool SetAttributeInt(const TChar* name, int value) override;
  int GetAttributeLength(const TChar* name) override;
  int GetAttributeInt(const TChar* name, int defaultValue) override;
  bool RemoveAttribute(const TChar* name) override;
  bool SetText(const TChar* value) override;
  bool SetString(const TChar* xpath, const TChar* value) override;
  bool SetInt(const TChar* xpath, int value) override;
  bool GetText(T& out) override;
  bool GetString(const TChar* xpath, T& out) override;
  int GetStringLength(const TChar* xpath) override;
  int GetInt(const TChar* xpath, int defaultValue) override;
  bool SaveFile(const TChar* path) override;
  bool LoadFile(const TChar* path) override;
  bool AddSchema(const TChar* namespaceUri, const TChar* schemaText) override;
  bool RemoveSchemas() override;
  bool Validate() override;

  // String adapters.
  // Formats value with "%d" into text, allocating text (32 characters) when it is null.
  virtual void IntToText(TChar*& text, int value) = 0;
  virtual void FromBSTR(T& out, BSTR text) = 0;
  virtual void StringToBSTR(BSTR& out, const T& text) = 0;
  virtual void TextToBSTR(BSTR& out, const TChar* text) = 0;
  // Frees a text made by IntToText and sets it null.
  virtual void FreeText(TChar*& text) = 0;
  virtual const TChar* TextOf(const T& text, bool* mustFree) = 0;

 private:
  void Assign(T& out, const std::wstring& text);
  // The text of T as a number read as _wtoi reads it.
  int NumberOf(const T& text);
  void LogParseError(int line, const std::wstring& reason);
};
