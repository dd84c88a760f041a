#include "platform/com/RuntimeProxy.h"

#include <cxxabi.h>

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace lmn45::com {
namespace {

// A 32-bit parameter is read from the low half of its word.
static_assert(std::endian::native == std::endian::little);

class RuntimeProxy;

// What the caller's interface pointer points at: the vtable pointer first, as in any object.
struct Face {
  const void* const* vtable;
  RuntimeProxy* owner;
};

template <size_t>
using Word = uintptr_t;

// One own method with Count word parameters: their addresses go to the context by slot.
template <UINT Own, size_t... I>
HRESULT OwnMethod(Face* self, Word<I>... words);

// IUnknown and IDispatch, with the signatures of their vtable slots.
HRESULT FaceQueryInterface(Face* self, REFIID riid, void** ppv);
ULONG FaceAddRef(Face* self);
ULONG FaceRelease(Face* self);
HRESULT FaceGetTypeInfoCount(Face* self, UINT* pctinfo);
HRESULT FaceGetTypeInfo(Face*, UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return E_NOTIMPL;
}
HRESULT FaceGetIDsOfNames(Face* self, REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
HRESULT FaceInvoke(Face* self, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr);

class RuntimeProxy final : public ProxyObject {
 public:
  RuntimeProxy(const void* const* vtable, ProxyContext* context) : m_face{vtable, this}, m_context(context) {}
  IUnknown* Interface() override { return reinterpret_cast<IUnknown*>(&m_face); }
  ProxyContext* Context() const { return m_context; }

 private:
  Face m_face;
  ProxyContext* m_context;
};

ProxyContext* ContextOf(Face* self) { return self->owner->Context(); }

template <UINT Own, size_t... I>
HRESULT OwnMethod(Face* self, Word<I>... words) {
  const uintptr_t values[] = {words..., 0};
  const void* addresses[] = {&values[I]..., nullptr};
  return ContextOf(self)->CallMethod(Own, addresses, sizeof...(I));
}

HRESULT FaceQueryInterface(Face* self, REFIID riid, void** ppv) { return ContextOf(self)->QueryInterface(riid, ppv); }
ULONG FaceAddRef(Face* self) { return ContextOf(self)->AddRef(); }
ULONG FaceRelease(Face* self) { return ContextOf(self)->Release(); }
HRESULT FaceGetTypeInfoCount(Face* self, UINT* pctinfo) { return ContextOf(self)->GetTypeInfoCount(pctinfo); }
HRESULT FaceGetIDsOfNames(Face* self, REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  return ContextOf(self)->GetIDsOfNames(riid, names, count, lcid, ids);
}
HRESULT FaceInvoke(Face* self, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) {
  return ContextOf(self)->Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
}

// The own-method slot functions by slot and parameter count.
using SlotTable = std::array<std::array<void*, kMaxRuntimeParams + 1>, kMaxRuntimeMethods>;

template <UINT Own, size_t... I>
void* SlotFunction(std::index_sequence<I...>) {
  return reinterpret_cast<void*>(&OwnMethod<Own, I...>);
}

template <size_t Count, size_t... Own>
void FillCount(SlotTable& table, std::index_sequence<Own...>) {
  ((table[Own][Count] = SlotFunction<static_cast<UINT>(Own)>(std::make_index_sequence<Count>{})), ...);
}

template <size_t... Count>
void FillTable(SlotTable& table, std::index_sequence<Count...>) {
  (FillCount<Count>(table, std::make_index_sequence<kMaxRuntimeMethods>{}), ...);
}

const SlotTable& Slots() {
  static const SlotTable table = [] {
    SlotTable made{};
    FillTable(made, std::make_index_sequence<kMaxRuntimeParams + 1>{});
    return made;
  }();
  return table;
}

bool Carried(VARTYPE vt) {
  switch (vt) {
    case VT_I4:
    case VT_UI4:
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_I4 | VT_BYREF:
    case VT_UI4 | VT_BYREF:
    case VT_BSTR | VT_BYREF:
    case VT_VARIANT | VT_BYREF:
      return true;
    default:
      return false;
  }
}

// The vtable of one description, with the prefix every vtable has: the offset of the object's
// start (0) and its type information. That names the interface as a class of the global
// namespace derived from IDispatch (as the interface declarations here are), so that checks of
// an object's dynamic type (typeid, the sanitizer's member-call checks) see what the caller's
// declaration of the interface expects.
struct Vtable {
  std::shared_ptr<const InterfaceInfo> info;  // kept as long as the vtable
  std::string mangledName;
  std::unique_ptr<abi::__si_class_type_info> typeInfo;
  std::vector<const void*> words;  // prefix (2 words), then the slots
  const void* const* Slots() const { return words.data() + 2; }
};

std::unique_ptr<Vtable> MakeVtable(std::shared_ptr<const InterfaceInfo> info) {
  auto made = std::make_unique<Vtable>();
  std::string name(info->name.begin(), info->name.end());
  made->mangledName = std::to_string(name.size()) + name;
  made->typeInfo = std::make_unique<abi::__si_class_type_info>(
      made->mangledName.c_str(), static_cast<const abi::__class_type_info*>(&typeid(IDispatch)));
  made->words = {nullptr,
                 made->typeInfo.get(),
                 reinterpret_cast<const void*>(&FaceQueryInterface),
                 reinterpret_cast<const void*>(&FaceAddRef),
                 reinterpret_cast<const void*>(&FaceRelease),
                 reinterpret_cast<const void*>(&FaceGetTypeInfoCount),
                 reinterpret_cast<const void*>(&FaceGetTypeInfo),
                 reinterpret_cast<const void*>(&FaceGetIDsOfNames),
                 reinterpret_cast<const void*>(&FaceInvoke)};
  for (size_t i = 0; i < info->methods.size(); ++i) made->words.push_back(Slots()[i][info->methods[i].params.size()]);
  made->info = std::move(info);
  return made;
}

// The vtables made in this process, one per description (descriptions live as long as the
// process, with the type libraries read).
const void* const* VtableOf(std::shared_ptr<const InterfaceInfo> info) {
  static auto* lock = new std::mutex;
  static auto* vtables = new std::map<const InterfaceInfo*, std::unique_ptr<Vtable>>;
  std::lock_guard<std::mutex> guard(*lock);
  std::unique_ptr<Vtable>& entry = (*vtables)[info.get()];
  if (!entry) entry = MakeVtable(std::move(info));
  return entry->Slots();
}

}  // namespace

bool RuntimeSlotsCarry(const InterfaceInfo& info) {
  if (info.base != IID_IDispatch || info.methods.size() > kMaxRuntimeMethods || info.name.empty()) return false;
  for (wchar_t c : info.name)
    if (!(c == L'_' || (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))) return false;
  for (const MethodInfo& method : info.methods) {
    if (method.params.size() > kMaxRuntimeParams) return false;
    for (const ParamInfo& param : method.params)
      if (!Carried(param.vt)) return false;
  }
  return true;
}

ProxyObject* MakeRuntimeProxy(std::shared_ptr<const InterfaceInfo> info, ProxyContext* context) {
  if (!info || !RuntimeSlotsCarry(*info)) return nullptr;
  return new RuntimeProxy(VtableOf(std::move(info)), context);
}

}  // namespace lmn45::com
