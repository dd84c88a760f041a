/*
 * Implements the Windows registry functions on top of the SQLite store. A typical call goes
 * through Run, which opens one Transaction; ResolveHandle then turns the handle into a Node, the
 * rights in that node are tested with Allows, and the store is read or changed through the node.
 * Opening and creating also check what this process may do and record the granted rights in the
 * new handle, which is made after the transaction has ended. Results reach the caller's buffers
 * through CopyOut and CopyName, after MemoryForm or TypedForm has converted the data. Bodies
 * passed to Run report errors by return value, and a write is committed only when that value is
 * ERROR_SUCCESS.
 */
#include "platform/registry/Registry.h"

#include <cstring>
#include <exception>

#include "platform/registry/RegData.h"
#include "platform/registry/RegKeys.h"
#include "platform/registry/RegStore.h"

using namespace lmn45::registry;

namespace {

// These two bits choose which tree a path is looked up in; they are not rights, so they must not
// end up in a handle's access mask.
constexpr REGSAM kViewBits = KEY_WOW64_32KEY | KEY_WOW64_64KEY;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

// The rights that change a key, its values or its subkeys.
constexpr REGSAM kChangeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// The rights a handle gets: MAXIMUM_ALLOWED is everything for a process that may change the
// store, else reading.
REGSAM GrantedAccess(REGSAM samDesired, bool mayWrite) {
  // For example, KEY_READ | KEY_WOW64_32KEY (0x00020219) becomes plain KEY_READ (0x00020019).
  REGSAM access = samDesired & ~kViewBits;
  // The request bit replaces the whole mask, so rights named next to it have no effect.
  if (access & kMaximumAllowed) return mayWrite ? KEY_ALL_ACCESS : KEY_READ;
  return access;
}

// A process that may not change the store is refused handles that could.
LONG CheckAccess(REGSAM samDesired, bool mayWrite) {
  // The test uses the granted mask, not the requested one: for a read-only process MAXIMUM_ALLOWED
  // has already become KEY_READ, which holds no change right and passes, while KEY_WRITE
  // (0x00020006) holds KEY_SET_VALUE and KEY_CREATE_SUB_KEY and is refused.
  return !mayWrite && (GrantedAccess(samDesired, mayWrite) & kChangeRights) ? static_cast<LONG>(ERROR_ACCESS_DENIED)
                                                                          : static_cast<LONG>(ERROR_SUCCESS);
}

// Each bit of right must be present; a partial match of a combined mask does not count.
bool Allows(const Node& node, REGSAM right) { return (node.access & right) == right; }

// Runs one registry call in a transaction; store failures become ERROR_REGISTRY_IO_FAILED and
// nothing throws out of the registry functions.
template <class F>
LONG Run(bool write, F&& body) {
  try {
    // Constructed inside the try block, so that a failure to open the store or begin the
    // transaction is turned into an error code as well.
    Transaction t(write);
    LONG result = body(t);
    // A body that returns an error after changing something leaves t uncommitted, and its
    // destructor rolls the changes back.
    if (write && result == ERROR_SUCCESS) t.Commit();
    return result;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  } catch (...) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

// A null name and an empty name mean the same value, the key's unnamed default value; constructing
// a wstring from null would be undefined.
std::wstring ValueName(LPCWSTR name) { return name ? std::wstring(name) : std::wstring(); }

// The key that a value change goes to: HKCU for a classes key that exists there, else HKLM.
KeyId WriteTarget(const Node& node) { return node.Primary(); }

// Looks the key up first and checks access second, so a failed lookup reports its own error. The
// outputs are meaningful only on ERROR_SUCCESS, since *mayWrite is not set when the handle does
// not resolve.
LONG OpenSubkey(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, Node& result, bool* mayWrite) {
  return Run(false, [&](Transaction& t) {
    Node base;
    LONG rc = ResolveHandle(t, hKey, base);
    if (rc != ERROR_SUCCESS) return rc;
    *mayWrite = t.MayWrite();
    rc = OpenNode(t, base, SplitPath(lpSubKey), Uses32BitView(samDesired), result);
    return rc == ERROR_SUCCESS ? CheckAccess(samDesired, *mayWrite) : rc;
  });
}

}  // namespace

// A null or empty path selects hKey itself, which is emptied but kept; view matters only when
// there is a path to walk. Outside the classes view the second key in the loop is 0 and is
// skipped.
LONG lmn45::registry::DeleteTreeInView(HKEY hKey, LPCWSTR lpSubKey, REGSAM view) {
  return Run(true, [&](Transaction& t) {
    Node base, node;
    LONG rc = ResolveHandle(t, hKey, base);
    if (rc != ERROR_SUCCESS) return rc;
    bool keepKey = lpSubKey == nullptr || SplitPath(lpSubKey).empty();
    if (keepKey) {
      node = base;
    } else {
      rc = OpenNode(t, base, SplitPath(lpSubKey), Uses32BitView(view), node);
      if (rc != ERROR_SUCCESS) return rc;
    }
    if (!t.MayWrite()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    // In the classes view the tree goes from both hives, so that none of it stays visible.
    for (KeyId key : {node.IsClasses() ? node.user : node.id, node.IsClasses() ? node.machine : KeyId(0)})
      if (key) t.DeleteTree(key, keepKey);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

extern "C" {

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Node node;
  bool mayWrite = false;
  LONG rc = OpenSubkey(hKey, lpSubKey, samDesired, node, &mayWrite);
  // The handle stores the resolved rights, never the MAXIMUM_ALLOWED bit, because later calls
  // compare single rights against this mask.
  if (rc == ERROR_SUCCESS) *phkResult = MakeKeyHandle(node, GrantedAccess(samDesired, mayWrite));
  return rc;
}

LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  // Asking for the maximum lets a read-only process open the key for reading; a fixed
  // KEY_ALL_ACCESS would be refused by CheckAccess.
  return RegOpenKeyExW(hKey, lpSubKey, 0, kMaximumAllowed, phkResult);
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
  if (phkResult == nullptr || lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Node node;
  bool created = false, mayWrite = false;
  LONG rc = Run(true, [&](Transaction& t) {
    Node base;
    LONG r = ResolveHandle(t, hKey, base);
    if (r != ERROR_SUCCESS) return r;
    mayWrite = t.MayWrite();
    bool view32 = Uses32BitView(samDesired);
    std::vector<std::wstring> names = SplitPath(lpSubKey);
    // The limit applies to each path component, not to the whole path: three names of 200
    // characters pass, one of 256 fails. It is checked before anything is created.
    for (const std::wstring& name : names)
      if (name.size() > 255) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    // An existing key is opened, not replaced; created then stays false and the disposition
    // becomes REG_OPENED_EXISTING_KEY.
    r = OpenNode(t, base, names, view32, node);
    if (r == ERROR_SUCCESS) return CheckAccess(samDesired, mayWrite);
    // A refusal is final. Other lookup failures, such as a missing key, go on to creation.
    if (r == ERROR_ACCESS_DENIED) return r;
    // The handle needs this right only when a key really has to be created; opening an existing
    // one above does not ask for it.
    if (!Allows(base, KEY_CREATE_SUB_KEY)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    return CreateNode(t, base, names, view32, node, &created);
  });
  // The creation is committed by now, so the handle cannot refer to a key that was rolled back. On
  // failure *phkResult stays null and the disposition is untouched.
  if (rc != ERROR_SUCCESS) return rc;
  *phkResult = MakeKeyHandle(node, GrantedAccess(samDesired, mayWrite));
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  // RegCreateKeyExW rejects a null path, hence the empty string. Because full access is requested,
  // a read-only process is refused even for a key that exists, unlike in RegOpenKeyW.
  return RegCreateKeyExW(hKey, lpSubKey ? lpSubKey : L"", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                         nullptr, phkResult, nullptr);
}

LONG RegCloseKey(HKEY hKey) {
  // Predefined keys are constants that MakeKeyHandle did not create, so there is nothing to
  // release.
  if (IsPredefined(hKey)) return ERROR_SUCCESS;
  return CloseKeyHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
  // Both pointers may be null, which lets a caller ask only for the type or for whether the value
  // exists.
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  return Run(false, [&](Transaction& t) {
    Node node;
    LONG rc = ResolveHandle(t, hKey, node);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allows(node, KEY_QUERY_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    auto value = NodeValue(t, node, ValueName(lpValueName));
    if (!value) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // Set before the copy, so the caller learns the type even when CopyOut then reports an error.
    if (lpType) *lpType = value->type;
    // Sizes refer to the in-memory form: "ab" with its terminator is 6 bytes in the store but 12
    // here where WCHAR has 4 bytes.
    return CopyOut(MemoryForm(*value), lpData, lpcbData);
  });
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
  // Null data with a count of 0 is valid and stores an empty value.
  if (lpData == nullptr && cbData != 0) return ERROR_NOACCESS;
  return Run(true, [&](Transaction& t) {
    Node node;
    LONG rc = ResolveHandle(t, hKey, node);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allows(node, KEY_SET_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    KeyId target = WriteTarget(node);
    if (target == 0) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    t.SetValue(target, ValueName(lpValueName), dwType, StoredForm(dwType, lpData, cbData));
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, LPVOID pvData,
                  LPDWORD pcbData) {
  // Remembered before CopyOut gets pcbData and can change the count, so that zeroing on failure
  // covers exactly the buffer the caller supplied. Without pcbData it is 0 and nothing is cleared.
  DWORD capacity = pcbData ? *pcbData : 0;
  auto fail = [&](LONG rc) {
    if ((dwFlags & RRF_ZEROONFAILURE) && pvData && rc != ERROR_SUCCESS) std::memset(pvData, 0, capacity);
    return rc;
  };
  // REG_EXPAND_SZ may be asked for by name only with RRF_NOEXPAND, since expanded data comes back
  // as REG_SZ. So 0x00000006 (REG_SZ or REG_EXPAND_SZ) is rejected, 0x10000006 is accepted, and
  // the full RRF_RT_ANY mask is accepted either way.
  if ((pvData != nullptr && pcbData == nullptr) || (dwFlags & RRF_RT_ANY) == 0 ||
      ((dwFlags & RRF_RT_ANY) != RRF_RT_ANY && (dwFlags & RRF_RT_REG_EXPAND_SZ) && !(dwFlags & RRF_NOEXPAND)))
    return fail(ERROR_INVALID_PARAMETER);
  // The 32-bit flag wins if both are given; 0 leaves the choice to the default of Uses32BitView.
  REGSAM view = (dwFlags & RRF_SUBKEY_WOW6432KEY) ? KEY_WOW64_32KEY
                : (dwFlags & RRF_SUBKEY_WOW6464KEY) ? KEY_WOW64_64KEY
                                                    : 0;
  // Kept outside the lambda so that conversion and expansion run after the transaction has
  // released the registry lock.
  std::optional<StoredValue> value;
  LONG rc = Run(false, [&](Transaction& t) {
    Node base, node;
    LONG r = ResolveHandle(t, hkey, base);
    if (r != ERROR_SUCCESS) return r;
    if (lpSubKey && *lpSubKey) {
      r = OpenNode(t, base, SplitPath(lpSubKey), Uses32BitView(view), node);
      if (r != ERROR_SUCCESS) return r;
      // A node reached by path has no handle of its own to take rights from; KEY_READ includes
      // KEY_QUERY_VALUE, so the check below passes. Without a subkey the rights of hkey itself
      // decide.
      node.access = KEY_READ;
    } else {
      node = base;
    }
    if (!Allows(node, KEY_QUERY_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    value = NodeValue(t, node, ValueName(lpValue));
    return static_cast<LONG>(value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  });
  if (rc != ERROR_SUCCESS) return fail(rc);
  DWORD type = value->type;
  std::vector<BYTE> data;
  rc = TypedForm(*value, dwFlags, type, data);
  if (rc != ERROR_SUCCESS) return fail(rc);
  if (pdwType) *pdwType = type;
  // fail passes ERROR_SUCCESS through unchanged and otherwise clears the buffer if
  // RRF_ZEROONFAILURE asks for it.
  return fail(CopyOut(data, static_cast<LPBYTE>(pvData), pcbData));
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return Run(true, [&](Transaction& t) {
    Node node;
    LONG rc = ResolveHandle(t, hKey, node);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allows(node, KEY_SET_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    std::wstring name = ValueName(lpValueName);
    // Stops at the first hit, so one call removes one value. If a classes value exists in both
    // hives, the first call deletes the user's, reads then show the machine's, and a second call
    // deletes that one.
    for (KeyId key : {node.Primary(), node.IsClasses() ? node.machine : KeyId(0)})
      if (key && t.DeleteValue(key, name)) return static_cast<LONG>(ERROR_SUCCESS);
    return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  });
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                   LPDWORD lpcchClass, struct _FILETIME* lpftLastWriteTime) {
  if (lpName == nullptr || lpcchName == nullptr) return ERROR_INVALID_PARAMETER;
  return Run(false, [&](Transaction& t) {
    Node node;
    LONG rc = ResolveHandle(t, hKey, node);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allows(node, KEY_ENUMERATE_SUB_KEYS)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    // The list is built anew for each call, so an index is a position in the current state: after
    // deleting subkey 0, the former subkey 1 is at 0, and a loop counting upwards would skip it.
    std::vector<std::wstring> names = NodeSubkeys(t, node);
    if (dwIndex >= names.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    rc = CopyName(names[dwIndex], lpName, lpcchName);
    if (rc == ERROR_SUCCESS && lpClass && lpcchClass && *lpcchClass > 0) {
      lpClass[0] = L'\0';
      *lpcchClass = 0;
    }
    return rc;
  });
}

LONG RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
  // RegEnumKeyExW needs a count it can write to; the updated length is dropped because this
  // signature cannot return it.
  DWORD size = cchName;
  return RegEnumKeyExW(hKey, dwIndex, lpName, &size, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpValueName == nullptr || lpcchValueName == nullptr || (lpData != nullptr && lpcbData == nullptr))
    return ERROR_INVALID_PARAMETER;
  return Run(false, [&](Transaction& t) {
    Node node;
    LONG rc = ResolveHandle(t, hKey, node);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allows(node, KEY_QUERY_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    std::vector<StoredValue> values = NodeValues(t, node);
    if (dwIndex >= values.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    const StoredValue& value = values[dwIndex];
    // The name goes first: if it cannot be copied, neither the type nor the data is written.
    rc = CopyName(value.name, lpValueName, lpcchValueName);
    if (rc != ERROR_SUCCESS) return rc;
    if (lpType) *lpType = value.type;
    return CopyOut(MemoryForm(value), lpData, lpcbData);
  });
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      struct _FILETIME* lpftLastWriteTime) {
  return Run(false, [&](Transaction& t) {
    Node node;
    LONG rc = ResolveHandle(t, hKey, node);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allows(node, KEY_QUERY_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    // Uses the same merged lists as RegEnumKeyExW and RegEnumValueW, so the counts match the
    // indexes those accept.
    std::vector<std::wstring> subkeys = NodeSubkeys(t, node);
    std::vector<StoredValue> values = NodeValues(t, node);
    DWORD maxSubkey = 0, maxName = 0, maxData = 0;
    for (const std::wstring& name : subkeys) maxSubkey = std::max<DWORD>(maxSubkey, static_cast<DWORD>(name.size()));
    for (const StoredValue& value : values) {
      // Name lengths leave out the terminator: with names of 1 and 4 characters the answer is 4,
      // and a buffer for enumeration needs 5.
      maxName = std::max<DWORD>(maxName, static_cast<DWORD>(value.name.size()));
      maxData = std::max<DWORD>(maxData, static_cast<DWORD>(MemoryForm(value).size()));
    }
    // Must come before the count is set to 0, because the test relies on the caller's original
    // buffer size.
    if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = L'\0';
    if (lpcchClass) *lpcchClass = 0;
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(subkeys.size());
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSubkey;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = static_cast<DWORD>(values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    // Registry.h only declares struct _FILETIME, so its size, two 32-bit halves, is written out.
    if (lpftLastWriteTime) std::memset(lpftLastWriteTime, 0, 8);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  return Run(true, [&](Transaction& t) {
    Node base, node;
    LONG rc = ResolveHandle(t, hKey, base);
    if (rc != ERROR_SUCCESS) return rc;
    rc = OpenNode(t, base, SplitPath(lpSubKey), Uses32BitView(samDesired), node);
    if (rc != ERROR_SUCCESS) return rc;
    if (!t.MayWrite()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    // In the classes view only this one key is deleted; a machine key of the same path stays and
    // becomes visible, whereas DeleteTreeInView removes both.
    KeyId key = node.Primary();
    // Hive roots, the user's own key and the root of the classes view stay.
    if (node.path.empty() || (node.hive == Hive::Users && node.path.size() == 1))
      return static_cast<LONG>(ERROR_ACCESS_DENIED);
    // DeleteKey removes a single key, so its children would be left without a parent. Only the
    // chosen hive's key is examined, not the merged view.
    if (t.HasSubkeys(key)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    t.DeleteKey(key);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

// Passing 0 as the access mask selects the process's default view.
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return RegDeleteKeyExW(hKey, lpSubKey, 0, 0); }

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteTreeInView(hKey, lpSubKey, 0); }


LONG RegFlushKey(HKEY hKey) {
  // Each change was committed by its own call, so nothing is left to write; the call only reports
  // whether the handle is still valid.
  return Run(false, [&](Transaction& t) {
    Node node;
    return ResolveHandle(t, hKey, node);
  });
}

}  // extern "C"
