/*
 * Converts registry value data between stored UTF-16LE and the wchar_t text callers use, and
 * copies results into callers' buffers. StoredForm and MemoryForm are the two directions;
 * TypedForm adds type checks, expansion and terminators. Data that is not a string passes through
 * unchanged.
 */
#include "platform/registry/RegData.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/base/Utf.h"
#include "platform/fs/Environment.h"

namespace lmn45::registry {
namespace {


DWORD TypeFlag(DWORD type) {
  switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    // A type without a flag can be read only when the caller admits every type.
    default: return 0;
  }
}

std::vector<BYTE> TextBytes(const std::wstring& text) {
  std::vector<BYTE> bytes(text.size() * sizeof(wchar_t));
  if (!text.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

}  // namespace

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<BYTE> StoredForm(DWORD type, const BYTE* data, DWORD cbData) {
  if (data == nullptr || cbData == 0) return {};
  if (!IsStringType(type)) return std::vector<BYTE>(data, data + cbData);
  // Bytes after the last whole character are dropped.
  std::wstring text(cbData / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
  return platform::ToUtf16LE(std::wstring_view(text.data(), text.size()));
}

std::vector<BYTE> MemoryForm(const StoredValue& value) {
  if (!IsStringType(value.type)) return value.data;
  return TextBytes(platform::FromUtf16LE(value.data.data(), value.data.size()));
}

LONG TypedForm(const StoredValue& value, DWORD flags, DWORD& type, std::vector<BYTE>& data) {
  type = value.type;
  // With all type flags set, the size check on binary data is skipped too.
  if ((flags & RRF_RT_ANY) != RRF_RT_ANY) {
    // Without RRF_NOEXPAND an expandable string is handed out as REG_SZ and admitted as one.
    bool expands = type == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND);
    DWORD admitted = TypeFlag(expands ? REG_SZ : type);
    if (admitted == 0 || !(flags & admitted)) return ERROR_UNSUPPORTED_TYPE;
    // RRF_RT_DWORD and RRF_RT_QWORD admit REG_BINARY data of the number's size only.
    if (type == REG_BINARY && (flags & (RRF_RT_REG_DWORD | RRF_RT_REG_QWORD))) {
      // With both number flags set, either 4 or 8 bytes will do.
      size_t size = value.data.size();
      if (!((flags & RRF_RT_REG_DWORD) && size == 4) && !((flags & RRF_RT_REG_QWORD) && size == 8))
        return ERROR_DATATYPE_MISMATCH;
    }
  }
  if (!IsStringType(type)) {
    data = value.data;
    return ERROR_SUCCESS;
  }
  std::wstring text = platform::FromUtf16LE(value.data.data(), value.data.size());
  if (type == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) {
    // Expansion works on a null-terminated string, so text after the first null is left out.
    size_t end = text.find(L'\0');
    text = ExpandReferences(end == std::wstring::npos ? text : text.substr(0, end));
    type = REG_SZ;
  }
  if (text.empty() || text.back() != L'\0') text += L'\0';
  // A REG_MULTI_SZ ends in two nulls: empty text gains both, and "a" with one null gains one more.
  if (type == REG_MULTI_SZ && (text.size() < 2 || text[text.size() - 2] != L'\0')) text += L'\0';
  data = TextBytes(text);
  return ERROR_SUCCESS;
}

LONG CopyOut(const std::vector<BYTE>& data, LPBYTE buffer, LPDWORD size) {
  // Without a size the room in a buffer is unknown, so only a call with neither passes.
  if (size == nullptr) return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(data.size());
  if (buffer == nullptr) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(buffer, data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LONG CopyName(const std::wstring& name, LPWSTR buffer, LPDWORD chars) {
  // The terminator needs room too: a name of 4 characters takes *chars of at least 5 and sets it
  // to 4. On ERROR_MORE_DATA *chars stays as it was.
  if (*chars < name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

std::wstring ExpandReferences(const std::wstring& text) {
  // The first call only asks for the size, terminator included.
  DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (size == 0) return text;
  std::wstring out(size, L'\0');
  // If the environment grew between the two calls, the result no longer fits and the text is
  // returned unexpanded.
  if (ExpandEnvironmentStringsW(text.c_str(), out.data(), size) > size) return text;
  out.resize(wcslen(out.c_str()));
  return out;
}

}  // namespace lmn45::registry
