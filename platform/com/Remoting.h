// Internal to the COM stand-in: what client and server agree on for calls across processes.
//
// Messages (after the channel's header):
//   Bind           u32 mode (kBindClass: the class object, kBindCreate: a new instance), IID
//   QueryInterface IID
//   Call           u32 interface index, u32 method (an own slot, or one of kMethod*), arguments
//   Reply          HRESULT, then what the request gives back (Bind and QueryInterface: the
//                  interface index; Call: the out values)
// A connection carries one object: Bind gives its first interface index 0, QueryInterface adds
// further indexes. Closing the connection releases everything the client held.
#pragma once

#include <memory>

#include "platform/com/InterfaceBinding.h"
#include "platform/com/TypeInfo.h"

namespace lmn45::com::remoting {

inline constexpr uint32_t kBindClass = 0;
inline constexpr uint32_t kBindCreate = 1;

inline constexpr uint32_t kMethodGetTypeInfoCount = 0xFFFFFF01u;
inline constexpr uint32_t kMethodGetIDsOfNames = 0xFFFFFF02u;
inline constexpr uint32_t kMethodInvoke = 0xFFFFFF03u;
// IClassFactory's LockServer (CreateInstance binds a connection of its own).
inline constexpr uint32_t kMethodLockServer = 0xFFFFFF04u;

// How an interface travels.
enum class Carrier { None, ClassFactory, Dispatch, Described };

struct Marshaling {
  Carrier carrier = Carrier::None;
  const InterfaceBinding* binding = nullptr;   // Described only
  std::shared_ptr<const InterfaceInfo> info;   // Described only: from the registered type library
};

// How iid travels in this process: IClassFactory and IDispatch are built in; any other
// interface needs a binding compiled in and a registered type library whose description has the
// same shape. Carrier::None (E_NOINTERFACE for the caller) otherwise.
Marshaling FindMarshaling(REFIID iid);

}  // namespace lmn45::com::remoting
