// The server side of an interface marshaled only from its description: a call of the real
// object's own method through its vtable, by slot, with the arguments of a stub's frame passed
// as words, as the run-time proxies (RuntimeProxy.h) take them. Only descriptions that the
// run-time slots carry (RuntimeSlotsCarry) are called this way.
#pragma once

#include "platform/com/TypeInfo.h"

namespace lmn45::com {

// Calls own method slot of the interface object; args[i] addresses the i-th parameter's value
// (a 32-bit number, or a pointer, BSTR or interface pointer).
HRESULT CallOwnSlot(void* object, UINT slot, const MethodInfo& method, void* const* args);

}  // namespace lmn45::com
