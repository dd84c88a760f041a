// Keys as the registry functions see them: the hive and path of a key, the predefined keys,
// the table of open handles, the 32-bit view redirection and the merged classes view.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"

namespace lmn45::registry {

enum class Hive { Machine, Users, Classes };

// A key resolved inside one transaction. For the classes view, `user` and `machine` are the
// key in HKCU\Software\Classes and in HKLM\SOFTWARE\Classes (either may be 0).
struct Node {
  Hive hive = Hive::Machine;
  std::vector<std::wstring> path;  // below the hive (for Classes: below the classes root)
  KeyId id = 0;                    // Machine, Users
  KeyId user = 0, machine = 0;     // Classes
  REGSAM access = 0;

  bool IsClasses() const { return hive == Hive::Classes; }
  // The key that values are written to and read from first.
  KeyId Primary() const { return IsClasses() ? (user ? user : machine) : id; }
};

// Splits "a\b\c" into its names; empty names (doubled, leading or trailing backslashes) are
// skipped.
std::vector<std::wstring> SplitPath(LPCWSTR subKey);

// Whether a call with samDesired sees the 32-bit view.
bool Uses32BitView(REGSAM samDesired);

// The node of a predefined or open handle; ERROR_INVALID_HANDLE or ERROR_KEY_DELETED.
LONG ResolveHandle(Transaction& t, HKEY key, Node& node);
// The node of base\names in the given view: ERROR_FILE_NOT_FOUND when it does not exist.
LONG OpenNode(Transaction& t, const Node& base, const std::vector<std::wstring>& names, bool view32, Node& node);
// As OpenNode, creating the missing keys; *created tells whether the last key was made.
LONG CreateNode(Transaction& t, const Node& base, const std::vector<std::wstring>& names, bool view32, Node& node,
                bool* created);

// Subkey names and values of a node (merged for the classes view), in enumeration order.
std::vector<std::wstring> NodeSubkeys(Transaction& t, const Node& node);
std::vector<StoredValue> NodeValues(Transaction& t, const Node& node);
std::optional<StoredValue> NodeValue(Transaction& t, const Node& node, const std::wstring& name);

// RegDeleteTreeW with lpSubKey seen in the given view (KEY_WOW64_32KEY, KEY_WOW64_64KEY, or 0
// for the process's own), as RegDeleteKeyExW takes one.
LONG DeleteTreeInView(HKEY hKey, LPCWSTR lpSubKey, REGSAM view);

// Enter a node into the handle table, and remove a handle.
HKEY MakeKeyHandle(const Node& node, REGSAM access);
bool CloseKeyHandle(HKEY key);
bool IsPredefined(HKEY key);

}  // namespace lmn45::registry
