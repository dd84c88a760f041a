// Critical sections: process-local locks that the owning thread may enter again (recursive),
// as on Windows. Each Enter needs its Leave; Delete only an unowned section.
#pragma once

#include <pthread.h>

#include "platform/base/WinTypes.h"

typedef struct _RTL_CRITICAL_SECTION {
  pthread_mutex_t Mutex;
  DWORD OwningThread;   // id of the owner, 0 when free
  LONG RecursionCount;  // entries of the owner
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
