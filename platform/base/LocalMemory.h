// LocalAlloc and LocalFree: the allocator of buffers that a Windows function hands to its
// caller to free (ConvertSidToStringSidW and the like). Only fixed memory is offered; global
// memory is platform/base/GlobalMemory.h.
#pragma once

#include "platform/base/WinTypes.h"

typedef HANDLE HLOCAL;

#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// Null with ERROR_NOT_ENOUGH_MEMORY on failure; LMEM_ZEROINIT zero-fills.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success (a null block included).
HLOCAL LocalFree(HLOCAL memory);
