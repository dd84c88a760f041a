// A loaded type library's types as the tests compare them: names, help strings, types as text
// ("_CWSCANINFO**", "long", "BSTR*") and a coclass with the interfaces it implements.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/com/TypeLib.h"

namespace lmn45::com::testing {

inline std::wstring TakeText(BSTR text) {
  std::wstring result = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return result;
}

// The name and help string of a type (MEMBERID_NIL) or of one of its members.
inline std::pair<std::wstring, std::wstring> Documentation(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
  BSTR name = nullptr, help = nullptr;
  EXPECT_EQ(info->GetDocumentation(memid, &name, &help, nullptr, nullptr), S_OK);
  return {TakeText(name), TakeText(help)};
}

inline std::wstring NameOf(ITypeInfo* info) { return Documentation(info).first; }

// A type: the base type (the named type's name for VT_USERDEFINED), then "*" per pointer level.
inline std::wstring TypeText(ITypeInfo* owner, const TYPEDESC& desc) {
  switch (desc.vt) {
    case VT_PTR:
      return TypeText(owner, *desc.lptdesc) + L"*";
    case VT_USERDEFINED: {
      ITypeInfo* named = nullptr;
      if (owner->GetRefTypeInfo(desc.hreftype, &named) != S_OK) return L"?";
      std::wstring name = NameOf(named);
      named->Release();
      return name;
    }
    case VT_I2:
      return L"short";
    case VT_I4:
      return L"long";
    case VT_UI1:
      return L"unsigned char";
    case VT_UI4:
      return L"unsigned long";
    case VT_BSTR:
      return L"BSTR";
    case VT_VARIANT:
      return L"VARIANT";
    case VT_CLSID:
      return L"GUID";
    case VT_UNKNOWN:
      return L"IUnknown*";
    case VT_DISPATCH:
      return L"IDispatch*";
    case VT_HRESULT:
      return L"HRESULT";
    default:
      return L"vt" + std::to_wstring(desc.vt);
  }
}

struct Implemented {
  std::wstring name;
  IID iid{};
  INT flags = 0;
  bool operator==(const Implemented&) const = default;
};

struct Coclass {
  std::wstring name, help;
  CLSID clsid{};
  WORD typeFlags = 0;
  std::vector<Implemented> interfaces;
  bool operator==(const Coclass&) const = default;
};

inline void PrintTo(const Coclass& c, std::ostream* out) {
  std::string name(c.name.begin(), c.name.end());
  *out << name << " flags " << c.typeFlags << " with " << c.interfaces.size() << " interfaces";
}

// The coclass at index of the library, its interfaces found through GetRefTypeInfo (also those
// of imported libraries).
inline Coclass CoclassAt(ITypeLib* typeLib, UINT index) {
  Coclass made;
  ITypeInfo* info = nullptr;
  if (typeLib->GetTypeInfo(index, &info) != S_OK) {
    ADD_FAILURE() << "no type " << index;
    return made;
  }
  TYPEATTR* attr = nullptr;
  EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  made.clsid = attr->guid;
  made.typeFlags = attr->wTypeFlags;
  std::tie(made.name, made.help) = Documentation(info);
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    Implemented implemented;
    HREFTYPE ref = 0;
    ITypeInfo* named = nullptr;
    EXPECT_EQ(info->GetRefTypeOfImplType(i, &ref), S_OK);
    EXPECT_EQ(info->GetImplTypeFlags(i, &implemented.flags), S_OK);
    if (info->GetRefTypeInfo(ref, &named) == S_OK) {
      implemented.name = NameOf(named);
      TYPEATTR* namedAttr = nullptr;
      EXPECT_EQ(named->GetTypeAttr(&namedAttr), S_OK);
      implemented.iid = namedAttr->guid;
      named->ReleaseTypeAttr(namedAttr);
      named->Release();
    }
    made.interfaces.push_back(implemented);
  }
  info->ReleaseTypeAttr(attr);
  info->Release();
  return made;
}

}  // namespace lmn45::com::testing
