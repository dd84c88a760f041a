/*
 * Answers IDispatch calls from a description of the interface instead of code written for each
 * method. DescribedIDsOfNames turns names into ids, and DescribedInvoke finds the method by id,
 * converts each VARIANT into a typed slot and hands the slots' addresses to the invoker at the
 * method's own index. The binding's invokers must therefore stand in the same order as the
 * described methods.
 */
#include "platform/com/DescribedDispatch.h"

#include <vector>

#include "platform/base/WideFormat.h"

namespace lmn45::com {
namespace {

const MethodInfo* MethodOf(const InterfaceInfo& info, DISPID id) {
  for (const MethodInfo& method : info.methods)
    if (method.dispid == id) return &method;
  return nullptr;
}

// Widens by the source type's sign: a VT_I2 of -1 stays -1, a VT_UI2 of 0xFFFF becomes 65535, and
// a true VT_BOOL, stored as -1, arrives as -1. Unsigned 32-bit values keep their bits.
LONG ScalarOf(const VARIANT& v, bool* ok) {
  *ok = true;
  switch (v.vt) {
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return v.lVal;
    case VT_I2:
    case VT_BOOL:
      return v.iVal;
    case VT_UI2:
      return v.uiVal;
    case VT_I1:
      return v.cVal;
    case VT_UI1:
      return v.bVal;
    default:
      *ok = false;
      return 0;
  }
}

// Where a parameter's value is kept for the call.
struct Argument {
  LONG scalar = 0;
  BSTR text = nullptr;
  IUnknown* unknown = nullptr;
  void* pointer = nullptr;
};

// The argument of param from v; false when its type does not fit.
bool Convert(const ParamInfo& param, VARIANT& v, Argument* argument, void** address) {
  bool ok = true;
  switch (param.vt) {
    case VT_I4:
    case VT_UI4:
      argument->scalar = ScalarOf(v, &ok);
      *address = &argument->scalar;
      return ok;
    case VT_BSTR:
      argument->text = v.vt == VT_BSTR ? v.bstrVal : nullptr;
      *address = &argument->text;
      return v.vt == VT_BSTR || v.vt == VT_EMPTY;
    case VT_UNKNOWN:
      argument->unknown = v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH ? v.punkVal : nullptr;
      *address = &argument->unknown;
      return v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH || v.vt == VT_EMPTY;
    case VT_I4 | VT_BYREF:
    case VT_UI4 | VT_BYREF:
      argument->pointer = v.plVal;
      *address = &argument->pointer;
      return v.vt == (VT_I4 | VT_BYREF) || v.vt == (VT_UI4 | VT_BYREF);
    case VT_BSTR | VT_BYREF:
      argument->pointer = v.pbstrVal;
      *address = &argument->pointer;
      return v.vt == (VT_BSTR | VT_BYREF);
    case VT_VARIANT | VT_BYREF:
      // A VARIANT by reference, or the argument itself.
      argument->pointer = v.vt == (VT_VARIANT | VT_BYREF) ? v.pvarVal : &v;
      *address = &argument->pointer;
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT DescribedIDsOfNames(const InterfaceBinding& binding, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  const InterfaceInfo& info = binding.describe();
  const MethodInfo* method = nullptr;
  for (const MethodInfo& m : info.methods)
    if (names[0] && _wcsicmp(m.name.c_str(), names[0]) == 0) method = &m;
  HRESULT hr = S_OK;
  // The first name is the method and the rest are its parameters, whose ids are their positions
  // from 0. For a method with parameters a and b, asking for its name and "b" gives its dispid and
  // 1. Unknown names get DISPID_UNKNOWN while the others are still filled in.
  ids[0] = method ? method->dispid : DISPID_UNKNOWN;
  if (!method) hr = DISP_E_UNKNOWNNAME;
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    for (size_t p = 0; method && p < method->params.size(); ++p)
      if (names[i] && _wcsicmp(method->params[p].name.c_str(), names[i]) == 0) ids[i] = static_cast<DISPID>(p);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DescribedInvoke(const InterfaceBinding& binding, void* object, DISPID id, WORD flags, DISPPARAMS* params,
                        VARIANT* result, UINT* argErr) {
  const InterfaceInfo& info = binding.describe();
  const MethodInfo* method = MethodOf(info, id);
  if (!method || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (!params) return E_INVALIDARG;
  if (params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
  if (params->cArgs != method->params.size()) return DISP_E_BADPARAMCOUNT;
  // Sized once, before any address is taken: growing the vector later would leave the stored
  // addresses dangling.
  std::vector<Argument> arguments(method->params.size());
  std::vector<void*> addresses(method->params.size(), nullptr);
  for (size_t i = 0; i < method->params.size(); ++i) {
    // DISPPARAMS holds arguments last to first: of three, parameter 0 is at rgvarg[2]. argErr
    // reports this reversed position.
    UINT position = params->cArgs - 1 - static_cast<UINT>(i);
    if (!Convert(method->params[i], params->rgvarg[position], &arguments[i], &addresses[i])) {
      if (argErr) *argErr = position;
      return DISP_E_TYPEMISMATCH;
    }
  }
  // Stays empty, as the invoker is given only the object and the argument addresses.
  if (result) VariantInit(result);
  size_t slot = static_cast<size_t>(method - info.methods.data());
  return binding.invokers[slot](object, addresses.data());
}

}  // namespace lmn45::com
