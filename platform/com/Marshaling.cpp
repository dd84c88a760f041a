/*
 * Decides how calls on an interface are carried and lets two sides check that they describe it
 * alike. Bindings register themselves in one process-wide table guarded by its lock;
 * FindMarshaling weighs the newest one against the registered description, and WriteShape and
 * ShapeMatches turn its result into bytes and compare them. The table holds bare pointers, so a
 * binding must stay alive until it is unregistered.
 */
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/Remoting.h"
#include "platform/com/RuntimeProxy.h"
#include "platform/com/TypeLib.h"

namespace lmn45::com {
namespace {

struct BindingTable {
  std::mutex lock;
  std::vector<const InterfaceBinding*> bindings;
};

BindingTable& Bindings() {
  static BindingTable* table = new BindingTable;  // outlives static destructors of other modules
  return *table;
}

}  // namespace

void RegisterInterfaceBinding(const InterfaceBinding* binding) {
  BindingTable& table = Bindings();
  std::lock_guard<std::mutex> guard(table.lock);
  table.bindings.push_back(binding);
}

// Removes one entry per call, the oldest; a binding registered twice has to be unregistered twice.
void UnregisterInterfaceBinding(const InterfaceBinding* binding) {
  BindingTable& table = Bindings();
  std::lock_guard<std::mutex> guard(table.lock);
  for (auto it = table.bindings.begin(); it != table.bindings.end(); ++it) {
    if (*it == binding) {
      table.bindings.erase(it);
      return;
    }
  }
}

const InterfaceBinding* FindInterfaceBinding(REFIID iid) {
  BindingTable& table = Bindings();
  std::lock_guard<std::mutex> guard(table.lock);
  // The newest registration of an interface wins (a module loaded later may carry it again).
  for (auto it = table.bindings.rbegin(); it != table.bindings.rend(); ++it)
    if ((*it)->describe().iid == iid) return *it;
  return nullptr;
}

namespace remoting {

Marshaling FindMarshaling(REFIID iid) {
  Marshaling result;
  // These two interfaces are settled before the lookup and need no registered description.
  if (iid == IID_IClassFactory) {
    result.carrier = Carrier::ClassFactory;
    return result;
  }
  if (iid == IID_IDispatch) {
    result.carrier = Carrier::Dispatch;
    return result;
  }
  std::shared_ptr<const InterfaceInfo> info;
  if (FAILED(FindRegisteredInterface(iid, &info))) return result;
  const InterfaceBinding* binding = FindInterfaceBinding(iid);
  // A binding must have the same shape as the registered description; without one,
  // RuntimeSlotsCarry has to accept the description. Otherwise the result carries neither binding
  // nor info.
  if (binding ? !info->SameShape(binding->describe()) : !RuntimeSlotsCarry(*info)) return result;
  result.carrier = Carrier::Described;
  result.binding = binding;
  result.info = std::move(info);
  return result;
}

void WriteShape(const Marshaling& marshaling, wire::Writer& out) {
  if (marshaling.carrier != Carrier::Described) return;
  const InterfaceInfo& info = *marshaling.info;
  out.Guid(info.iid);
  out.Guid(info.base);
  out.U32(static_cast<uint32_t>(info.methods.size()));
  for (const MethodInfo& method : info.methods) {
    out.Text(method.name.c_str());
    out.U32(static_cast<uint32_t>(method.params.size()));
    for (const ParamInfo& param : method.params) {
      out.U16(param.vt);
      out.U16(param.flags);
    }
  }
}

// The shape must be the last part of the message, since the remaining length has to equal it
// exactly. For a carrier other than Described the shape is empty, so only a message with nothing
// left matches.
bool ShapeMatches(const Marshaling& marshaling, wire::Reader& in) {
  wire::Writer shape;
  WriteShape(marshaling, shape);
  if (in.Remaining() != shape.Size()) return false;
  const uint8_t* bytes = in.Bytes(shape.Size());
  return shape.Size() == 0 || (bytes && std::memcmp(bytes, shape.Buffer().data(), shape.Size()) == 0);
}

}  // namespace remoting
}  // namespace lmn45::com
