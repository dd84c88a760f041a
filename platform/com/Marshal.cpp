/*
 * Turns the arguments of one method call into bytes and back, walking method.params in the same
 * order on both sides, so no types are sent. What WriteInArguments writes is read by
 * ArgumentFrame::Read into slots; the callee works on those slots, and what WriteOut then writes
 * is read by ReadOutArguments. The functions of each pair must skip the same parameters and agree
 * on the presence bytes, or later values are read from the wrong place.
 */
#include "platform/com/Marshal.h"

#include <cstdint>

#include "platform/base/WinError.h"

namespace lmn45::com::marshal {
namespace {

VARTYPE Pointee(VARTYPE vt) { return static_cast<VARTYPE>(vt & ~VT_BYREF); }
bool IsByRef(VARTYPE vt) { return (vt & VT_BYREF) != 0; }
// Both types share one 32-bit path, so a signed value travels as its bit pattern: -1 goes out as
// 0xFFFFFFFF.
bool IsScalar(VARTYPE vt) { return vt == VT_I4 || vt == VT_UI4; }

// One value of type vt at p.
HRESULT WriteValue(VARTYPE vt, const void* p, wire::Writer& out) {
  if (IsScalar(vt)) {
    out.U32(*static_cast<const uint32_t*>(p));
  } else if (vt == VT_BSTR) {
    out.String(*static_cast<const BSTR*>(p));
  } else if (vt == VT_VARIANT) {
    return out.Variant(*static_cast<const VARIANT*>(p));
  } else {
    return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

}  // namespace

HRESULT WriteInArguments(const MethodInfo& method, const void* const* args, size_t count, wire::Writer& out) {
  if (count != method.params.size()) return E_INVALIDARG;
  for (size_t i = 0; i < count; ++i) {
    const ParamInfo& param = method.params[i];
    if (param.vt == VT_UNKNOWN) {
      if (*static_cast<IUnknown* const*>(args[i]) != nullptr) return E_NOTIMPL;
      out.U8(0);
    } else if (IsByRef(param.vt)) {
      const void* pointee = *static_cast<const void* const*>(args[i]);
      // The flag is sent for out-only parameters too, as it tells the server whether the caller
      // passed a pointer. An in/out VT_I4 holding 5 becomes the byte 1 and then the U32 5; an
      // out-only one is just the byte 1.
      out.U8(pointee ? 1 : 0);
      if (pointee && (param.flags & PARAMFLAG_FIN)) {
        if (HRESULT hr = WriteValue(Pointee(param.vt), pointee, out); FAILED(hr)) return hr;
      }
    } else if (HRESULT hr = WriteValue(param.vt, args[i], out); FAILED(hr)) {
      return hr;
    }
  }
  return S_OK;
}

bool ReadOutArguments(const MethodInfo& method, const void* const* args, wire::Reader& in) {
  for (size_t i = 0; i < method.params.size(); ++i) {
    const ParamInfo& param = method.params[i];
    if (!IsByRef(param.vt) || !(param.flags & PARAMFLAG_FOUT)) continue;
    void* pointee = *static_cast<void* const*>(args[i]);
    // WriteOut leaves out the same parameter, because Read gave its slot a null pointer.
    if (!pointee) continue;
    VARTYPE vt = Pointee(param.vt);
    if (IsScalar(vt)) {
      uint32_t value = in.U32();
      // A value that could not be read is not stored, but out values of earlier parameters are
      // already with the caller by then.
      if (in.Ok()) *static_cast<uint32_t*>(pointee) = value;
    } else if (vt == VT_BSTR) {
      BSTR text = in.String();
      if (in.Ok()) *static_cast<BSTR*>(pointee) = text;
    } else if (vt == VT_VARIANT) {
      VARIANT value;
      if (in.Variant(&value)) {
        auto* target = static_cast<VARIANT*>(pointee);
        // What the caller's VARIANT held is released first; the plain copy after it hands the new
        // value's ownership to the caller.
        VariantClear(target);
        *target = value;
      }
    }
    if (!in.Ok()) return false;
  }
  return in.AtEnd();
}

ArgumentFrame::ArgumentFrame(const MethodInfo& method)
    : m_method(method), m_slots(new Slot[method.params.size()]), m_addresses(method.params.size(), nullptr) {
  // The destructor clears each VARIANT, also when Read stopped halfway or never ran. The frame
  // refers to method without copying it, so method must outlive the frame.
  for (size_t i = 0; i < method.params.size(); ++i) VariantInit(&m_slots[i].variant);
}

ArgumentFrame::~ArgumentFrame() {
  for (size_t i = 0; i < m_method.params.size(); ++i) {
    // A string that the callee stored through a by-reference parameter is in this same field and
    // is freed here as well.
    SysFreeString(m_slots[i].text);
    VariantClear(&m_slots[i].variant);
  }
}

bool ArgumentFrame::Read(wire::Reader& in) {
  for (size_t i = 0; i < m_method.params.size(); ++i) {
    const ParamInfo& param = m_method.params[i];
    Slot& slot = m_slots[i];
    VARTYPE vt = Pointee(param.vt);
    void* value = nullptr;
    if (IsScalar(vt)) {
      value = &slot.scalar;
    } else if (vt == VT_BSTR) {
      value = &slot.text;
    } else if (vt == VT_VARIANT) {
      value = &slot.variant;
    } else if (vt == VT_UNKNOWN && !IsByRef(param.vt)) {
      if (in.U8() != 0) return false;  // only null interface pointers travel
      m_addresses[i] = &slot.unknown;
      continue;
    } else {
      return false;
    }
    bool present = true;
    if (IsByRef(param.vt)) {
      uint8_t flag = in.U8();
      if (flag > 1) return false;
      present = flag == 1;
      // By-reference arguments have two levels: m_addresses[i] addresses slot.pointer, which
      // addresses the value or is null.
      slot.pointer = present ? value : nullptr;
      m_addresses[i] = &slot.pointer;
    } else {
      m_addresses[i] = value;
    }
    // An out-only parameter has no value in the request; the callee finds 0, a null string or an
    // empty VARIANT.
    if (!present || (IsByRef(param.vt) && !(param.flags & PARAMFLAG_FIN))) continue;
    if (IsScalar(vt)) {
      slot.scalar = in.U32();
    } else if (vt == VT_BSTR) {
      slot.text = in.String();
    } else if (!in.Variant(&slot.variant)) {
      return false;
    }
    if (!in.Ok()) return false;
  }
  return in.AtEnd();
}

HRESULT ArgumentFrame::WriteOut(wire::Writer& out) const {
  for (size_t i = 0; i < m_method.params.size(); ++i) {
    const ParamInfo& param = m_method.params[i];
    if (!IsByRef(param.vt) || !(param.flags & PARAMFLAG_FOUT) || !m_slots[i].pointer) continue;
    if (HRESULT hr = WriteValue(Pointee(param.vt), m_slots[i].pointer, out); FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace lmn45::com::marshal
