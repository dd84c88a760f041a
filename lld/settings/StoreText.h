// Small helpers over the XML stores: wide texts out of either string class, a saved cursor
// that is restored on scope exit, and the "C"-locale number reading of settings texts.
#pragma once

#include <string>

#include "common/xml/XmlStore.h"
#include "platform/base/Bstr.h"

inline std::wstring ToWide(const std::wstring& text) { return text; }
inline std::wstring ToWide(const CComBSTR& text) {
  const BSTR raw = text;
  return raw ? std::wstring(raw, SysStringLen(raw)) : std::wstring();
}

template <class Store>
struct StoreString;
template <>
struct StoreString<MSXML6StoreSTL> {
  using type = std::wstring;
};
template <>
struct StoreString<MSXML6StoreBSTR> {
  using type = CComBSTR;
};

// Text at xpath from the context; false when nothing is selected.
template <class Store>
bool ReadText(Store& store, const wchar_t* xpath, std::wstring& out) {
  typename StoreString<Store>::type text;
  if (!store.GetString(xpath, text)) return false;
  out = ToWide(text);
  return true;
}

// Attribute of the context element; false when absent.
template <class Store>
bool ReadAttribute(Store& store, const wchar_t* name, std::wstring& out) {
  typename StoreString<Store>::type text;
  if (!store.GetAttribute(name, text)) return false;
  out = ToWide(text);
  return true;
}

// Saves the store's cursor and puts it back when the scope ends.
class CSavedContext {
 public:
  explicit CSavedContext(XmlStoreRoot& store) : m_store(store), m_pContext(store.SaveContext()) {}
  ~CSavedContext() {
    if (m_pContext) {
      m_store.RestoreContext(m_pContext);
      m_store.FreeContext(m_pContext);
    }
  }
  CSavedContext(const CSavedContext&) = delete;
  CSavedContext& operator=(const CSavedContext&) = delete;

 private:
  XmlStoreRoot& m_store;
  XmlStoreContext* m_pContext;
};

// The node path of the store's context: "/" and the element name per level from the root
// down, each level followed by a predicate on its ID and one on its DependsOnValue attribute
// where it has them, values in double quotation marks. The context is kept. False when there
// is no context, or, with refuseQuotes, when a level's value holds a double quotation mark,
// which no predicate of a path to select by can carry (that attribute and value are given back
// when asked for).
bool NodeXPathOf(MSXML6StoreSTL& store, std::wstring& path, bool refuseQuotes = true,
                 std::wstring* refusedAttribute = nullptr, std::wstring* refusedValue = nullptr);

// A settings number read in the "C" locale; fallback when the text holds no number.
double TextToDouble(const std::wstring& text, double fallback = 0.0);
