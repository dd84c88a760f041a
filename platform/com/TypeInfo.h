// What a type library says of its interfaces: for each interface its identity, its base and its
// methods in slot order, for each method its dispatch id and its parameters with their wire
// type (a VARTYPE, VT_BYREF for pointers) and direction. Interface descriptions compiled into a
// program (InterfaceMacros.h) and the type-library files read back at run time (TypeLib.h) both
// take this form; the marshaler works from it.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Guid.h"
#include "platform/base/Variant.h"

typedef LONG DISPID;

#define PARAMFLAG_NONE 0x0u
#define PARAMFLAG_FIN 0x1u
#define PARAMFLAG_FOUT 0x2u

namespace lmn45::com {

struct ParamInfo {
  std::wstring name;
  VARTYPE vt = VT_EMPTY;  // VT_I4, VT_UI4, VT_BSTR, VT_UNKNOWN, or one of them | VT_BYREF, VT_VARIANT | VT_BYREF
  USHORT flags = PARAMFLAG_FIN;

  bool operator==(const ParamInfo& other) const { return vt == other.vt && flags == other.flags; }
};

struct MethodInfo {
  std::wstring name;
  DISPID dispid = 0;
  std::vector<ParamInfo> params;

  bool operator==(const MethodInfo& other) const { return name == other.name && params == other.params; }
};

struct InterfaceInfo {
  std::wstring name;
  IID iid{};
  IID base{};  // IDispatch for the dual interfaces
  std::vector<MethodInfo> methods;  // the own methods, after the base's

  // Same methods with the same parameter types (names of parameters may differ).
  bool SameShape(const InterfaceInfo& other) const { return iid == other.iid && methods == other.methods; }
};

struct LibraryInfo {
  std::wstring name;
  GUID libid{};
  WORD major = 1;
  WORD minor = 0;
  std::wstring helpString;
  std::vector<InterfaceInfo> interfaces;

  const InterfaceInfo* Find(REFIID iid) const {
    for (const InterfaceInfo& info : interfaces)
      if (info.iid == iid) return &info;
    return nullptr;
  }
};

}  // namespace lmn45::com
