// The loaded library and its type information objects, over one description. The types are
// numbered in the order enumerations, records, interfaces, coclasses; a type's position is also
// the HREFTYPE by which the library's other types name it. An interface that a coclass
// implements or an interface derives from and that the library does not describe (IUnknown,
// IDispatch, or one of an imported library) is named by kImportedRef plus its position in the
// naming type, and found through the standard OLE library or the registry.
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/TypeLibInternal.h"
#include "platform/module/ProcessBits.h"

namespace lmn45::com {
namespace {

// Presents one LibraryInfo through ITypeLib and ITypeInfo. TypeLibrary flattens the description's
// four lists into one table of positions, and each request for a type makes a new TypeInformation
// that reads the same description and holds a reference on its library. References between types
// are positions in that table, and references out of the library go through ImportedTypeInfo,
// which wraps the other description in a library of its own. Attributes and descriptors are heap
// copies that go back through the matching Release method, while names and help strings are BSTRs
// that the caller frees.
constexpr MEMBERID kFirstVariableId = 0x40000000;
constexpr HREFTYPE kImportedRef = 0x80000000u;
// Lies above kImportedRef, yet GetRefTypeInfo still refuses it: less kImportedRef it is
// 0x7FFFFFFF, an index that no type's interface list reaches.
constexpr HREFTYPE kNoRef = 0xFFFFFFFFu;

// The standard OLE library, as far as the libraries here import it: the two interfaces that
// every other interface derives from.
const std::shared_ptr<const LibraryInfo>& StandardOleLibrary() {
  // Made on first use and deliberately not deleted, so the reference returned stays valid even
  // while other static objects are being destroyed.
  static const auto* library = new std::shared_ptr<const LibraryInfo>([] {
    auto made = std::make_shared<LibraryInfo>();
    made->name = L"stdole";
    made->libid = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    made->major = 2;
    made->helpString = L"OLE Automation";
    // IUnknown's base is GUID_NULL, the mark for no base, so following bases from any interface
    // ends there.
    made->interfaces = {{L"IUnknown", IID_IUnknown, GUID_NULL, {}, {}},
                        {L"IDispatch", IID_IDispatch, IID_IUnknown, {}, {}}};
    return made;
  }());
  return *library;
}

// The caller owns the result. An empty text gives an empty BSTR, not a null one.
BSTR Copy(const std::wstring& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// The slots before an interface's own methods.
WORD BaseSlots(const InterfaceInfo& iface) {
  // IUnknown has three slots (QueryInterface, AddRef, Release) and IDispatch adds four, which
  // makes 7. Only the direct base is looked at, so the count is meant for interfaces that derive
  // straight from one of the two.
  if (iface.base == GUID_NULL) return 0;
  return iface.base == IID_IDispatch ? 7 : 3;
}

struct TypeEntry {
  TYPEKIND kind;
  size_t index;  // in the description's list of that kind
};

class TypeLibrary final : public RefCounted<ITypeLib> {
 public:
  // The order of these loops fixes the numbering. With two enumerations, one record and three
  // interfaces, the enumerations are 0 and 1, the record 2, the interfaces 3 to 5, and the first
  // coclass 6. Neither the table nor the description changes afterwards, so a position stays valid
  // as long as the library does.
  explicit TypeLibrary(std::shared_ptr<const LibraryInfo> info) : m_info(std::move(info)) {
    for (size_t i = 0; i < m_info->enums.size(); ++i) m_entries.push_back({TKIND_ENUM, i});
    for (size_t i = 0; i < m_info->records.size(); ++i) m_entries.push_back({TKIND_RECORD, i});
    for (size_t i = 0; i < m_info->interfaces.size(); ++i) m_entries.push_back({TKIND_INTERFACE, i});
    for (size_t i = 0; i < m_info->coclasses.size(); ++i) m_entries.push_back({TKIND_COCLASS, i});
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(static_cast<ITypeLib*>(this), riid, ppv, {IID_ITypeLib});
  }
  UINT GetTypeInfoCount() override { return static_cast<UINT>(m_entries.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override;
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
    if (!pTKind) return E_INVALIDARG;
    if (index >= m_entries.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = m_entries[index].kind;
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    HREFTYPE position = PositionOf(guid);
    return position == kNoRef ? TYPE_E_ELEMENTNOTFOUND : GetTypeInfo(position, ppTInfo);
  }
  // The syskind follows the bitness of the running process, as it is not part of the description.
  // The structure comes from new and has to go back through ReleaseTLibAttr.
  HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override {
    if (!ppTLibAttr) return E_INVALIDARG;
    *ppTLibAttr = new TLIBATTR{m_info->libid, m_info->lcid, module::IsProcess32Bit() ? SYS_WIN32 : SYS_WIN64,
                               m_info->major, m_info->minor, 0};
    return S_OK;
  }
  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    // The sign is tested before the cast, because -1 as a size_t would be a huge index. -1 stands
    // for the library itself, and anything lower is refused.
    if (index < -1 || (index >= 0 && static_cast<size_t>(index) >= m_entries.size())) return TYPE_E_ELEMENTNOTFOUND;
    if (name) *name = Copy(index == -1 ? m_info->name : NameOf(m_entries[index]));
    if (doc) *doc = Copy(index == -1 ? m_info->helpString : HelpOf(m_entries[index]));
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

  const LibraryInfo& Info() const { return *m_info; }
  const TypeEntry& Entry(size_t position) const { return m_entries[position]; }

  // The position of the record or enumeration of that name.
  HREFTYPE PositionOf(const std::wstring& name) const {
    // The comparison is exact, case included, and the first match wins, so an enumeration is found
    // before a record of the same name. Names of interfaces and coclasses are passed over and give
    // kNoRef.
    for (size_t i = 0; i < m_entries.size(); ++i) {
      const TypeEntry& entry = m_entries[i];
      if ((entry.kind == TKIND_ENUM || entry.kind == TKIND_RECORD) && NameOf(entry) == name)
        return static_cast<HREFTYPE>(i);
    }
    return kNoRef;
  }
  // The position of the interface or coclass of that IID or CLSID.
  HREFTYPE PositionOf(REFGUID guid) const {
    // Enumerations and records have no GUID in the description, so they cannot match, not even for
    // GUID_NULL.
    for (size_t i = 0; i < m_entries.size(); ++i) {
      const TypeEntry& entry = m_entries[i];
      if ((entry.kind == TKIND_INTERFACE && m_info->interfaces[entry.index].iid == guid) ||
          (entry.kind == TKIND_COCLASS && m_info->coclasses[entry.index].clsid == guid))
        return static_cast<HREFTYPE>(i);
    }
    return kNoRef;
  }

  // The reference points into the description and is valid only while the library is held.
  const std::wstring& NameOf(const TypeEntry& entry) const { return *NamesOf(entry).first; }
  const std::wstring& HelpOf(const TypeEntry& entry) const { return *NamesOf(entry).second; }

 private:
  // The name and help string of a type.
  template <class Info>
  static std::pair<const std::wstring*, const std::wstring*> Names(const Info& info) {
    return {&info.name, &info.helpString};
  }
  std::pair<const std::wstring*, const std::wstring*> NamesOf(const TypeEntry& entry) const {
    switch (entry.kind) {
      case TKIND_ENUM:
        return Names(m_info->enums[entry.index]);
      case TKIND_RECORD:
        return Names(m_info->records[entry.index]);
      case TKIND_INTERFACE:
        return Names(m_info->interfaces[entry.index]);
      // Stands for TKIND_COCLASS, the one remaining kind that the constructor enters.
      default:
        return Names(m_info->coclasses[entry.index]);
    }
  }

  std::shared_ptr<const LibraryInfo> m_info;
  std::vector<TypeEntry> m_entries;
};

// The type information of the interface iid, from the library that describes it: the standard
// OLE library or the interface's registered library.
HRESULT ImportedTypeInfo(REFIID iid, ITypeInfo** ppTInfo) {
  // The standard library is asked first, so IUnknown and IDispatch resolve without the registry.
  std::shared_ptr<const LibraryInfo> library = StandardOleLibrary();
  if (!library->Find(iid)) library = RegisteredLibraryOf(iid);
  if (!library) return TYPE_E_LIBNOTREGISTERED;
  ITypeLib* typeLib = MakeTypeLib(std::move(library));
  HRESULT hr = typeLib->GetTypeInfoOfGuid(iid, ppTInfo);
  // Drops the reference from MakeTypeLib. A type information that was found holds its own, which
  // keeps the library alive for as long as the caller needs it. If nothing was found, this frees
  // the library.
  typeLib->Release();
  return hr;
}

// Descriptors handed out are one allocation each, with the arrays and types they point into
// behind them, released with one free.
template <class Head>
Head* AllocateDescriptor(size_t elements, size_t types) {
  // The parts are laid out by falling alignment, so each array can start right behind the part
  // before it without padding.
  static_assert(alignof(Head) >= alignof(ELEMDESC) && alignof(ELEMDESC) >= alignof(TYPEDESC));
  // calloc leaves everything that the callers do not set, such as lprgscode or cParamsOpt, null or
  // zero. A method with two parameters, one of them behind two pointers, needs two ELEMDESCs and
  // two TYPEDESCs after the head.
  return static_cast<Head*>(std::calloc(1, sizeof(Head) + elements * sizeof(ELEMDESC) + types * sizeof(TYPEDESC)));
}

// One type of a library, seen through its entry in the position table. The kind in that entry
// decides which members apply: functions exist for interfaces, variables for records and
// enumerations, implemented types for coclasses and interfaces. It must not outlive the library,
// so it counts a reference from constructor to destructor.
class TypeInformation final : public RefCounted<ITypeInfo> {
 public:
  TypeInformation(TypeLibrary* library, size_t position)
      : m_library(library), m_position(position), m_entry(library->Entry(position)) {
    m_library->AddRef();
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(static_cast<ITypeInfo*>(this), riid, ppv, {IID_ITypeInfo});
  }

  HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override {
    if (!ppTypeAttr) return E_INVALIDARG;
    auto* attr = new TYPEATTR{};
    attr->lcid = Info().lcid;
    attr->memidConstructor = MEMBERID_NIL;
    attr->memidDestructor = MEMBERID_NIL;
    attr->typekind = m_entry.kind;
    attr->cbAlignment = 4;
    // The default for interfaces and coclasses; the enumeration and record cases below replace it.
    attr->cbSizeInstance = sizeof(void*);
    switch (m_entry.kind) {
      case TKIND_ENUM:
        attr->cVars = static_cast<WORD>(Enum().values.size());
        attr->cbSizeInstance = 4;
        break;
      case TKIND_RECORD:
        attr->cVars = static_cast<WORD>(Record().fields.size());
        attr->cbSizeInstance = Record().size;
        break;
      case TKIND_INTERFACE:
        attr->guid = Interface().iid;
        attr->cFuncs = static_cast<WORD>(Interface().methods.size());
        attr->cImplTypes = Interface().base == GUID_NULL ? 0 : 1;
        // In bytes, inherited slots included: an interface on IDispatch with two methods has (7 +
        // 2) * 8 = 72 in a 64-bit process and 36 in a 32-bit one.
        attr->cbSizeVft = static_cast<WORD>((BaseSlots(Interface()) + Interface().methods.size()) * sizeof(void*));
        if (Interface().base == IID_IDispatch)
          attr->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
        break;
      default:
        attr->guid = Coclass().clsid;
        attr->cImplTypes = static_cast<WORD>(Coclass().interfaces.size());
        attr->wTypeFlags = Coclass().flags;
        break;
    }
    *ppTypeAttr = attr;
    return S_OK;
  }

  HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override {
    if (!ppFuncDesc) return E_INVALIDARG;
    *ppFuncDesc = nullptr;
    if (m_entry.kind != TKIND_INTERFACE || index >= Interface().methods.size()) return TYPE_E_ELEMENTNOTFOUND;
    const MethodInfo& method = Interface().methods[index];
    size_t levels = 0;
    // Each pointer level of each parameter needs one TYPEDESC of its own, so the total has to be
    // known before the single allocation is made.
    for (const ParamInfo& param : method.params) levels += param.Indirection();
    auto* desc = AllocateDescriptor<FUNCDESC>(method.params.size(), levels);
    if (!desc) return E_OUTOFMEMORY;
    auto* params = reinterpret_cast<ELEMDESC*>(desc + 1);
    auto* spare = reinterpret_cast<TYPEDESC*>(params + method.params.size());
    desc->memid = method.dispid;
    desc->lprgelemdescParam = method.params.empty() ? nullptr : params;
    desc->funckind = FUNC_PUREVIRTUAL;
    desc->invkind = method.invkind;
    desc->callconv = CC_STDCALL;
    desc->cParams = static_cast<SHORT>(method.params.size());
    // The second method (index 1) of an interface on IDispatch is at (7 + 1) * 8 = 64 in a 64-bit
    // process. This relies on the methods being described in vtable order.
    desc->oVft = static_cast<SHORT>((BaseSlots(Interface()) + index) * sizeof(void*));
    desc->elemdescFunc.tdesc.vt = VT_HRESULT;
    for (size_t i = 0; i < method.params.size(); ++i) {
      const ParamInfo& param = method.params[i];
      // A user type takes precedence over vt. VT_BYREF is removed because pointers appear as
      // VT_PTR levels instead: VT_BYREF | VT_I4 has the base VT_I4.
      VARTYPE base = param.userType.empty() ? static_cast<VARTYPE>(param.vt & ~VT_BYREF) : VARTYPE{VT_USERDEFINED};
      // spare is passed by reference and moves on with each level used, so the next parameter
      // continues where this one stopped.
      FillType(&params[i].tdesc, spare, param.Indirection(), base, param.userType);
      params[i].paramdesc.wParamFlags = param.flags;
    }
    *ppFuncDesc = desc;
    return S_OK;
  }

  HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) override {
    if (!ppVarDesc) return E_INVALIDARG;
    *ppVarDesc = nullptr;
    // The count is 0 for interfaces and coclasses, so any index fails there.
    if (index >= VariableCount()) return TYPE_E_ELEMENTNOTFOUND;
    auto* desc = AllocateDescriptor<VARDESC>(0, 0);
    if (!desc) return E_OUTOFMEMORY;
    // VariableNameOf reverses this: index 2 becomes 0x40000002.
    desc->memid = kFirstVariableId + static_cast<MEMBERID>(index);
    if (m_entry.kind == TKIND_RECORD) {
      const FieldInfo& field = Record().fields[index];
      // A field is described with no pointer levels, so FillType never touches this null pointer.
      TYPEDESC* none = nullptr;
      FillType(&desc->elemdescVar.tdesc, none, 0, field.vt, field.userType);
      desc->oInst = field.offset;
      desc->varkind = VAR_PERINSTANCE;
    } else {
      // A separate allocation, outside the descriptor's block. lpvarValue shares a union with
      // oInst, so varkind must say VAR_CONST for ReleaseVarDesc to know that there is a VARIANT to
      // free.
      auto* value = new VARIANT;
      VariantInit(value);
      value->vt = VT_I4;
      value->lVal = Enum().values[index].value;
      desc->lpvarValue = value;
      desc->elemdescVar.tdesc.vt = VT_I4;
      desc->varkind = VAR_CONST;
    }
    *ppVarDesc = desc;
    return S_OK;
  }

  HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override {
    // A null names is accepted when maxNames is 0; the call then only tells whether memid exists.
    if (!count || (maxNames > 0 && !names)) return E_INVALIDARG;
    *count = 0;
    std::vector<const std::wstring*> found;
    if (memid == MEMBERID_NIL) {
      found.push_back(&m_library->NameOf(m_entry));
    } else if (const MethodInfo* method = MethodOf(memid)) {
      found.push_back(&method->name);
      for (const ParamInfo& param : method->params) found.push_back(&param.name);
    } else if (const std::wstring* name = VariableNameOf(memid)) {
      found.push_back(name);
    } else {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    // The count is of names written, not of names available. A method with three parameters and
    // room for two gives its own name, the first parameter's and a count of 2.
    for (size_t i = 0; i < found.size() && i < maxNames; ++i) names[(*count)++] = Copy(*found[i]);
    return S_OK;
  }

  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override {
    if (!pRefType) return E_INVALIDARG;
    IID iid{};
    if (!ImplementedAt(index, &iid)) return TYPE_E_ELEMENTNOTFOUND;
    // A type of this library is preferred. Otherwise the reference encodes the index: the second
    // interface of a coclass, if not described here, becomes 0x80000001.
    HREFTYPE position = m_library->PositionOf(iid);
    *pRefType = position != kNoRef ? position : kImportedRef + index;
    return S_OK;
  }

  HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override {
    if (!pImplTypeFlags) return E_INVALIDARG;
    IID iid{};
    // Must succeed before the flags are read, since it is also the bounds check for the coclass's
    // interface list.
    if (!ImplementedAt(index, &iid)) return TYPE_E_ELEMENTNOTFOUND;
    *pImplTypeFlags = m_entry.kind == TKIND_COCLASS ? Coclass().interfaces[index].flags : 0;
    return S_OK;
  }

  HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    // Fields and enumeration values carry no help string, so their documentation is this empty
    // text.
    static const std::wstring kNone;
    const std::wstring* foundName = nullptr;
    const std::wstring* foundHelp = &kNone;
    if (memid == MEMBERID_NIL) {
      foundName = &m_library->NameOf(m_entry);
      foundHelp = &m_library->HelpOf(m_entry);
    } else if (const MethodInfo* method = MethodOf(memid)) {
      foundName = &method->name;
      foundHelp = &method->helpString;
    } else {
      foundName = VariableNameOf(memid);
    }
    // Decided before any output is written, so an unknown memid leaves the caller's pointers
    // alone.
    if (!foundName) return TYPE_E_ELEMENTNOTFOUND;
    if (name) *name = Copy(*foundName);
    if (doc) *doc = Copy(*foundHelp);
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
  }

  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    // Positions come first, then imported references. An imported reference holds only an index
    // into this type's own list, so it must be resolved by the type information that returned it;
    // another type would read it as one of its own interfaces.
    if (ref < m_library->GetTypeInfoCount()) return m_library->GetTypeInfo(ref, ppTInfo);
    IID iid{};
    // Values between the last position and kImportedRef are refused before the subtraction, which
    // would wrap around for them.
    if (ref < kImportedRef || !ImplementedAt(ref - kImportedRef, &iid)) return TYPE_E_ELEMENTNOTFOUND;
    return ImportedTypeInfo(iid, ppTInfo);
  }

  HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override {
    if (ppTLib) {
      // This reference belongs to the caller.
      m_library->AddRef();
      *ppTLib = m_library;
    }
    if (pIndex) *pIndex = static_cast<UINT>(m_position);
    return S_OK;
  }

  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  // The parameters and pointer levels lie in the same block, so one free covers them. It has to be
  // free, as the block comes from calloc, whereas attributes come from new.
  void ReleaseFuncDesc(FUNCDESC* desc) override { std::free(desc); }
  void ReleaseVarDesc(VARDESC* desc) override {
    if (!desc) return;
    // varkind decides which union member is live. For a field the same bytes hold an offset, which
    // must not be treated as a pointer.
    if (desc->varkind == VAR_CONST) {
      VariantClear(desc->lpvarValue);
      delete desc->lpvarValue;
    }
    std::free(desc);
  }

 private:
  // May destroy the library if this was the last reference to it.
  ~TypeInformation() override { m_library->Release(); }

  const LibraryInfo& Info() const { return m_library->Info(); }
  // This and the three accessors below index the list of one kind without a check, so m_entry.kind
  // must be tested before calling them.
  const EnumInfo& Enum() const { return Info().enums[m_entry.index]; }
  const RecordInfo& Record() const { return Info().records[m_entry.index]; }
  const InterfaceInfo& Interface() const { return Info().interfaces[m_entry.index]; }
  const CoclassInfo& Coclass() const { return Info().coclasses[m_entry.index]; }

  size_t VariableCount() const {
    if (m_entry.kind == TKIND_ENUM) return Enum().values.size();
    return m_entry.kind == TKIND_RECORD ? Record().fields.size() : 0;
  }
  // Several methods can share a dispid, as a property's get and put do. The first in order is
  // returned, so names and help come from that one, while GetFuncDesc reaches each by index.
  const MethodInfo* MethodOf(MEMBERID memid) const {
    if (m_entry.kind != TKIND_INTERFACE) return nullptr;
    for (const MethodInfo& method : Interface().methods)
      if (method.dispid == memid) return &method;
    return nullptr;
  }
  const std::wstring* VariableNameOf(MEMBERID memid) const {
    // Ids are signed, so this also turns away negative ones and keeps the subtraction below from
    // going under zero.
    if (memid < kFirstVariableId) return nullptr;
    size_t index = static_cast<size_t>(memid - kFirstVariableId);
    if (index >= VariableCount()) return nullptr;
    return m_entry.kind == TKIND_ENUM ? &Enum().values[index].name : &Record().fields[index].name;
  }
  // The index-th interface implemented: a coclass's, or an interface's base (index 0).
  bool ImplementedAt(size_t index, IID* iid) const {
    if (m_entry.kind == TKIND_COCLASS && index < Coclass().interfaces.size()) {
      *iid = Coclass().interfaces[index].iid;
      return true;
    }
    if (m_entry.kind == TKIND_INTERFACE && index == 0 && Interface().base != GUID_NULL) {
      *iid = Interface().base;
      return true;
    }
    return false;
  }

  // desc := levels of VT_PTR (their targets taken from spare) above base, a user-defined base
  // naming the record or enumeration userType.
  void FillType(TYPEDESC* desc, TYPEDESC*& spare, WORD levels, VARTYPE base, const std::wstring& userType) const {
    // For two levels above VT_I4, desc becomes VT_PTR to spare[0], that becomes VT_PTR to
    // spare[1], and spare[1] gets VT_I4. The caller must have reserved as many entries as there
    // are levels.
    for (WORD level = 0; level < levels; ++level) {
      desc->vt = VT_PTR;
      desc->lptdesc = spare;
      desc = spare++;
    }
    desc->vt = base;
    // A name that the library lacks gives kNoRef, which GetRefTypeInfo answers with
    // TYPE_E_ELEMENTNOTFOUND.
    if (base == VT_USERDEFINED) desc->hreftype = m_library->PositionOf(userType);
  }

  TypeLibrary* m_library;
  size_t m_position;
  TypeEntry m_entry;
};

// Defined down here because it needs the complete TypeInformation. Each call makes a new object,
// so asking twice for one index gives two different pointers.
HRESULT TypeLibrary::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (index >= m_entries.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ppTInfo = new TypeInformation(this, index);
  return S_OK;
}

}  // namespace

ITypeLib* MakeTypeLib(std::shared_ptr<const LibraryInfo> library) { return new TypeLibrary(std::move(library)); }

// The cast is unchecked, so typeLib must come from MakeTypeLib. The result is not counted and is
// valid only while the caller holds the library.
const LibraryInfo* DescribeTypeLib(ITypeLib* typeLib) {
  return typeLib ? &static_cast<TypeLibrary*>(typeLib)->Info() : nullptr;
}

}  // namespace lmn45::com
