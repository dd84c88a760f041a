/*
 * Builds each section on a recursive pthread mutex and records its owner and depth beside it. Both
 * fields change only with the mutex held, apart from their first setting, and each entry and leave
 * also moves the calling thread's held-lock count.
 */
#include "platform/sync/CriticalSection.h"

#include "platform/base/ThreadId.h"
#include "platform/sync/HeldLocks.h"

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->Mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  section->OwningThread = 0;
  section->RecursionCount = 0;
}

// The spin count is ignored.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
  InitializeCriticalSection(section);
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_lock(&section->Mutex);
  section->OwningThread = static_cast<DWORD>(lmn45::platform::CallingThreadId());
  ++section->RecursionCount;
  lmn45::platform::NoteLockTaken();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  // A failed try leaves the owner, the depth and the thread's count untouched.
  if (pthread_mutex_trylock(&section->Mutex) != 0) return FALSE;
  section->OwningThread = static_cast<DWORD>(lmn45::platform::CallingThreadId());
  ++section->RecursionCount;
  lmn45::platform::NoteLockTaken();
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  lmn45::platform::NoteLockLeft();
  // Cleared before the unlock: afterwards another thread may already have written its own id.
  // After two entries the first leave takes the depth from 2 to 1 and keeps the owner.
  if (--section->RecursionCount == 0) section->OwningThread = 0;
  pthread_mutex_unlock(&section->Mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->Mutex); }
