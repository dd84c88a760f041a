// Internal to the COM stand-in: what client and server agree on for calls across processes.
//
// Messages (after the channel's header):
//   Bind           u32 mode (kBindClass: the class object, kBindCreate: a new instance), IID,
//                  the interface's shape
//   QueryInterface IID, the interface's shape
//   Call           u32 interface index, u32 method (an own slot, or one of kMethod*), arguments
//   Reply          HRESULT, then what the request gives back (Bind and QueryInterface: the
//                  interface index; Call: the out values)
// The shape is the description the client's proxy was made from (WriteShape); the server
// refuses an interface whose shape is not the one its stub calls with TYPE_E_TYPEMISMATCH,
// before it creates or asks the object for anything, so that a client whose type library does
// not match the server is never miscalled.
// A connection carries one object: Bind gives its first interface index 0, QueryInterface adds
// further indexes. Closing the connection releases everything the client held.
#pragma once

#include <memory>

#include "platform/com/InterfaceBinding.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/Wire.h"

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
  // Described only: the binding compiled into this process, or null, when the proxy is made at
  // run time (RuntimeProxy.h) and the stub calls the object by slot (SlotCall.h).
  const InterfaceBinding* binding = nullptr;
  std::shared_ptr<const InterfaceInfo> info;   // Described only: from the registered type library
};

// How iid travels in this process: IClassFactory and IDispatch are built in; any other
// interface needs a registered type library that describes it, and where this process was
// compiled with a binding of it, the two descriptions must have the same shape; without a
// binding, the run-time slots must carry the description. Carrier::None (E_NOINTERFACE for the
// caller) otherwise.
Marshaling FindMarshaling(REFIID iid);

// The shape of what travels: nothing for the built-in carriers, else the description's
// identity, base and methods with their parameters' types and directions.
void WriteShape(const Marshaling& marshaling, wire::Writer& out);
// Whether the rest of in is the shape of marshaling (consumed).
bool ShapeMatches(const Marshaling& marshaling, wire::Reader& in);

}  // namespace lmn45::com::remoting
