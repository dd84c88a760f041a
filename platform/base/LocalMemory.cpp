/*
 * Serves local memory blocks from the C heap.
 */
#include "platform/base/LocalMemory.h"

#include <cstdlib>

#include "platform/base/WinError.h"

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  // A zero-byte request becomes one byte, so null can only mean failure.
  void* memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (memory == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}
