/*
 * Makes a C++ call through an object's vtable when the number of parameters is known only at run
 * time. CallOwnSlot loads each argument of the frame into a word and picks the CallWith instance
 * for that count from kCallers, which casts the slot's address to a function type of matching
 * arity.
 */
#include "platform/com/SlotCall.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/com/RuntimeProxy.h"

namespace lmn45::com {
namespace {

template <size_t>
using Word = uintptr_t;

using Caller = HRESULT (*)(const void* function, void* object, const uintptr_t* words);

// A function of Count word parameters after the object, called with words.
template <size_t... I>
HRESULT CallWith(const void* function, void* object, const uintptr_t* words) {
  using Function = HRESULT (*)(void*, Word<I>...);
  return reinterpret_cast<Function>(const_cast<void*>(function))(object, words[I]...);
}

template <size_t... Count>
constexpr std::array<Caller, sizeof...(Count)> MakeCallers(std::index_sequence<Count...>) {
  return {[]<size_t... I>(std::index_sequence<I...>) -> Caller { return &CallWith<I...>; }(
      std::make_index_sequence<Count>{})...};
}

// Indexed by parameter count from 0 to kMaxRuntimeParams, hence the + 1: a limit of 8 gives 9
// callers.
constexpr auto kCallers = MakeCallers(std::make_index_sequence<kMaxRuntimeParams + 1>{});

}  // namespace

HRESULT CallOwnSlot(void* object, UINT slot, const MethodInfo& method, void* const* args) {
  const size_t count = method.params.size();
  if (count > kMaxRuntimeParams) return E_NOTIMPL;
  uintptr_t words[kMaxRuntimeParams + 1] = {};
  for (size_t i = 0; i < count; ++i) {
    VARTYPE vt = method.params[i].vt;
    // Only four bytes are read, as args[i] may address no more. The value is zero-extended: a
    // VT_I4 of -1 becomes the word 0xFFFFFFFF.
    if (vt == VT_I4 || vt == VT_UI4) {
      uint32_t value;
      std::memcpy(&value, args[i], sizeof value);
      words[i] = value;
    } else {
      void* pointer;
      std::memcpy(&pointer, args[i], sizeof pointer);
      words[i] = reinterpret_cast<uintptr_t>(pointer);
    }
  }
  // The object's first word is its vtable pointer. Own slot 0 is entry 7, after the IUnknown and
  // IDispatch slots.
  const void* const* vtable = *static_cast<const void* const* const*>(object);
  return kCallers[count](vtable[kDispatchSlots + slot], object, words);
}

}  // namespace lmn45::com
