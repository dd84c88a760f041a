// _com_ptr_t: the owning interface pointer of client code. It AddRefs on copy, Releases on
// reset and destruction, converts between interfaces by QueryInterface (null when the object
// lacks the interface) and creates objects with CreateInstance.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/com/Activation.h"
#include "platform/com/ComError.h"
#include "platform/com/Unknown.h"

template <class I>
class _com_ptr_t {
 public:
  using Interface = I;

  _com_ptr_t() noexcept = default;
  _com_ptr_t(std::nullptr_t) noexcept {}
  // Takes a reference of its own (addRef true) or adopts the caller's (addRef false).
  _com_ptr_t(I* p, bool addRef = true) noexcept : m_p(p) {
    if (m_p && addRef) m_p->AddRef();
  }
  _com_ptr_t(const _com_ptr_t& other) noexcept : _com_ptr_t(other.m_p) {}
  _com_ptr_t(_com_ptr_t&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  // From another interface of the same object: QueryInterface, null when not offered.
  template <class J>
  explicit _com_ptr_t(const _com_ptr_t<J>& other) noexcept {
    if (other) other->QueryInterface(I::kIid, reinterpret_cast<void**>(&m_p));
  }
  explicit _com_ptr_t(IUnknown* unknown, int /*query*/) noexcept {
    if (unknown) unknown->QueryInterface(I::kIid, reinterpret_cast<void**>(&m_p));
  }
  ~_com_ptr_t() { Release(); }

  _com_ptr_t& operator=(const _com_ptr_t& other) noexcept {
    _com_ptr_t(other).Swap(*this);
    return *this;
  }
  _com_ptr_t& operator=(_com_ptr_t&& other) noexcept {
    _com_ptr_t(std::move(other)).Swap(*this);
    return *this;
  }
  _com_ptr_t& operator=(I* p) noexcept {
    _com_ptr_t(p).Swap(*this);
    return *this;
  }
  _com_ptr_t& operator=(std::nullptr_t) noexcept {
    Release();
    return *this;
  }

  // Creates an object of the class and takes its I interface.
  HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept {
    Release();
    return CoCreateInstance(clsid, outer, context, I::kIid, reinterpret_cast<void**>(&m_p));
  }

  // Asks the object for another interface; the result belongs to the caller.
  template <class J>
  HRESULT QueryInterface(REFIID riid, J** pp) const noexcept {
    if (!m_p) return E_POINTER;
    return m_p->QueryInterface(riid, reinterpret_cast<void**>(pp));
  }

  void Attach(I* p) noexcept {
    Release();
    m_p = p;
  }
  I* Detach() noexcept { return std::exchange(m_p, nullptr); }
  void Release() noexcept {
    if (I* p = std::exchange(m_p, nullptr)) p->Release();
  }
  void Swap(_com_ptr_t& other) noexcept { std::swap(m_p, other.m_p); }

  I* GetInterfacePtr() const noexcept { return m_p; }
  operator I*() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  // Dereferencing a null pointer is a COM error (E_POINTER), not a crash.
  I* operator->() const {
    if (!m_p) _com_issue_error(E_POINTER);
    return m_p;
  }
  // The out-parameter form: drops the current interface and hands out the slot.
  I** operator&() noexcept {
    Release();
    return &m_p;
  }

 private:
  I* m_p = nullptr;
};

using IUnknownPtr = _com_ptr_t<IUnknown>;
