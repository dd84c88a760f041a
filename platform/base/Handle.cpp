/*
 * Keeps kernel objects in a process-wide map from numeric handle values to shared pointers.
 * MakeHandle adds a reference, LookupHandle hands out another, and CloseHandle takes the table's
 * own away, all under one mutex.
 */
#include "platform/base/Handle.h"

#include <mutex>
#include <unordered_map>

#include "platform/base/WinError.h"

namespace lmn45::platform {
namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 0x100;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // outlives static destructors of other modules
  return *table;
}

}  // namespace

HANDLE MakeHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  // Values only move forward (0x100, 0x104, 0x108), so a closed handle does not come to name a
  // newer object.
  uintptr_t value = table.next;
  table.next += 4;  // handle values are multiples of four, as on Windows
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  // The returned copy keeps the object alive even if another thread closes the handle right after
  // the lock is dropped.
  return it == table.objects.end() ? nullptr : it->second;
}

}  // namespace lmn45::platform

BOOL CloseHandle(HANDLE handle) {
  using namespace lmn45::platform;
  std::shared_ptr<KernelObject> released;  // destroyed outside the table lock
  {
    auto& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Moving the reference out delays a possible destructor until the guard is gone; one that used
    // the table would otherwise block on this non-recursive mutex.
    released = std::move(it->second);
    table.objects.erase(it);
  }
  return TRUE;
}
