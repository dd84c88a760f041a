// Value data between the store's form (as Windows stores it) and the form callers exchange
// (string data as WCHAR text), and the size protocol of the query functions.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"

namespace lmn45::registry {

bool IsStringType(DWORD type);
// Caller's bytes -> stored bytes (string types: cbData / sizeof(WCHAR) characters to UTF-16LE).
std::vector<BYTE> StoredForm(DWORD type, const BYTE* data, DWORD cbData);
// Stored bytes -> caller's bytes.
std::vector<BYTE> MemoryForm(const StoredValue& value);
// The data that RegGetValueW hands out for the RRF flags: type checks, terminated strings,
// REG_EXPAND_SZ expanded (type becomes REG_SZ) unless RRF_NOEXPAND.
LONG TypedForm(const StoredValue& value, DWORD flags, DWORD& type, std::vector<BYTE>& data);
// The size protocol: a null buffer asks for the size; a short buffer gets ERROR_MORE_DATA and
// the size needed.
LONG CopyOut(const std::vector<BYTE>& data, LPBYTE buffer, LPDWORD size);
// A name into a buffer of *chars characters (terminator included); *chars := its length.
LONG CopyName(const std::wstring& name, LPWSTR buffer, LPDWORD chars);
// %NAME% references replaced by the (Windows-style) environment's values; unknown names stay.
std::wstring ExpandReferences(const std::wstring& text);

}  // namespace lmn45::registry
