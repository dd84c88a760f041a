// Interfaces declared from one description. A description is a list macro that names each
// method in slot order with its parameters as (C++ type, name, in|out|inout):
//
//   #define IFOO_METHODS(M) M(Lock, (LONG, lPID, in), (LONG*, lpStatus, out)) M(Name, (BSTR*, pstrName, out))
//
// LMN45_COM_DUAL_INTERFACE(IFoo, IFOO_METHODS, {iid}) declares the interface (derived from
// IDispatch): the pure virtual raw_<method> of each entry in this order, the wrapper <method>
// that raises a _com_error for a negative result, and Binding(), the interface's binding.
// LMN45_COM_INTERFACE_BINDING(IFoo, IFOO_METHODS) defines, in one source file, the description
// (for the type library), the proxy and the stub invokers from the same list, and registers them
// with the marshaler.
#pragma once

#include "platform/com/ComError.h"
#include "platform/com/Dispatch.h"
#include "platform/com/InterfaceBinding.h"

#define LMN45_COM_CAT_(a, b) a##b
#define LMN45_COM_CAT(a, b) LMN45_COM_CAT_(a, b)
#define LMN45_COM_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, n, ...) n
#define LMN45_COM_COUNT(...) LMN45_COM_COUNT_(__VA_ARGS__, 8, 7, 6, 5, 4, 3, 2, 1)
// F applied to each parenthesised parameter, comma-separated.
#define LMN45_COM_MAP(F, ...) LMN45_COM_CAT(LMN45_COM_MAP_, LMN45_COM_COUNT(__VA_ARGS__))(F, __VA_ARGS__)
#define LMN45_COM_MAP_1(F, a) F a
#define LMN45_COM_MAP_2(F, a, ...) F a, LMN45_COM_MAP_1(F, __VA_ARGS__)
#define LMN45_COM_MAP_3(F, a, ...) F a, LMN45_COM_MAP_2(F, __VA_ARGS__)
#define LMN45_COM_MAP_4(F, a, ...) F a, LMN45_COM_MAP_3(F, __VA_ARGS__)
#define LMN45_COM_MAP_5(F, a, ...) F a, LMN45_COM_MAP_4(F, __VA_ARGS__)
#define LMN45_COM_MAP_6(F, a, ...) F a, LMN45_COM_MAP_5(F, __VA_ARGS__)
#define LMN45_COM_MAP_7(F, a, ...) F a, LMN45_COM_MAP_6(F, __VA_ARGS__)
#define LMN45_COM_MAP_8(F, a, ...) F a, LMN45_COM_MAP_7(F, __VA_ARGS__)

#define LMN45_COM_PARAM_DECL(type, name, dir) type name
#define LMN45_COM_PARAM_NAME(type, name, dir) name
#define LMN45_COM_PARAM_ADDR(type, name, dir) &name
#define LMN45_COM_DIR_in PARAMFLAG_FIN
#define LMN45_COM_DIR_out PARAMFLAG_FOUT
#define LMN45_COM_DIR_inout (PARAMFLAG_FIN | PARAMFLAG_FOUT)
#define LMN45_COM_DIR_retval (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)
#define LMN45_COM_PARAM_INFO(type, name, dir) \
  ::lmn45::com::ParamInfo { L"" #name, ::lmn45::com::WireType<type>::kVt, LMN45_COM_DIR_##dir }

#define LMN45_COM_SLOT(method, ...) kSlot_##method,
#define LMN45_COM_RAW(method, ...) virtual HRESULT raw_##method(LMN45_COM_MAP(LMN45_COM_PARAM_DECL, __VA_ARGS__)) = 0;
#define LMN45_COM_WRAPPER(method, ...)                                                        \
  HRESULT method(LMN45_COM_MAP(LMN45_COM_PARAM_DECL, __VA_ARGS__)) {                          \
    return ::lmn45::com::CheckResult(raw_##method(LMN45_COM_MAP(LMN45_COM_PARAM_NAME, __VA_ARGS__))); \
  }
#define LMN45_COM_PROXY_METHOD(method, ...)                                       \
  HRESULT raw_##method(LMN45_COM_MAP(LMN45_COM_PARAM_DECL, __VA_ARGS__)) override { \
    return this->Forward(Self::kSlot_##method, LMN45_COM_MAP(LMN45_COM_PARAM_ADDR, __VA_ARGS__)); \
  }
#define LMN45_COM_STUB_ENTRY(method, ...)                                                \
  [](void* object, void* const* args) -> HRESULT {                                      \
    return ::lmn45::com::InvokeMember(static_cast<Self*>(object), &Self::raw_##method, args); \
  },
#define LMN45_COM_METHOD_INFO(method, ...) \
  ::lmn45::com::MethodInfo{L"" #method, 0, {LMN45_COM_MAP(LMN45_COM_PARAM_INFO, __VA_ARGS__)}},

// The interface declaration (IID given last, as a braced initialiser).
#define LMN45_COM_DUAL_INTERFACE(Name, METHODS, ...) \
  struct Name : IDispatch {                          \
    static constexpr IID kIid = __VA_ARGS__;         \
    enum Slot : UINT { METHODS(LMN45_COM_SLOT) kOwnMethods }; \
    METHODS(LMN45_COM_RAW)                           \
    METHODS(LMN45_COM_WRAPPER)                       \
    /* The description, proxy and stub (DescribedDispatch.h reads it). */ \
    static const ::lmn45::com::InterfaceBinding& Binding(); \
                                                     \
   protected:                                        \
    ~Name() = default;                               \
  };                                                 \
  inline constexpr IID IID_##Name = Name::kIid;      \
  namespace lmn45::com::interfaces {                 \
  const ::lmn45::com::InterfaceInfo& Describe##Name(); \
  }

// The description, proxy and stub of an interface; the dispatch ids number the methods from 1.
#define LMN45_COM_INTERFACE_BINDING(Name, METHODS)                                           \
  namespace lmn45::com::interfaces {                                                         \
  const ::lmn45::com::InterfaceInfo& Describe##Name() {                                      \
    static const ::lmn45::com::InterfaceInfo info = [] {                                     \
      ::lmn45::com::InterfaceInfo made{L"" #Name, Name::kIid, IID_IDispatch, {METHODS(LMN45_COM_METHOD_INFO)}}; \
      for (size_t i = 0; i < made.methods.size(); ++i) made.methods[i].dispid = static_cast<DISPID>(i + 1); \
      return made;                                                                           \
    }();                                                                                     \
    return info;                                                                             \
  }                                                                                          \
  namespace {                                                                                \
  class Name##Proxy final : public ::lmn45::com::InterfaceProxy<Name> {                      \
    using Self = Name;                                                                       \
                                                                                             \
   public:                                                                                   \
    using InterfaceProxy::InterfaceProxy;                                                    \
    METHODS(LMN45_COM_PROXY_METHOD)                                                          \
  };                                                                                         \
  struct Name##Stub {                                                                        \
    using Self = Name;                                                                       \
    static constexpr ::lmn45::com::StubInvoker kInvokers[] = {METHODS(LMN45_COM_STUB_ENTRY) nullptr}; \
  };                                                                                         \
  const ::lmn45::com::InterfaceBinding k##Name##Binding{                                     \
      &Describe##Name,                                                                       \
      [](::lmn45::com::ProxyContext* context) -> ::lmn45::com::ProxyObject* { return new Name##Proxy(context); }, \
      Name##Stub::kInvokers};                                                                \
  const ::lmn45::com::InterfaceBindingRegistration g_##Name##Registration(&k##Name##Binding); \
  }                                                                                          \
  }                                                                                          \
  const ::lmn45::com::InterfaceBinding& Name::Binding() { return ::lmn45::com::interfaces::k##Name##Binding; }
