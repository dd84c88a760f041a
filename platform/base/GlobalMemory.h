// Global memory: GlobalAlloc, GlobalLock, GlobalUnlock, GlobalFree, GlobalSize. One handle
// table per process (this library), so that a block one module allocates another can lock,
// size and free, as a TWAIN source and its caller do. A movable block (GMEM_MOVEABLE) is known
// by a handle that is not its address; GlobalLock answers the address and counts the lock. A
// fixed block's handle is its address. An unknown handle: null (0 for GlobalSize) with
// ERROR_INVALID_HANDLE; GlobalFree answers null on success and the handle on failure.
#pragma once

#include "platform/base/WinTypes.h"

typedef HANDLE HGLOBAL;

#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

extern "C" {

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
HGLOBAL GlobalFree(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);

}  // extern "C"
