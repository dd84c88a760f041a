/*
 * Keeps a process-wide map from module handle to that module's table of resources and answers the
 * resource calls from it. A ResourceRegistration object enters a table and takes it out again when
 * destroyed. FindResourceW searches the table and returns the address of the matching entry as the
 * HRSRC, so LoadResource and SizeofResource read the entry directly, without the map or its lock.
 */
#include "platform/resource/Resource.h"

#include <cwchar>
#include <cwctype>
#include <map>
#include <mutex>
#include <vector>

#include "platform/module/Module.h"

namespace {

using lmn45::resource::ResourceEntry;

// The table is borrowed, not copied, so it must outlive its registration and any HRSRC taken from
// it.
struct ModuleResources {
  const ResourceEntry* entries;
  size_t count;
};

// Guards the map returned by Modules; registering, unregistering and searching each hold it.
std::mutex g_lock;
std::map<HMODULE, ModuleResources>& Modules() {
  // Modules that register resources depend on this library, so they unload before it.
  static std::map<HMODULE, ModuleResources> modules;
  return modules;
}

// A name or type as given: a number (MAKEINTRESOURCEW or "#123") or a text.
struct Key {
  bool isNumber;
  WORD number;
  std::wstring text;
};

Key KeyOf(LPCWSTR value) {
  // Has to come first: a numeric value is not a real pointer, and reading value[0] would
  // dereference it.
  if (IS_INTRESOURCE(value)) return {true, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value)), {}};
  if (value[0] == L'#') return {true, static_cast<WORD>(std::wcstoul(value + 1, nullptr, 10)), {}};
  return {false, 0, value};
}

// A number matches only entries without a text, and a text never matches a numbered entry. Equal
// lengths are checked first, so the loop can index both strings by one bound.
bool Matches(const Key& key, const wchar_t* text, WORD number) {
  if (key.isNumber) return text == nullptr && number == key.number;
  if (text == nullptr || std::wcslen(text) != key.text.size()) return false;
  for (size_t i = 0; i < key.text.size(); ++i)
    if (std::towupper(key.text[i]) != std::towupper(text[i])) return false;
  return true;
}

}  // namespace

namespace lmn45::resource {

ResourceRegistration::ResourceRegistration(const void* anchor, const ResourceEntry* entries, size_t count)
    : m_module(module::ModuleFromAddress(anchor)) {
  std::lock_guard<std::mutex> guard(g_lock);
  // A module has one table at a time; a second registration for it would replace the first.
  Modules()[m_module] = {entries, count};
}

ResourceRegistration::~ResourceRegistration() {
  std::lock_guard<std::mutex> guard(g_lock);
  Modules().erase(m_module);
}

}  // namespace lmn45::resource

extern "C" {

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  if (lpName == nullptr || lpType == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HMODULE module = hModule ? hModule : GetModuleHandleW(nullptr);
  Key name = KeyOf(lpName), type = KeyOf(lpType);
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Modules().find(module);
  // Tells the two misses apart: with no entry of the type the error concerns the type, otherwise
  // the name.
  bool typeSeen = false;
  if (it != Modules().end()) {
    for (size_t i = 0; i < it->second.count; ++i) {
      const ResourceEntry& entry = it->second.entries[i];
      if (!Matches(type, entry.type, entry.typeId)) continue;
      typeSeen = true;
      if (Matches(name, entry.name, entry.nameId))
        return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&entry));
    }
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
  if (hResInfo == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return const_cast<BYTE*>(reinterpret_cast<const ResourceEntry*>(hResInfo)->data);
}

// A loaded resource is already a plain pointer to its bytes, so there is nothing to lock or
// release.
LPVOID LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  if (hResInfo == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return reinterpret_cast<const ResourceEntry*>(hResInfo)->size;
}

}  // extern "C"
