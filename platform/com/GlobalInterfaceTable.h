// The Global Interface Table: a process-wide table that lets a thread other than the one that
// obtained an interface reach it by cookie. All objects of this stand-in live in one process
// and are callable from any thread, so the table hands out the registered object itself
// (AddRef'd, asked for the wanted interface). Created with
// CoCreateInstance(CLSID_StdGlobalInterfaceTable, ..., IID_IGlobalInterfaceTable, ...).
#pragma once

#include "platform/com/Unknown.h"

struct IGlobalInterfaceTable : IUnknown {
  static constexpr IID kIid = {0x00000146, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  // Keeps a reference to pUnk's riid interface; the cookie is never 0.
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) = 0;
  // Drops the entry and its reference; E_INVALIDARG for an unknown cookie.
  virtual HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) = 0;
  // The registered object's riid interface, AddRef'd; E_INVALIDARG for an unknown cookie.
  virtual HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) = 0;

 protected:
  ~IGlobalInterfaceTable() = default;
};

inline constexpr IID IID_IGlobalInterfaceTable = IGlobalInterfaceTable::kIid;
inline constexpr CLSID CLSID_StdGlobalInterfaceTable = {
    0x00000323, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace lmn45::com {

// The process's table (what CoCreateInstance of CLSID_StdGlobalInterfaceTable returns, without
// a reference of the caller's own).
IGlobalInterfaceTable* ProcessGlobalInterfaceTable();

}  // namespace lmn45::com
