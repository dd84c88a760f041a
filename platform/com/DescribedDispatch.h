// IDispatch from an interface's description: GetIDsOfNames answers the dispatch ids of the
// description (the methods numbered from 1, the parameters by position), and Invoke calls the
// method through the interface's own vtable with the arguments converted to its parameter types
// (DISPPARAMS order: the last argument first). Interfaces declared with
// LMN45_COM_DUAL_INTERFACE get theirs with DescribedDispatch<IFoo>. No type information object
// is offered (GetTypeInfoCount answers 0).
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/InterfaceBinding.h"

#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006u)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007u)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000Eu)

namespace lmn45::com {

HRESULT DescribedIDsOfNames(const InterfaceBinding& binding, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DescribedInvoke(const InterfaceBinding& binding, void* object, DISPID id, WORD flags, DISPPARAMS* params,
                        VARIANT* result, UINT* argErr);

template <class Base>
class DescribedDispatch : public Base {
 public:
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DescribedIDsOfNames(Base::Binding(), names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override {
    return DescribedInvoke(Base::Binding(), static_cast<Base*>(this), id, flags, params, result, argErr);
  }

 protected:
  ~DescribedDispatch() = default;
};

}  // namespace lmn45::com
