// Type libraries: files that describe types (TypeInfo.h), loaded with LoadTypeLibEx and
// registered with RegisterTypeLib, per machine, or per user with RegisterTypeLibForUser:
//   HKCR\TypeLib\{LIBID}\<major>.<minor>  (default: the help string, else the name)
//       0\win64 (win32 in a 32-bit process)   the file's full path
//       FLAGS "0", HELPDIR                    the file's folder
//   HKCR\Interface\{IID}                     (default: the interface's name)
//       ProxyStubClsid32, ProxyStubClsid      the type-library marshaler's class
//       TypeLib (default {LIBID}, Version "<major>.<minor>")
// The marshaler finds an interface's description through these keys.
#pragma once

#include <memory>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/Unknown.h"

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };
enum REGKIND { REGKIND_DEFAULT = 0, REGKIND_REGISTER = 1, REGKIND_NONE = 2 };
enum TYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};
enum FUNCKIND { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL = 1, FUNC_NONVIRTUAL = 2, FUNC_STATIC = 3, FUNC_DISPATCH = 4 };
enum CALLCONV { CC_CDECL = 1, CC_STDCALL = 4 };
enum VARKIND { VAR_PERINSTANCE = 0, VAR_STATIC = 1, VAR_CONST = 2, VAR_DISPATCH = 3 };

typedef DWORD HREFTYPE;
typedef DISPID MEMBERID;
#define MEMBERID_NIL ((MEMBERID)-1)

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

// A type: VT_PTR to *lptdesc, VT_USERDEFINED naming another type of the library (hreftype, for
// GetRefTypeInfo), or a base type.
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};

struct PARAMDESC {
  void* pparamdescex;
  USHORT wParamFlags;  // PARAMFLAG_
};

struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};

struct TYPEATTR {
  GUID guid;  // the interface's IID, the coclass's CLSID; GUID_NULL for records and enumerations
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;  // a record's size
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;  // an interface's base (one), a coclass's interfaces
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;  // TYPEFLAG_
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
};

struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;  // the slot's byte offset in the vtable
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};

// A record's field (VAR_PERINSTANCE, at oInst) or an enumeration's value (VAR_CONST).
struct VARDESC {
  MEMBERID memid;
  LPOLESTR lpstrSchema;
  union {
    ULONG oInst;
    VARIANT* lpvarValue;
  };
  ELEMDESC elemdescVar;
  WORD wVarFlags;
  VARKIND varkind;
};

struct ITypeLib;

// One type of a loaded library. The members of a type are named by their MEMBERID: a method's
// dispatch id, 0x40000000 + n for the n-th field or value; MEMBERID_NIL names the type itself.
struct ITypeInfo : IUnknown {
  static constexpr IID kIid = {0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) = 0;
  // A method's name and its parameters' names, or a field's or value's name.
  virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile) = 0;
  // The type that a TYPEDESC or an implemented interface names, also one of an imported library
  // (the standard OLE library, or the registered library of an interface).
  virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
  virtual void ReleaseVarDesc(VARDESC* pVarDesc) = 0;

 protected:
  ~ITypeInfo() = default;
};

// The loaded library: its types in the order enumerations, records, interfaces, coclasses.
struct ITypeLib : IUnknown {
  static constexpr IID kIid = {0x00020402, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
  // The interface or coclass of that IID or CLSID.
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
  // The name and help string (either pointer may be null) of the library (index -1) or of a type.
  virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;

 protected:
  ~ITypeLib() = default;
};

inline constexpr IID IID_ITypeLib = ITypeLib::kIid;
inline constexpr IID IID_ITypeInfo = ITypeInfo::kIid;
// The type-library marshaler (ProxyStubClsid32 of interfaces marshaled from their library).
inline constexpr CLSID CLSID_PSOAInterface = {
    0x00020424, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4Au)
#define TYPE_E_INVALIDSTATE ((HRESULT)0x80028029u)
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801Cu)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801Du)
#define TYPE_E_TYPEMISMATCH ((HRESULT)0x80028CA0u)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802Bu)

// Loads the library file at a Windows path, or the resource TYPELIB 1 of the module (DLL) at
// that path; REGKIND_REGISTER also registers it per machine.
// TYPE_E_CANTLOADLIBRARY for a missing or malformed file.
HRESULT LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib);
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
// Registers the library (found at szFullPath) and its interfaces; szHelpDir may be null.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
HRESULT RegisterTypeLibForUser(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
// Removes the version's registration and the library's interfaces (TYPE_E_LIBNOTREGISTERED
// when that version is not registered); the library key goes when no version is left.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);
HRESULT UnRegisterTypeLibForUser(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);
// The registered path of a library version.
HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid, BSTR* lpbstrPathName);

namespace lmn45::com {

// The library's file bytes (what a build writes as the .tlb file).
std::string SerializeTypeLibrary(const LibraryInfo& library);
// Parses file bytes; false for a malformed file.
bool ParseTypeLibrary(const std::string& bytes, LibraryInfo* library);
// The description behind a library loaded here.
const LibraryInfo* DescribeTypeLib(ITypeLib* typeLib);

// The description of iid as the registry names it for marshaling: ProxyStubClsid32 must be the
// type-library marshaler and the named library version must be registered and hold iid.
// E_NOINTERFACE otherwise.
HRESULT FindRegisteredInterface(REFIID iid, std::shared_ptr<const InterfaceInfo>* info);

}  // namespace lmn45::com
