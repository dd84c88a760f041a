/*
 * Answers Win32 window calls from one process-wide table of entries, with no real windows behind
 * them. Functions that use the table take its lock and then call the helpers in the unnamed
 * namespace, which expect it to be held. Handles are plain keys, and Find turns one into an entry
 * or sets the last error. Calls that change place, size, visibility or text copy the affected
 * hooks under the lock and run them after releasing it. A parent has to exist before its children,
 * and destroying a window removes its descendants too.
 */
#include "platform/window/Window.h"

#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Entry {
  HWND parent = nullptr;
  LONG x = 0, y = 0, cx = 0, cy = 0;
  // Where the client area starts inside the window; children are placed from this point.
  POINT clientOffset{0, 0};
  std::wstring className;
  int controlId = 0;
  std::wstring text;
  bool visible = true;
  LONG_PTR userData = 0;
  lmn45::platform::window::WindowChangeHook hook = nullptr;
  // Handed back to the hook as it was given. The table never frees it, so its owner keeps it valid
  // while the hook is set.
  void* context = nullptr;
  int redraws = 0;
};

// windows and order hold the same handles. Whoever adds or removes one must change both under a
// single lock, because the scans over order look entries up with at(), which throws on a missing
// key.
struct Table {
  std::mutex lock;
  std::map<HWND, Entry> windows;
  std::vector<HWND> order;  // creation order
  // Counts up by 0x10 and does not go back after a destroy, so the handle of a destroyed window is
  // not given to a new one: 0x10010, 0x10020 and so on.
  uintptr_t next = 0x10010;
  HWND locked = nullptr;
};

// Built on first use and never deleted, so it still works for calls made by static destructors at
// exit.
Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

// The pointer stays good until that window is erased, since map nodes do not move, but it may be
// used only under the lock. A null handle is not a key and fails like an unknown one.
Entry* Find(Table& table, HWND window) {
  auto it = table.windows.find(window);
  if (it == table.windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return &it->second;
}

// The screen place of a window's top-left corner.
POINT ScreenOrigin(Table& table, HWND window) {
  // The window must be known here, as at() throws otherwise; callers have passed it through Find.
  const Entry& entry = table.windows.at(window);
  POINT origin{entry.x, entry.y};
  if (entry.parent && table.windows.count(entry.parent)) {
    POINT parent = ScreenOrigin(table, entry.parent);
    const Entry& up = table.windows.at(entry.parent);
    // A child at (11, 29) in a parent at (100, 50) with client offset (4, 24) comes out at (115,
    // 103).
    origin.x += parent.x + up.clientOffset.x;
    origin.y += parent.y + up.clientOffset.y;
  }
  return origin;
}

// A window counts as within itself. The walk up ends because a parent is set only at creation, to
// a window that already exists, so the chain has no cycle.
bool IsWithin(Table& table, HWND window, HWND ancestor) {
  for (HWND at = window; at != nullptr;) {
    if (at == ancestor) return true;
    auto it = table.windows.find(at);
    at = it == table.windows.end() ? nullptr : it->second.parent;
  }
  return false;
}

// The window and its descendants, in creation order.
std::vector<HWND> Family(Table& table, HWND window) {
  std::vector<HWND> family;
  for (HWND candidate : table.order)
    if (IsWithin(table, candidate, window)) family.push_back(candidate);
  return family;
}

// A copy of what a hook needs, so it can be run without the entry or the lock.
struct Call {
  lmn45::platform::window::WindowChangeHook hook;
  HWND window;
  void* context;
};

// Descendants are included because their screen place and visibility depend on this window.
std::vector<Call> HooksOf(Table& table, HWND window) {
  std::vector<Call> calls;
  for (HWND member : Family(table, window)) {
    const Entry& entry = table.windows.at(member);
    if (entry.hook) calls.push_back({entry.hook, member, entry.context});
  }
  return calls;
}

// The one window value offered, GWLP_USERDATA; null with the error for others.
LONG_PTR* UserData(Table& table, HWND window, int index) {
  Entry* entry = Find(table, window);
  if (entry == nullptr) return nullptr;
  if (index != GWLP_USERDATA) {
    SetLastError(ERROR_INVALID_INDEX);
    return nullptr;
  }
  return &entry->userData;
}

// Call it only with the lock released: the mutex is not recursive, and a hook that asks for its
// window's rectangle would block forever.
void Run(const std::vector<Call>& calls) {
  for (const Call& call : calls) call.hook(call.window, call.context);
}

}  // namespace

// Null means either a top-level window or an unknown one; only the second sets the last error.
HWND GetParent(HWND window) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  Entry* entry = Find(table, window);
  return entry ? entry->parent : nullptr;
}

// Looks in the map directly, so asking about a dead handle leaves the last error alone.
BOOL IsWindow(HWND window) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.windows.count(window) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  Entry* entry = Find(table, window);
  // The handle is checked first, so an unknown window sets its error even when rect is null; a
  // null rect alone sets none.
  if (entry == nullptr || rect == nullptr) return FALSE;
  POINT origin = ScreenOrigin(table, window);
  *rect = {origin.x, origin.y, origin.x + entry->cx, origin.y + entry->cy};
  return TRUE;
}

// Only the left and top offset is taken off: a 400 by 400 window with offset (4, 24) has a client
// area of 396 by 376.
BOOL GetClientRect(HWND window, LPRECT rect) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  Entry* entry = Find(table, window);
  if (entry == nullptr || rect == nullptr) return FALSE;
  *rect = {0, 0, entry->cx - entry->clientOffset.x, entry->cy - entry->clientOffset.y};
  return TRUE;
}

// The insert-after window is ignored. Hooks run after each successful call, even if the flags
// leave everything as it was.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  Table& table = TheTable();
  std::vector<Call> calls;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    Entry* entry = Find(table, window);
    if (entry == nullptr) return FALSE;
    if ((flags & SWP_NOMOVE) == 0) {
      entry->x = x;
      entry->y = y;
    }
    if ((flags & SWP_NOSIZE) == 0) {
      entry->cx = cx < 0 ? 0 : cx;
      entry->cy = cy < 0 ? 0 : cy;
    }
    // With both flags given, hiding wins because it is applied last.
    if (flags & SWP_SHOWWINDOW) entry->visible = true;
    if (flags & SWP_HIDEWINDOW) entry->visible = false;
    calls = HooksOf(table, window);
  }
  Run(calls);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  if (Find(table, dialog) == nullptr) return nullptr;
  // Looks at direct children only, and creation order decides between equal ids.
  for (HWND candidate : table.order) {
    const Entry& entry = table.windows.at(candidate);
    if (entry.parent == dialog && entry.controlId == id) return candidate;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM, LPARAM) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  // An unknown window sets the last error; the other zero answers leave it unchanged.
  if (Find(table, window) == nullptr) return 0;
  if (message != PSM_GETTABCONTROL) return 0;
  for (HWND candidate : table.order) {
    const Entry& entry = table.windows.at(candidate);
    if (entry.parent == window && entry.className == kTabControlClass) return reinterpret_cast<LRESULT>(candidate);
  }
  return 0;
}

BOOL LockWindowUpdate(HWND window) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  if (window == nullptr) {
    table.locked = nullptr;
    return TRUE;
  }
  // Locking the window that already holds the lock fails as well.
  if (Find(table, window) == nullptr || table.locked != nullptr) return FALSE;
  table.locked = window;
  return TRUE;
}

// Only counts the call; the area and flags have no effect.
BOOL RedrawWindow(HWND window, LPCRECT, HRGN, UINT) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  Entry* entry = Find(table, window);
  if (entry == nullptr) return FALSE;
  ++entry->redraws;
  return TRUE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  Table& table = TheTable();
  std::vector<Call> calls;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    Entry* entry = Find(table, window);
    if (entry == nullptr) return FALSE;
    entry->text = text ? text : L"";
    // Only the window's own hook is called, since a new text does not move or hide its children.
    if (entry->hook) calls.push_back({entry->hook, window, entry->context});
  }
  Run(calls);
  return TRUE;
}

int GetWindowTextW(HWND window, LPWSTR text, int size) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  Entry* entry = Find(table, window);
  if (entry == nullptr || text == nullptr || size <= 0) return 0;
  // One place is kept for the terminator: 18 characters into a buffer of 6 copies 5, and a size of
  // 1 gives an empty text. The check above keeps size - 1 from going negative before the cast.
  int copied = static_cast<int>(std::min<size_t>(entry->text.size(), static_cast<size_t>(size - 1)));
  std::wmemcpy(text, entry->text.data(), static_cast<size_t>(copied));
  text[copied] = L'\0';
  return copied;
}

// Fixed values for a 1920 by 1080 screen, which need no lock; other indexes answer 0.
int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return 1920;
    case SM_CYSCREEN: return 1080;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    default: return 0;
  }
}

BOOL ClientToScreen(HWND window, POINT* point) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  Entry* entry = Find(table, window);
  if (entry == nullptr || point == nullptr) return FALSE;
  POINT origin = ScreenOrigin(table, window);
  point->x += origin.x + entry->clientOffset.x;
  point->y += origin.y + entry->clientOffset.y;
  return TRUE;
}

// Returns the earlier visibility, so FALSE can mean hidden or unknown. Command 0 hides and other
// values show.
BOOL ShowWindow(HWND window, int command) {
  Table& table = TheTable();
  std::vector<Call> calls;
  BOOL wasVisible = FALSE;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    Entry* entry = Find(table, window);
    if (entry == nullptr) return FALSE;
    wasVisible = entry->visible ? TRUE : FALSE;
    entry->visible = command != 0;
    calls = HooksOf(table, window);
  }
  Run(calls);
  return wasVisible;
}

// A window is visible only if its ancestors are too; hiding a parent leaves the child's own flag
// unchanged.
BOOL IsWindowVisible(HWND window) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  for (HWND at = window; at != nullptr;) {
    Entry* entry = Find(table, at);
    if (entry == nullptr || !entry->visible) return FALSE;
    at = entry->parent;
  }
  return window != nullptr ? TRUE : FALSE;
}

// A return of 0 is either a previous value of 0 or a failure, which sets the last error.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  LONG_PTR* slot = UserData(table, window, index);
  if (slot == nullptr) return 0;
  LONG_PTR previous = *slot;
  *slot = value;
  return previous;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  LONG_PTR* slot = UserData(table, window, index);
  return slot ? *slot : 0;
}

BOOL DestroyWindow(HWND window) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  if (Find(table, window) == nullptr) return FALSE;
  // The family is collected before anything is erased, because finding it needs the parent links.
  // No hooks are called.
  for (HWND member : Family(table, window)) {
    table.windows.erase(member);
    if (table.locked == member) table.locked = nullptr;
  }
  // Must follow the erasing above, as it drops the handles that are no longer in the map.
  std::erase_if(table.order, [&table](HWND candidate) { return table.windows.count(candidate) == 0; });
  return TRUE;
}

namespace lmn45::platform::window {

// The rectangle's right and bottom become a size: {7, 7, 307, 307} is stored as place (7, 7) and
// size 300 by 300. An unknown parent gives null, and no handle is used up.
HWND CreateTableWindow(HWND parent, const RECT& place, POINT clientOffset, const wchar_t* className, int controlId,
                       const wchar_t* text) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  if (parent != nullptr && Find(table, parent) == nullptr) return nullptr;
  HWND window = reinterpret_cast<HWND>(table.next);
  table.next += 0x10;
  Entry entry;
  entry.parent = parent;
  entry.x = place.left;
  entry.y = place.top;
  entry.cx = place.right - place.left;
  entry.cy = place.bottom - place.top;
  entry.clientOffset = clientOffset;
  entry.className = className ? className : L"";
  entry.controlId = controlId;
  entry.text = text ? text : L"";
  table.windows.emplace(window, std::move(entry));
  table.order.push_back(window);
  return window;
}

// Replaces the earlier hook, and a null hook turns the calls off. It does not call the hook
// itself.
void SetWindowChangeHook(HWND window, WindowChangeHook hook, void* context) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  if (Entry* entry = Find(table, window)) {
    entry->hook = hook;
    entry->context = context;
  }
}

HWND LockedWindow() {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.locked;
}

// An unknown window answers 0, the same as one never redrawn.
int RedrawCount(HWND window) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  Entry* entry = Find(table, window);
  return entry ? entry->redraws : 0;
}

}  // namespace lmn45::platform::window
