// The registry database: one SQLite file in the root, opened per process (again after a fork
// or when LMN45_ROOT names another root), in WAL mode with a busy time-out so that several
// processes read and write at once. Keys form a tree of rows (id, parent, name); ids are never
// reused, so a handle that remembers an id notices when its key was deleted. Every call of the
// registry functions runs in one Transaction.
//
// The file is readable by every user (mode 0644, and its WAL files are kept, not deleted when
// the last writer closes, so that a reader who may not create them still finds them); it is
// written by the users who may write it (root and its owner, who administer the registry).
// A process of any other user opens it read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

struct sqlite3;

namespace lmn45::registry {

typedef int64_t KeyId;  // 0 = no key

// A failure of the database (reported as ERROR_REGISTRY_IO_FAILED).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct StoredValue {
  std::wstring name;
  DWORD type = 0;
  std::vector<BYTE> data;  // as Windows stores it
};

// One transaction on the process's connection; holds the process-wide registry lock. Write
// transactions take the database's write lock at once (BEGIN IMMEDIATE). Rolled back unless
// Commit() was called.
class Transaction {
 public:
  explicit Transaction(bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();
  // Whether this process may change the store (false: it opened the store read-only; its
  // write transactions read only, and the registry functions refuse their changes).
  bool MayWrite() const;

  KeyId MachineRoot() const { return 1; }
  KeyId UsersRoot() const { return 2; }

  bool Exists(KeyId key);
  KeyId Child(KeyId parent, const std::wstring& name);
  KeyId CreateChild(KeyId parent, const std::wstring& name);
  // Subkey names in name order (case-insensitive).
  std::vector<std::wstring> SubkeyNames(KeyId key);
  bool HasSubkeys(KeyId key);

  std::optional<StoredValue> GetValue(KeyId key, const std::wstring& name);
  void SetValue(KeyId key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data);
  bool DeleteValue(KeyId key, const std::wstring& name);
  // Values in creation order.
  std::vector<StoredValue> Values(KeyId key);

  // Removes one key and its values (the caller has checked that it has no subkeys).
  void DeleteKey(KeyId key);
  // Removes everything below key; the key itself too unless keepKey.
  void DeleteTree(KeyId key, bool keepKey);

 private:
  sqlite3* m_db;
  bool m_done = false;
};

// The fold under which names compare (upper case, independent of the process locale).
std::wstring FoldName(const std::wstring& name);

}  // namespace lmn45::registry
