// Registrar scripts: a tree of registry keys in text, run forwards to register and backwards
// to unregister. The script's root is HKCR (the machine's or the user's classes); a key is a
// name, optionally "= s 'text'" or "= d 'number'" for its default value, optionally a block in
// braces of values ("val Name = s 'text'") and subkeys. A key marked NoRemove is kept on
// unregistration (its subkeys are still visited); ForceRemove deletes the key's tree before
// it is written again; every other key is deleted with its whole tree on unregistration.
// "%NAME%" in names and data is replaced from the replacement map ("%%" stands for "%").
#pragma once

#include <map>
#include <string>

#include "platform/base/WinTypes.h"
#include "platform/registry/Registry.h"

namespace lmn45::halsvc {

using Replacements = std::map<std::wstring, std::wstring>;

// S_OK, E_UNEXPECTED for a script that does not parse or names an unknown replacement, or
// the registry's error as an HRESULT.
HRESULT RunRegistrarScript(const std::wstring& script, const Replacements& replacements, bool doRegister,
                           bool perUser);

// Sets a REG_SZ value of an open key, its terminator counted; null name: the default value.
LONG SetStringValue(HKEY key, const wchar_t* name, const std::wstring& text);

// The text of a registrar script compiled into the module that holds anchor (resource type
// "REGISTRY", UTF-16LE with its byte-order mark), or empty.
std::wstring LoadRegistrarScript(const void* anchor, WORD resourceId);

}  // namespace lmn45::halsvc
