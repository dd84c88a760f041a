/*
 * Allocates and frees length-prefixed strings and builds the owning CComBSTR on top of them. Every
 * new string comes from SysAllocStringLen, which places the length in front of the characters; the
 * pointer handed out is to the characters, and BlockOf steps back to the header. Replacing a
 * string follows one order: build the new one, free the old one, store the new pointer.
 */
#include "platform/base/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <memory>

#include "platform/base/WinError.h"

namespace {

// The allocation: the byte length, then the characters and a terminator.
struct BstrBlock {
  uint32_t byteLength;
  OLECHAR text[1];
};

constexpr size_t kHeader = offsetof(BstrBlock, text);
// Keeps the byte count within its 32-bit field, with room left for the header and the terminator.
constexpr UINT kMaxLength = (std::numeric_limits<uint32_t>::max() - 64) / sizeof(OLECHAR);

// Valid only for a non-null pointer from SysAllocStringLen; any other has no header in front and
// must not be freed here.
BstrBlock* BlockOf(BSTR text) { return reinterpret_cast<BstrBlock*>(reinterpret_cast<char*>(text) - kHeader); }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  if (len > kMaxLength) {
    return nullptr;
  }
  // A copy is written once (not zero-filled first); a string without text is all zeros.
  const bool copied = text && len;
  // With 4-byte characters, len 3 takes 4 + (3 + 1) * 4 = 20 bytes and records a byteLength of 12.
  const size_t size = kHeader + (static_cast<size_t>(len) + 1) * sizeof(OLECHAR);
  void* memory = copied ? std::malloc(size) : std::calloc(1, size);
  if (!memory) {
    return nullptr;
  }
  BstrBlock* block = static_cast<BstrBlock*>(memory);
  block->byteLength = static_cast<uint32_t>(len * sizeof(OLECHAR));
  if (copied) {
    // text is declared with one element, so the characters are reached by offset from the raw
    // memory.
    OLECHAR* chars = reinterpret_cast<OLECHAR*>(static_cast<char*>(memory) + kHeader);
    std::memcpy(chars, text, len * sizeof(OLECHAR));
    chars[len] = 0;
  }
  return block->text;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) {
    return nullptr;
  }
  size_t len = std::wcslen(text);
  if (len > kMaxLength) {
    return nullptr;
  }
  return SysAllocStringLen(text, static_cast<UINT>(len));
}

void SysFreeString(BSTR text) {
  if (text) {
    std::free(BlockOf(text));
  }
}

UINT SysStringByteLen(BSTR text) { return text ? BlockOf(text)->byteLength : 0; }

// Taken from the header, not by scanning, so null characters inside the string count.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT len) {
  if (!target) {
    return FALSE;
  }
  // Copied before the old string is freed, so text may point into *target, and a failed allocation
  // leaves *target as it was.
  BSTR copy = SysAllocStringLen(text, len);
  if (!copy) {
    return FALSE;
  }
  SysFreeString(*target);
  *target = copy;
  return TRUE;
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) {
    return FALSE;
  }
  size_t len = text ? std::wcslen(text) : 0;
  if (len > kMaxLength) {
    return FALSE;
  }
  return SysReAllocStringLen(target, text, static_cast<UINT>(len));
}

CComBSTR& CComBSTR::operator=(const CComBSTR& other) {
  // std::addressof is needed because the class overloads operator& to return the address of m_str.
  if (this != std::addressof(other)) {
    BSTR copy = other.Copy();
    SysFreeString(m_str);
    m_str = copy;
  }
  return *this;
}

CComBSTR& CComBSTR::operator=(CComBSTR&& other) noexcept {
  if (this != std::addressof(other)) {
    SysFreeString(m_str);
    m_str = other.m_str;
    other.m_str = nullptr;
  }
  return *this;
}

CComBSTR& CComBSTR::operator=(LPCOLESTR text) {
  // The string's own pointer needs no work. A pointer further into it is fine too, as the copy is
  // made before the free.
  if (text != m_str) {
    BSTR copy = SysAllocString(text);
    SysFreeString(m_str);
    m_str = copy;
  }
  return *this;
}

BSTR CComBSTR::Copy() const { return m_str ? SysAllocStringLen(m_str, Length()) : nullptr; }

HRESULT CComBSTR::CopyTo(BSTR* target) const {
  if (!target) {
    return E_POINTER;
  }
  *target = Copy();
  // Null is a valid copy of a null string; it means failure only when there was something to copy.
  return (m_str && !*target) ? E_OUTOFMEMORY : S_OK;
}

// Takes over ownership without copying; the caller must no longer free text.
void CComBSTR::Attach(BSTR text) {
  if (text != m_str) {
    SysFreeString(m_str);
    m_str = text;
  }
}

BSTR CComBSTR::Detach() {
  BSTR text = m_str;
  m_str = nullptr;
  return text;
}

void CComBSTR::Empty() {
  SysFreeString(m_str);
  m_str = nullptr;
}

HRESULT CComBSTR::Append(LPCOLESTR text, int len) {
  if (len < 0) {
    return E_INVALIDARG;
  }
  // A null string goes on even with len 0 and becomes an allocated empty one.
  if (len == 0 && m_str) {
    return S_OK;
  }
  UINT old = Length();
  // Added in 64 bits, so the sum cannot wrap before it is compared.
  if (static_cast<uint64_t>(old) + static_cast<uint64_t>(len) > kMaxLength) {
    return E_OUTOFMEMORY;
  }
  // Starts out all zeros with its terminator in place, so a null text with len 2 appends two null
  // characters.
  BSTR joined = SysAllocStringLen(nullptr, old + static_cast<UINT>(len));
  if (!joined) {
    return E_OUTOFMEMORY;
  }
  if (old) {
    std::memcpy(joined, m_str, old * sizeof(OLECHAR));
  }
  if (len && text) {
    std::memcpy(joined + old, text, static_cast<size_t>(len) * sizeof(OLECHAR));
  }
  // Freed only after both copies, so a string can be appended to itself.
  SysFreeString(m_str);
  m_str = joined;
  return S_OK;
}

HRESULT CComBSTR::Append(LPCOLESTR text) {
  if (!text) {
    return S_OK;
  }
  return Append(text, static_cast<int>(std::wcslen(text)));
}

HRESULT CComBSTR::Append(const CComBSTR& other) { return AppendBSTR(other.m_str); }

HRESULT CComBSTR::AppendBSTR(BSTR text) {
  if (!text) {
    return S_OK;
  }
  // Uses the stored length, so null characters inside text are carried over, unlike the overload
  // that scans for the terminator.
  return Append(text, static_cast<int>(SysStringLen(text)));
}

CComBSTR& CComBSTR::operator+=(LPCOLESTR text) {
  Append(text);
  return *this;
}

CComBSTR& CComBSTR::operator+=(const CComBSTR& other) {
  Append(other);
  return *this;
}

HRESULT CComBSTR::ToLower() {
  // Changes the characters in place; a null string has length 0, so m_str is not touched.
  for (UINT i = 0, n = Length(); i < n; ++i) {
    m_str[i] = static_cast<OLECHAR>(std::towlower(static_cast<wint_t>(m_str[i])));
  }
  return S_OK;
}

HRESULT CComBSTR::ToUpper() {
  for (UINT i = 0, n = Length(); i < n; ++i) {
    m_str[i] = static_cast<OLECHAR>(std::towupper(static_cast<wint_t>(m_str[i])));
  }
  return S_OK;
}

bool CComBSTR::operator==(LPCOLESTR text) const {
  // Compares the full stored length: a string holding a, null, b differs from L"a".
  return View() == std::wstring_view(text ? text : L"");
}

bool CComBSTR::operator==(const CComBSTR& other) const { return View() == other.View(); }
