// Proxies made at run time from an interface's description as the registered type library
// holds it, for a program that was not compiled with the interface's binding: a vtable of
// generic slot functions, built once per description and shared by all proxies of it. Each own
// method gathers its arguments as words and forwards their addresses by slot to the proxy's
// context, as a compiled proxy does, so the marshaling of the arguments is the same code.
// The slots carry interfaces derived from IDispatch whose parameters each fit one machine word
// (the 32-bit and pointer types of TypeInfo.h) and at most kMaxRuntimeParams of them.
#pragma once

#include <memory>

#include "platform/com/InterfaceBinding.h"
#include "platform/com/TypeInfo.h"

namespace lmn45::com {

inline constexpr size_t kMaxRuntimeParams = 8;
inline constexpr size_t kMaxRuntimeMethods = 32;
// IUnknown's three and IDispatch's four slots come before an interface's own methods.
inline constexpr size_t kDispatchSlots = 7;

// Whether generic slots can carry the interface (its base, its methods' count, every
// parameter's type and number).
bool RuntimeSlotsCarry(const InterfaceInfo& info);

// A new proxy of the described interface over context; null when the slots cannot carry it.
ProxyObject* MakeRuntimeProxy(std::shared_ptr<const InterfaceInfo> info, ProxyContext* context);

}  // namespace lmn45::com
