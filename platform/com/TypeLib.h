// Type libraries: files that describe interfaces (TypeInfo.h), loaded with LoadTypeLibEx and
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

#include "platform/com/TypeInfo.h"
#include "platform/com/Unknown.h"

typedef DWORD LCID;

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };
enum REGKIND { REGKIND_DEFAULT = 0, REGKIND_REGISTER = 1, REGKIND_NONE = 2 };

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

struct ITypeInfo;

// The loaded library. Type information objects are not offered (GetTypeInfo: E_NOTIMPL).
struct ITypeLib : IUnknown {
  static constexpr IID kIid = {0x00020402, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
  // The library's name and help string (either pointer may be null); index -1 only.
  virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;

 protected:
  ~ITypeLib() = default;
};

inline constexpr IID IID_ITypeLib = ITypeLib::kIid;
// The type-library marshaler (ProxyStubClsid32 of interfaces marshaled from their library).
inline constexpr CLSID CLSID_PSOAInterface = {
    0x00020424, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4Au)
#define TYPE_E_INVALIDSTATE ((HRESULT)0x80028029u)
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801Cu)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801Du)
#define TYPE_E_TYPEMISMATCH ((HRESULT)0x80028CA0u)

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
