/*
 * Keeps global memory blocks in one table, guarded by a mutex, that maps each handle to its data,
 * size and lock count. GlobalAlloc adds the entry, the other calls look it up and GlobalFree
 * removes it, so a handle absent from the table is refused without being dereferenced.
 */
#include "platform/base/GlobalMemory.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/WinError.h"

namespace {

struct Block {
  void* data;
  SIZE_T size;
  bool movable;
  UINT locks;
};

std::mutex g_lock;
// Keyed by handle: the address of the block record for movable blocks, the data for fixed ones.
std::map<HGLOBAL, Block>& Blocks() {
  // Built on first use, so allocations made during static initialization find a ready table.
  static std::map<HGLOBAL, Block> blocks;
  return blocks;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  // At least one byte, so that null means out of memory; the table still records the size asked
  // for.
  void* data = std::malloc(dwBytes ? dwBytes : 1);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (uFlags & GMEM_ZEROINIT) std::memset(data, 0, dwBytes ? dwBytes : 1);
  bool movable = (uFlags & GMEM_MOVEABLE) != 0;
  HGLOBAL handle = data;
  if (movable) {
    // A handle of its own, distinct from every block's address.
    handle = std::malloc(1);
    if (!handle) {
      std::free(data);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> guard(g_lock);
  Blocks()[handle] = Block{data, dwBytes, movable, 0};
  return handle;
}

LPVOID GlobalLock(HGLOBAL hMem) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Blocks().find(hMem);
  if (it == Blocks().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Fixed blocks are not counted, so GlobalUnlock on one reports ERROR_NOT_LOCKED.
  if (it->second.movable) ++it->second.locks;
  return it->second.data;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Blocks().find(hMem);
  if (it == Blocks().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!it->second.movable || it->second.locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --it->second.locks;
  // FALSE with ERROR_SUCCESS marks the last unlock. After two locks the calls give TRUE, then
  // FALSE with ERROR_SUCCESS, then FALSE with ERROR_NOT_LOCKED.
  if (it->second.locks == 0) SetLastError(ERROR_SUCCESS);
  return it->second.locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  Block block{};
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Blocks().find(hMem);
    if (it == Blocks().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return hMem;
    }
    block = it->second;
    // Removed before the memory is freed: from then on another thread's GlobalAlloc may receive
    // the same address as its handle.
    Blocks().erase(it);
  }
  std::free(block.data);
  if (block.movable) std::free(hMem);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Blocks().find(hMem);
  if (it == Blocks().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return it->second.size;
}
