// What a program knows of an interface it was compiled with, so that COM can carry its calls
// across processes: the description it was declared from, a maker of the client-side proxy and
// the server-side invokers that call the real object's methods by slot. Interface description
// headers (InterfaceMacros.h) produce these; the marshaler pairs them with the description read
// from the registered type library, and refuses an interface whose two descriptions differ.
// A program without the binding marshals the interface from the registered description alone
// (RuntimeProxy.h, SlotCall.h).
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"

namespace lmn45::com {

// The remote side of one interface proxy: one remote object and one of its interfaces.
class ProxyContext {
 public:
  // The identity of the remote object (its IUnknown), shared by all its interface proxies.
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // One own method (slot from 0, after IDispatch); args[i] addresses the i-th parameter.
  virtual HRESULT CallMethod(UINT slot, const void* const* args, size_t count) = 0;
  // IDispatch across the boundary.
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) = 0;

 protected:
  ~ProxyContext() = default;
};

// Calls the object's slot method with the parameters that args address.
using StubInvoker = HRESULT (*)(void* object, void* const* args);

// A proxy as its owner (the remote object's identity) holds it: deleted with the identity.
class ProxyObject {
 public:
  virtual ~ProxyObject() = default;
  // The interface pointer the proxy answers (of the binding's interface).
  virtual IUnknown* Interface() = 0;
};

struct InterfaceBinding {
  const InterfaceInfo& (*describe)();
  // A new proxy of the interface over context (its references count on the context).
  ProxyObject* (*makeProxy)(ProxyContext* context);
  const StubInvoker* invokers;  // one per own method
};

// Makes binding known in this process until UnregisterInterfaceBinding.
void RegisterInterfaceBinding(const InterfaceBinding* binding);
void UnregisterInterfaceBinding(const InterfaceBinding* binding);
// The binding of iid, or null.
const InterfaceBinding* FindInterfaceBinding(REFIID iid);

// The wire type of a parameter's C++ type.
template <class T>
struct WireType;
template <>
struct WireType<LONG> {
  static constexpr VARTYPE kVt = VT_I4;
};
template <>
struct WireType<DWORD> {
  static constexpr VARTYPE kVt = VT_UI4;
};
template <>
struct WireType<LONG*> {
  static constexpr VARTYPE kVt = VT_I4 | VT_BYREF;
};
template <>
struct WireType<DWORD*> {
  static constexpr VARTYPE kVt = VT_UI4 | VT_BYREF;
};
template <>
struct WireType<BSTR> {
  static constexpr VARTYPE kVt = VT_BSTR;
};
template <>
struct WireType<BSTR*> {
  static constexpr VARTYPE kVt = VT_BSTR | VT_BYREF;
};
template <>
struct WireType<VARIANT*> {
  static constexpr VARTYPE kVt = VT_VARIANT | VT_BYREF;
};
template <>
struct WireType<IUnknown*> {
  static constexpr VARTYPE kVt = VT_UNKNOWN;
};

template <class I, class... A, size_t... Is>
HRESULT InvokeMemberAt(I* object, HRESULT (I::*method)(A...), void* const* args, std::index_sequence<Is...>) {
  return (object->*method)(*static_cast<std::remove_reference_t<A>*>(args[Is])...);
}

// The stub's call of one method: each argument read from the storage args[i] addresses.
template <class I, class... A>
HRESULT InvokeMember(I* object, HRESULT (I::*method)(A...), void* const* args) {
  return InvokeMemberAt(object, method, args, std::index_sequence_for<A...>{});
}

// The client side of an interface: IUnknown and IDispatch go to the context, each own method
// is forwarded by slot with the addresses of its parameters.
template <class I>
class InterfaceProxy : public I, public ProxyObject {
 public:
  explicit InterfaceProxy(ProxyContext* context) : m_context(context) {}

  IUnknown* Interface() override { return static_cast<I*>(this); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_context->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return m_context->AddRef(); }
  ULONG Release() override { return m_context->Release(); }
  HRESULT GetTypeInfoCount(UINT* pctinfo) override { return m_context->GetTypeInfoCount(pctinfo); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return m_context->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    return m_context->Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
  }

 protected:
  template <class... P>
  HRESULT Forward(UINT slot, const P*... args) {
    std::array<const void*, sizeof...(P)> addresses{static_cast<const void*>(args)...};
    return m_context->CallMethod(slot, addresses.data(), addresses.size());
  }

 private:
  ProxyContext* m_context;
};

// Registers a binding for the life of the object (a module that carries bindings unregisters
// them when it unloads).
class InterfaceBindingRegistration {
 public:
  explicit InterfaceBindingRegistration(const InterfaceBinding* binding) : m_binding(binding) {
    RegisterInterfaceBinding(binding);
  }
  ~InterfaceBindingRegistration() { UnregisterInterfaceBinding(m_binding); }
  InterfaceBindingRegistration(const InterfaceBindingRegistration&) = delete;
  InterfaceBindingRegistration& operator=(const InterfaceBindingRegistration&) = delete;

 private:
  const InterfaceBinding* m_binding;
};

}  // namespace lmn45::com
