// Events, semaphores and mutexes as kernel objects: one state record and its rules, kept
// either in the process (unnamed objects) or in a named object's shared block.
#pragma once

#include <memory>

#include "platform/base/Handle.h"
#include "platform/sync/NamedObject.h"
#include "platform/sync/Sync.h"
#include "platform/sync/SyncTakers.h"

namespace lmn45::platform {

// The state of one event, semaphore or mutex; the same layout in process and shared memory.
struct SyncState {
  uint32_t manualReset;  // event
  uint32_t signalled;    // event
  int32_t count;         // semaphore
  int32_t maximum;       // semaphore
  int32_t ownerProcess;  // mutex: owner's process and thread id, 0 when free
  int32_t ownerThread;
  uint32_t recursion;    // mutex: entries of the owner
  uint32_t givesBack;    // semaphore, auto-reset event: a lock whose dead takers' takes come back
  SyncTakers takers;     // with givesBack: who holds the takes (platform/sync/SyncTakers.h)
};

class SyncObject : public KernelObject, public Waitable {
 public:
  SyncObject(NamedObjectType type, DWORD access) : m_type(type), m_access(access) {}
  Waitable* AsWaitable() override { return this; }
  bool CanWait() const override { return (m_access & SYNCHRONIZE) != 0; }
  // A mutex's owner, or the taker of a lock's take, may end without a word: its waits look
  // again now and then.
  bool NeedsPolling() const override { return m_type == NamedObjectType::Mutex || m_givesBack; }
  bool IsSignalled() override;
  bool Acquire() override;

  NamedObjectType Type() const { return m_type; }
  bool Grants(DWORD access) const { return (m_access & access) == access; }

  // Runs change on the state under its lock and wakes the waiters; change answers success. A
  // state that cannot be had (a damaged block) is not changed: false, with ERROR_NOACCESS. A
  // change that a cut of the shared block undid meanwhile (it landed in the zero pages, and the
  // state given back is the one before it) is made again.
  template <class Change>
  bool Modify(Change change) {
    for (int round = 0; round < kChangeRounds; ++round) {
      if (!BeginChange()) break;
      const bool done = change(State());
      if (EndChange(done)) return done;
    }
    SetLastError(ERROR_NOACCESS);
    return false;
  }

 protected:
  virtual SyncState& State() = 0;
  // Called by a constructor that has the state: whether it is a lock that gives back takes.
  void SetGivesBack(bool givesBack) { m_givesBack = givesBack; }
  virtual bool BeginChange() = 0;
  // False when the change did not stay (a cut undid it).
  virtual bool EndChange(bool changed) = 0;

  static constexpr int kChangeRounds = 3;

 private:
  NamedObjectType m_type;
  DWORD m_access;
  bool m_givesBack = false;
};

// Creates an unnamed object, or the named one (or joins it: ERROR_ALREADY_EXISTS). Sets the
// last error either way (0 for a fresh object); null on failure. The attributes decide who else
// may open a fresh named object (platform/sync/NamedObject.h).
HANDLE CreateSyncObject(NamedObjectType type, LPCWSTR name, const SyncState& initial,
                        const SECURITY_ATTRIBUTES* attributes);
// Opens a named object of the type with the access; null with the last error on failure.
HANDLE OpenSyncObject(NamedObjectType type, DWORD access, LPCWSTR name);
// The object of a handle when it is of the type and grants the access; else null with the
// last error (ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED).
std::shared_ptr<SyncObject> LookupSyncObject(HANDLE handle, NamedObjectType type, DWORD access);

// Mutex ownership by the calling thread.
int32_t CurrentProcessId();
int32_t CurrentThreadId();
// Records that the calling thread owns a mutex, so that its end is seen as the mutex abandoned.
void MarkMutexOwner();

}  // namespace lmn45::platform
