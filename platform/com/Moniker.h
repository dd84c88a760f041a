// Bind contexts and the session moniker: MkParseDisplayName understands
// "Session:Console!clsid:<CLSID without braces>" and "Session:<n>!clsid:..." (an optional ":"
// may close the class part); BindToObject asks for the class object of that class as a local
// server in the console session (CoGetClassObject with CLSCTX_LOCAL_SERVER). This system has
// one console session: "Session:0" and the console session's own number name it, any other
// number answers MK_E_UNAVAILABLE on binding.
#pragma once

#include "platform/com/Unknown.h"

#define MK_E_UNAVAILABLE ((HRESULT)0x800401E3u)
#define MK_E_SYNTAX ((HRESULT)0x800401E4u)
#define MK_E_NOOBJECT ((HRESULT)0x800401E5u)

struct IBindCtx : IUnknown {
  static constexpr IID kIid = {0x0000000E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  // Keeps a reference to the object until ReleaseBoundObjects (or the context's end).
  virtual HRESULT RegisterObjectBound(IUnknown* punk) = 0;
  virtual HRESULT RevokeObjectBound(IUnknown* punk) = 0;
  virtual HRESULT ReleaseBoundObjects() = 0;

 protected:
  ~IBindCtx() = default;
};

struct IMoniker : IUnknown {
  static constexpr IID kIid = {0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;
  // The display name it was parsed from (CoTaskMemAlloc'd).
  virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;

 protected:
  ~IMoniker() = default;
};

inline constexpr IID IID_IBindCtx = IBindCtx::kIid;
inline constexpr IID IID_IMoniker = IMoniker::kIid;
typedef IBindCtx* LPBC;
typedef IMoniker* LPMONIKER;

HRESULT CreateBindCtx(DWORD reserved, LPBC* ppbc);
// *pchEaten: the characters understood (the whole name on success). MK_E_SYNTAX for a name of
// another form.
HRESULT MkParseDisplayName(LPBC pbc, LPCOLESTR szUserName, ULONG* pchEaten, LPMONIKER* ppmk);
