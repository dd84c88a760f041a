// Arguments of one method call on the wire, driven by the method's description: the client
// writes what goes in and reads back what comes out; the server reads the arguments into a
// frame of its own, calls the object with it, and writes the out values. Pointers travel as a
// presence flag and their pointee, so a null pointer reaches the callee as null.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/TypeInfo.h"
#include "platform/com/Wire.h"

namespace lmn45::com::marshal {

// Client: the in values of args (args[i] addresses the i-th parameter). E_NOTIMPL for a non-null
// interface pointer (only null ones travel), DISP_E_BADVARTYPE for a VARIANT the wire does not
// carry; E_INVALIDARG for the wrong number of arguments.
HRESULT WriteInArguments(const MethodInfo& method, const void* const* args, size_t count, wire::Writer& out);
// Client: stores the out values of a reply in the caller's pointees. False for a malformed reply.
bool ReadOutArguments(const MethodInfo& method, const void* const* args, wire::Reader& in);

// Server: the arguments of one call, owned until the frame is destroyed (strings freed,
// VARIANTs cleared).
class ArgumentFrame {
 public:
  explicit ArgumentFrame(const MethodInfo& method);
  ~ArgumentFrame();
  ArgumentFrame(const ArgumentFrame&) = delete;
  ArgumentFrame& operator=(const ArgumentFrame&) = delete;

  // False for a malformed request (short, a length past the end, a type not allowed, bytes left).
  bool Read(wire::Reader& in);
  // The addresses the stub invoker reads the arguments from.
  void* const* Arguments() const { return m_addresses.data(); }
  // The out values; DISP_E_BADVARTYPE when the callee left a VARIANT the wire cannot carry.
  HRESULT WriteOut(wire::Writer& out) const;

 private:
  struct Slot {
    uint32_t scalar = 0;
    BSTR text = nullptr;
    VARIANT variant{};
    IUnknown* unknown = nullptr;
    void* pointer = nullptr;  // for by-reference parameters: null or the address of the value above
  };

  const MethodInfo& m_method;
  std::unique_ptr<Slot[]> m_slots;
  std::vector<void*> m_addresses;
};

}  // namespace lmn45::com::marshal
