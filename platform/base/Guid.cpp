/*
 * Converts GUIDs to and from text and supplies the task allocator for the strings handed out.
 * Parsing is layered: ReadHex reads a run of digits, ParseBare the dashed form and ParseBraced the
 * braces around it, each advancing one shared pointer. Results are built in a local GUID and
 * stored only once the whole text has matched.
 */
#include "platform/base/Guid.h"

#include <atomic>
#include <cstdlib>
#include <cwchar>

#include "platform/base/WinError.h"

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

// Atomic, so a resolver can be set while other threads convert; null until one is set.
std::atomic<lmn45::platform::ProgIdResolver> g_progIdResolver{nullptr};

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') {
    return c - L'0';
  }
  if (c >= L'a' && c <= L'f') {
    return c - L'a' + 10;
  }
  if (c >= L'A' && c <= L'F') {
    return c - L'A' + 10;
  }
  return -1;
}

// Reads `digits` hex digits at *p and moves past them.
bool ReadHex(const wchar_t*& p, int digits, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    // The terminator is no hex digit, so a short text stops here and is not read past its end.
    int h = HexValue(p[i]);
    if (h < 0) {
      return false;
    }
    // Each digit shifts the value by four bits: "1A" gives 1, then 0x1A = 26.
    v = (v << 4) | static_cast<uint64_t>(h);
  }
  p += digits;
  *value = v;
  return true;
}

// The 36 characters XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX; p is left after them.
bool ParseBare(const wchar_t*& p, GUID* out) {
  uint64_t v = 0;
  GUID g{};
  // The dash is looked at only after eight digits matched, so p is then at most on the terminator.
  if (!ReadHex(p, 8, &v) || *p++ != L'-') {
    return false;
  }
  g.Data1 = static_cast<DWORD>(v);
  if (!ReadHex(p, 4, &v) || *p++ != L'-') {
    return false;
  }
  g.Data2 = static_cast<WORD>(v);
  if (!ReadHex(p, 4, &v) || *p++ != L'-') {
    return false;
  }
  g.Data3 = static_cast<WORD>(v);
  // Data4 is split in the text: two bytes, a dash, then six bytes, each byte as two digits in
  // array order.
  for (int i = 0; i < 2; ++i) {
    if (!ReadHex(p, 2, &v)) {
      return false;
    }
    g.Data4[i] = static_cast<BYTE>(v);
  }
  if (*p++ != L'-') {
    return false;
  }
  for (int i = 2; i < 8; ++i) {
    if (!ReadHex(p, 2, &v)) {
      return false;
    }
    g.Data4[i] = static_cast<BYTE>(v);
  }
  *out = g;
  return true;
}

bool ParseBraced(LPCOLESTR text, GUID* out) {
  const wchar_t* p = text;
  if (*p++ != L'{') {
    return false;
  }
  GUID g{};
  // The last test refuses anything after the closing brace.
  if (!ParseBare(p, &g) || *p++ != L'}' || *p != L'\0') {
    return false;
  }
  *out = g;
  return true;
}

HRESULT AllocGuidString(REFGUID guid, LPOLESTR* out) {
  if (!out) {
    return E_INVALIDARG;
  }
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!*out) {
    return E_OUTOFMEMORY;
  }
  // 32 digits, 4 dashes, 2 braces and the terminator make 39.
  StringFromGUID2(guid, *out, 39);
  return S_OK;
}

}  // namespace

bool lmn45::platform::ParseGuid(LPCOLESTR text, GUID* out) {
  if (!text || !out) {
    return false;
  }
  // The first character alone picks the form, so an opening brace without its closing one fails
  // and is not retried as bare.
  if (text[0] == L'{') {
    return ParseBraced(text, out);
  }
  const wchar_t* p = text;
  GUID g{};
  if (!ParseBare(p, &g) || *p != L'\0') {
    return false;
  }
  *out = g;
  return true;
}

void lmn45::platform::SetProgIdResolver(ProgIdResolver resolver) { g_progIdResolver.store(resolver); }

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID pclsid) {
  if (!text || !pclsid) {
    return E_INVALIDARG;
  }
  // Text with an opening brace never reaches the resolver, even when malformed.
  if (text[0] == L'{') {
    if (ParseBraced(text, pclsid)) {
      return S_OK;
    }
    *pclsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  auto resolver = g_progIdResolver.load();
  // Loaded once above, so the pointer tested is the one called, even if another thread replaces it
  // meanwhile.
  if (resolver && text[0] != L'\0' && SUCCEEDED(resolver(text, pclsid))) {
    return S_OK;
  }
  *pclsid = GUID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, LPIID piid) {
  if (!text || !piid) {
    return E_INVALIDARG;
  }
  // On failure piid keeps its old value, while CLSIDFromString zeroes its result.
  return ParseBraced(text, piid) ? S_OK : E_INVALIDARG;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
  if (!buffer || cchMax < 39) {
    return 0;
  }
  std::swprintf(buffer, 39, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return 39;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) { return AllocGuidString(clsid, out); }

HRESULT StringFromIID(REFIID iid, LPOLESTR* out) { return AllocGuidString(iid, out); }

// Zero still yields a block, so null means out of memory.
LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

// Size 0 keeps a one-byte block, as realloc with 0 may free it. On failure the old block stays
// valid and the caller still owns it.
LPVOID CoTaskMemRealloc(LPVOID memory, SIZE_T size) { return std::realloc(memory, size ? size : 1); }

void CoTaskMemFree(LPVOID memory) { std::free(memory); }
