#include "platform/registry/RegStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <locale.h>
#include <mutex>
#include <unordered_map>

#include "platform/base/Utf.h"
#include "platform/fs/Root.h"
#include "platform/fs/SharedFolder.h"

namespace lmn45::registry {
namespace {

using platform::FromUtf8;
using platform::ToUtf8;

// Rows 1 and 2 are the two stored hives. Names keep their case; `fold` is the compared form.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
    " UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(1, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(2, NULL, 'HKEY_USERS', 'HKEY_USERS');";

constexpr int kBusyTimeoutMs = 60000;

std::recursive_mutex g_lock;
sqlite3* g_db = nullptr;
std::string g_dbPath;
pid_t g_dbPid = 0;
bool g_dbWritable = false;
// Connections inherited through fork() are left alone (closing them would disturb the parent's
// locks); they stay reachable here.
std::vector<sqlite3*> g_abandoned;
// The prepared statements of g_db by their SQL text, each kept between uses (reset, bindings
// cleared): a registry call runs a few statements many times, and compiling each anew cost
// more than running it. They go with their connection.
std::unordered_map<std::string, sqlite3_stmt*> g_statements;

// Finalizes the statements kept for g_db (before it is closed).
void FinalizeStatements() {
  for (auto& [sql, stmt] : g_statements) sqlite3_finalize(stmt);
  g_statements.clear();
}

void Check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw StoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw StoreError(std::string("registry: ") + text);
  }
}

std::string DatabasePath() {
  platform::fs::OpenRootFolder(true);  // made 0755 where missing, whatever the umask
  return platform::fs::Root() + "/registry.db";
}

// The process's connection for the current root (opened, and the schema made, on first use).
sqlite3* Connection() {
  std::string path = DatabasePath();
  if (g_db != nullptr && g_dbPid != getpid()) {
    g_abandoned.push_back(g_db);  // its statements stay with it, unused
    g_statements.clear();
    g_db = nullptr;
  }
  if (g_db != nullptr && g_dbPath == path) return g_db;
  if (g_db != nullptr) {
    FinalizeStatements();
    sqlite3_close(g_db);
    g_db = nullptr;
  }
  // A store that exists and that this process's user may not write is read (the store of
  // another user's root: its machine keys are readable by everyone).
  const bool exists = ::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0;
  const bool writable = !exists || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      path.c_str(), &db,
      (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw StoreError("registry: cannot open " + path + ": " + text);
  }
  try {
    if (!exists) ::chmod(path.c_str(), 0644);  // whatever the process's umask
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (writable) {
      int keep = 1;
      sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
      Exec(db, "PRAGMA journal_mode=WAL;");
      Exec(db, "PRAGMA synchronous=NORMAL;");
      Exec(db, "BEGIN IMMEDIATE;");
      try {
        Exec(db, kSchema);
        Exec(db, "COMMIT;");
      } catch (...) {
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
      }
    }
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  g_db = db;
  g_dbPath = path;
  g_dbPid = getpid();
  g_dbWritable = writable;
  return g_db;
}

// A prepared statement of g_db for one use: the kept one of its SQL text when that is free,
// else a new one. On scope exit it is reset (its read of the database ends there) and kept for
// the next use, or finalized when one of the same text is kept already.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : m_db(db), m_sql(sql) {
    if (db == g_db) {
      auto kept = g_statements.find(m_sql);
      if (kept != g_statements.end()) {
        m_stmt = kept->second;
        g_statements.erase(kept);
        return;
      }
    }
    Check(db, sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr), "registry: prepare");
  }
  ~Statement() {
    if (m_stmt == nullptr) return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    if (m_db != g_db || !g_statements.emplace(std::move(m_sql), m_stmt).second) sqlite3_finalize(m_stmt);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value) {
    Check(m_db, sqlite3_bind_int64(m_stmt, index, value), "registry: bind");
    return *this;
  }
  Statement& Bind(int index, const std::string& text) {
    Check(m_db, sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
          "registry: bind");
    return *this;
  }
  Statement& Bind(int index, const std::vector<BYTE>& blob) {
    static const BYTE empty = 0;
    Check(m_db,
          sqlite3_bind_blob(m_stmt, index, blob.empty() ? &empty : blob.data(), static_cast<int>(blob.size()),
                            SQLITE_TRANSIENT),
          "registry: bind");
    return *this;
  }
  // True while a row is available.
  bool Step() {
    int rc = sqlite3_step(m_stmt);
    Check(m_db, rc, "registry: step");
    return rc == SQLITE_ROW;
  }
  int64_t Int(int column) { return sqlite3_column_int64(m_stmt, column); }
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(m_stmt, column))
                : std::string();
  }
  std::vector<BYTE> Blob(int column) {
    const BYTE* data = static_cast<const BYTE*>(sqlite3_column_blob(m_stmt, column));
    int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::vector<BYTE>(data, data + size) : std::vector<BYTE>();
  }

 private:
  sqlite3* m_db;
  std::string m_sql;
  sqlite3_stmt* m_stmt = nullptr;
};

locale_t FoldLocale() {
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

}  // namespace

std::wstring FoldName(const std::wstring& name) {
  std::wstring folded(name);
  locale_t locale = FoldLocale();
  for (wchar_t& c : folded) {
    if (c >= L'a' && c <= L'z')
      c = static_cast<wchar_t>(c - L'a' + L'A');
    else if (c >= 0x80 && locale != static_cast<locale_t>(0))
      c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
  }
  return folded;
}

Transaction::Transaction(bool write) {
  g_lock.lock();
  try {
    m_db = Connection();
    Statement(m_db, write && g_dbWritable ? "BEGIN IMMEDIATE;" : "BEGIN;").Step();
  } catch (...) {
    g_lock.unlock();
    throw;
  }
}

Transaction::~Transaction() {
  if (!m_done) {
    try {
      Statement(m_db, "ROLLBACK;").Step();
    } catch (...) {
      // A transaction that the database ended by itself (after a failure) has nothing to undo.
    }
  }
  g_lock.unlock();
}

bool Transaction::MayWrite() const { return g_dbWritable; }

void Transaction::Commit() {
  Statement(m_db, "COMMIT;").Step();
  m_done = true;
}

bool Transaction::Exists(KeyId key) {
  Statement s(m_db, "SELECT 1 FROM keys WHERE id = ?;");
  return s.Bind(1, key).Step();
}

KeyId Transaction::Child(KeyId parent, const std::wstring& name) {
  Statement s(m_db, "SELECT id FROM keys WHERE parent = ? AND fold = ?;");
  s.Bind(1, parent).Bind(2, ToUtf8(FoldName(name)));
  return s.Step() ? s.Int(0) : 0;
}

KeyId Transaction::CreateChild(KeyId parent, const std::wstring& name) {
  Statement s(m_db, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?);");
  s.Bind(1, parent).Bind(2, ToUtf8(name)).Bind(3, ToUtf8(FoldName(name))).Step();
  return sqlite3_last_insert_rowid(m_db);
}

std::vector<std::wstring> Transaction::SubkeyNames(KeyId key) {
  Statement s(m_db, "SELECT name FROM keys WHERE parent = ? ORDER BY fold;");
  s.Bind(1, key);
  std::vector<std::wstring> names;
  while (s.Step()) names.push_back(FromUtf8(s.Text(0)));
  return names;
}

bool Transaction::HasSubkeys(KeyId key) {
  Statement s(m_db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1;");
  return s.Bind(1, key).Step();
}

std::optional<StoredValue> Transaction::GetValue(KeyId key, const std::wstring& name) {
  Statement s(m_db, "SELECT name, type, data FROM vals WHERE key = ? AND fold = ?;");
  s.Bind(1, key).Bind(2, ToUtf8(FoldName(name)));
  if (!s.Step()) return std::nullopt;
  return StoredValue{FromUtf8(s.Text(0)), static_cast<DWORD>(s.Int(1)), s.Blob(2)};
}

void Transaction::SetValue(KeyId key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
  Statement s(m_db,
              "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
              " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data;");
  s.Bind(1, key).Bind(2, ToUtf8(name)).Bind(3, ToUtf8(FoldName(name))).Bind(4, type).Bind(5, data).Step();
}

bool Transaction::DeleteValue(KeyId key, const std::wstring& name) {
  Statement s(m_db, "DELETE FROM vals WHERE key = ? AND fold = ?;");
  s.Bind(1, key).Bind(2, ToUtf8(FoldName(name))).Step();
  return sqlite3_changes(m_db) > 0;
}

std::vector<StoredValue> Transaction::Values(KeyId key) {
  Statement s(m_db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id;");
  s.Bind(1, key);
  std::vector<StoredValue> values;
  while (s.Step()) values.push_back(StoredValue{FromUtf8(s.Text(0)), static_cast<DWORD>(s.Int(1)), s.Blob(2)});
  return values;
}

void Transaction::DeleteKey(KeyId key) {
  Statement(m_db, "DELETE FROM vals WHERE key = ?;").Bind(1, key).Step();
  Statement(m_db, "DELETE FROM keys WHERE id = ?;").Bind(1, key).Step();
}

void Transaction::DeleteTree(KeyId key, bool keepKey) {
  const char* tree =
      "WITH RECURSIVE sub(id) AS (SELECT id FROM keys WHERE parent = ?1"
      " UNION ALL SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id)";
  Statement(m_db, (std::string(tree) + " DELETE FROM vals WHERE key IN sub;").c_str()).Bind(1, key).Step();
  Statement(m_db, (std::string(tree) + " DELETE FROM keys WHERE id IN sub;").c_str()).Bind(1, key).Step();
  if (keepKey)
    Statement(m_db, "DELETE FROM vals WHERE key = ?;").Bind(1, key).Step();
  else
    DeleteKey(key);
}

}  // namespace lmn45::registry
