// What a type library says of its types: for each interface its identity, its base and its
// methods in slot order, for each method its dispatch id, kind and help string and its
// parameters with their wire type (a VARTYPE, VT_BYREF for pointers) and flags; the coclasses
// with the interfaces they implement; the records with their fields and offsets; the
// enumerations with their values. Interface descriptions compiled into a program
// (InterfaceMacros.h) and the type-library files read back at run time (TypeLib.h) both take
// this form; the marshaler works from the interfaces' wire types and flags.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "platform/base/Guid.h"
#include "platform/base/Variant.h"

typedef LONG DISPID;
typedef DWORD LCID;

#define PARAMFLAG_NONE 0x0u
#define PARAMFLAG_FIN 0x1u
#define PARAMFLAG_FOUT 0x2u
#define PARAMFLAG_FLCID 0x4u
#define PARAMFLAG_FRETVAL 0x8u

#define TYPEFLAG_FAPPOBJECT 0x1u
#define TYPEFLAG_FCANCREATE 0x2u
#define TYPEFLAG_FHIDDEN 0x10u
#define TYPEFLAG_FDUAL 0x40u
#define TYPEFLAG_FNONEXTENSIBLE 0x80u
#define TYPEFLAG_FOLEAUTOMATION 0x100u
#define TYPEFLAG_FAGGREGATABLE 0x400u
#define TYPEFLAG_FDISPATCHABLE 0x1000u

#define IMPLTYPEFLAG_FDEFAULT 0x1u
#define IMPLTYPEFLAG_FSOURCE 0x2u

enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };

namespace lmn45::com {

struct ParamInfo {
  std::wstring name;
  VARTYPE vt = VT_EMPTY;  // VT_I4, VT_UI4, VT_BSTR, VT_UNKNOWN, or one of them | VT_BYREF, VT_VARIANT | VT_BYREF
  USHORT flags = PARAMFLAG_FIN;
  // For the type library only: the record or enumeration of the library that the type names
  // (its base type is then VT_USERDEFINED), and the pointer levels above the base type where
  // they are more than VT_BYREF says (a pointer to a record pointer).
  std::wstring userType;
  WORD indirection = 0;

  // The marshaler's view: wire type and direction.
  bool operator==(const ParamInfo& other) const { return vt == other.vt && flags == other.flags; }
  // The pointer levels above the base type.
  WORD Indirection() const { return indirection > 0 ? indirection : ((vt & VT_BYREF) ? 1 : 0); }
};

struct MethodInfo {
  std::wstring name;
  DISPID dispid = 0;
  std::vector<ParamInfo> params;
  INVOKEKIND invkind = INVOKE_FUNC;
  std::wstring helpString;

  bool operator==(const MethodInfo& other) const { return name == other.name && params == other.params; }
};

struct InterfaceInfo {
  std::wstring name;
  IID iid{};
  IID base{};  // IDispatch for the dual interfaces
  std::vector<MethodInfo> methods;  // the own methods, after the base's
  std::wstring helpString;

  // Same methods with the same parameter types (names of parameters may differ).
  bool SameShape(const InterfaceInfo& other) const { return iid == other.iid && methods == other.methods; }
};

// One interface of a coclass, by identity: it may be described in this library or in one it
// imports.
struct ImplementedInterface {
  IID iid{};
  USHORT flags = 0;  // IMPLTYPEFLAG_
};

struct CoclassInfo {
  std::wstring name;
  CLSID clsid{};
  std::wstring helpString;
  USHORT flags = TYPEFLAG_FCANCREATE;  // TYPEFLAG_
  std::vector<ImplementedInterface> interfaces;
};

struct FieldInfo {
  std::wstring name;
  VARTYPE vt = VT_I4;     // VT_USERDEFINED for an enumeration or an embedded record
  std::wstring userType;  // its name then
  ULONG offset = 0;
};

struct RecordInfo {
  std::wstring name;
  ULONG size = 0;
  std::vector<FieldInfo> fields;  // in declaration order
  std::wstring helpString;
};

struct EnumValue {
  std::wstring name;
  LONG value = 0;
};

struct EnumInfo {
  std::wstring name;
  std::vector<EnumValue> values;  // in declaration order; values may repeat
  std::wstring helpString;
};

struct LibraryInfo {
  std::wstring name;
  GUID libid{};
  WORD major = 1;
  WORD minor = 0;
  std::wstring helpString;
  std::vector<InterfaceInfo> interfaces;
  LCID lcid = 0;
  std::vector<CoclassInfo> coclasses;
  std::vector<RecordInfo> records;
  std::vector<EnumInfo> enums;

  const InterfaceInfo* Find(REFIID iid) const {
    for (const InterfaceInfo& info : interfaces)
      if (info.iid == iid) return &info;
    return nullptr;
  }
};

// The pointer levels of a C++ parameter type T above its type-library base type, whose wire
// type is vt: a BSTR and an interface pointer are base types of their own.
template <class T>
constexpr WORD PointerLevels(VARTYPE vt) {
  WORD levels = 0;
  if constexpr (std::is_pointer_v<T>) levels = static_cast<WORD>(1 + PointerLevels<std::remove_pointer_t<T>>(VT_EMPTY));
  VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
  bool pointerBase = base == VT_BSTR || base == VT_UNKNOWN || base == VT_DISPATCH;
  return static_cast<WORD>(levels - (pointerBase && levels > 0 ? 1 : 0));
}

}  // namespace lmn45::com
