// BSTR: a length-prefixed, null-terminated wide string. The 4 bytes before the characters
// hold the length in bytes (without the terminator). The callee allocates, the caller frees
// with SysFreeString. A null BSTR reads as the empty string, yet null and an allocated empty
// string stay distinguishable (the IPC wire keeps them apart).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;

// A copy of a null-terminated string; null gives null.
BSTR SysAllocString(const OLECHAR* text);
// len characters copied from text (or left zeroed when text is null), then a terminator.
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
void SysFreeString(BSTR text);
// Characters / bytes of the string; 0 for null.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
// Replace *target by a copy of text (the old string is freed); FALSE (target kept) on failure.
INT SysReAllocString(BSTR* target, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT len);

// Owner of one BSTR, freed on destruction.
class CComBSTR {
 public:
  BSTR m_str = nullptr;

  CComBSTR() = default;
  CComBSTR(LPCOLESTR text) : m_str(SysAllocString(text)) {}
  CComBSTR(int len, LPCOLESTR text) : m_str(SysAllocStringLen(text, static_cast<UINT>(len))) {}
  explicit CComBSTR(std::wstring_view text)
      : m_str(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
  CComBSTR(CComBSTR&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }
  ~CComBSTR() { SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& other);
  CComBSTR& operator=(CComBSTR&& other) noexcept;
  CComBSTR& operator=(LPCOLESTR text);

  operator BSTR() const { return m_str; }
  // Address for an out parameter; the string held must be empty (null) first.
  BSTR* operator&() { return &m_str; }
  bool operator!() const { return m_str == nullptr; }

  unsigned int Length() const { return SysStringLen(m_str); }
  unsigned int ByteLength() const { return SysStringByteLen(m_str); }
  // A new allocated copy (null for null).
  BSTR Copy() const;
  HRESULT CopyTo(BSTR* target) const;
  void Attach(BSTR text);
  BSTR Detach();
  void Empty();

  HRESULT Append(LPCOLESTR text);
  HRESULT Append(LPCOLESTR text, int len);
  HRESULT Append(const CComBSTR& other);
  HRESULT AppendBSTR(BSTR text);
  CComBSTR& operator+=(LPCOLESTR text);
  CComBSTR& operator+=(const CComBSTR& other);

  HRESULT ToLower();
  HRESULT ToUpper();

  // Content comparison; null and empty compare equal as content, as the string reads.
  bool operator==(LPCOLESTR text) const;
  bool operator!=(LPCOLESTR text) const { return !(*this == text); }
  bool operator==(const CComBSTR& other) const;
  bool operator!=(const CComBSTR& other) const { return !(*this == other); }
  // Comparison with nullptr tests for a null string.
  bool operator==(std::nullptr_t) const { return m_str == nullptr; }
  bool operator!=(std::nullptr_t) const { return m_str != nullptr; }

  std::wstring_view View() const { return std::wstring_view(m_str ? m_str : L"", Length()); }
};
