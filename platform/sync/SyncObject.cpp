#include "platform/sync/SyncObject.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <unordered_set>

#include "platform/base/ThreadExit.h"
#include "platform/base/ThreadId.h"
#include "platform/sync/ProcessLock.h"

namespace lmn45::platform {
namespace {

// A named object's shared block: the lock of the state, its wake word (the sequence that its
// waits in every process sleep on, and their count) and the state. Processes of both widths
// share it, so it is laid out in fixed-width fields only.
struct SharedSyncBlock {
  ProcessLockWord lock;
  uint32_t sequence;
  uint32_t sleepers;
  SyncState state;
};
static_assert(sizeof(SyncState) == 80 && offsetof(SyncState, takers) == 32);
static_assert(offsetof(SharedSyncBlock, sequence) == 4 && offsetof(SharedSyncBlock, sleepers) == 8 &&
              offsetof(SharedSyncBlock, state) == 12 && sizeof(SharedSyncBlock) == 92);

// The block's lock guards a change of a few words, so a holder is believed for a second at
// most (every local user may write a Global object's file, the lock word too), and one whose
// process does not map the object's file not at all. A look of a wait waits for it within the
// wait's own time, but a short while at least, so that a change under way is not taken for a
// state that is not signalled.
constexpr uint32_t kChangeBelievedMs = 1000;
constexpr uint32_t kLookGraceMs = 20;
// A sleeper count that makes every wake wake both kinds of sleeper (platform/sync/WaitCore.cpp).
constexpr uint32_t kEverySleeper = 0x7FFF7FFF;

// Threads of this process that have ended after they owned a mutex. A joined thread may still
// be found by tgkill for a moment after its join returned, so a thread records its own end
// (in what it leaves at its end, which runs before the join returns) and the owner test of
// this process looks here first. A new thread that gets an ended thread's id takes it out when
// it first owns a mutex. Never destroyed: threads may end while the process exits.
struct EndedOwners {
  std::mutex guard;
  std::unordered_set<int32_t> threads;
};
EndedOwners& Ended() {
  static auto* ended = new EndedOwners;
  return *ended;
}

struct OwnerMark {
  bool owned = false;
  ~OwnerMark() {
    if (!owned) return;
    std::lock_guard<std::mutex> guard(Ended().guard);
    Ended().threads.insert(static_cast<int32_t>(gettid()));
  }
};
OwnerMark& OwnMark() { return ThreadOwn<OwnerMark>(); }

}  // namespace

void MarkMutexOwner() {
  OwnerMark& mark = OwnMark();
  if (mark.owned) return;
  mark.owned = true;
  std::lock_guard<std::mutex> guard(Ended().guard);
  Ended().threads.erase(static_cast<int32_t>(gettid()));
}

namespace {

bool ThreadEnded(int32_t process, int32_t thread) {
  if (process == static_cast<int32_t>(getpid())) {
    std::lock_guard<std::mutex> guard(Ended().guard);
    if (Ended().threads.count(thread) != 0) return true;
  }
  return syscall(SYS_tgkill, process, thread, 0) != 0 && errno == ESRCH;
}

class LocalSyncObject final : public SyncObject {
 public:
  LocalSyncObject(NamedObjectType type, const SyncState& initial) : SyncObject(type, ~0u), m_state(initial) {}

 protected:
  SyncState& State() override { return m_state; }
  bool BeginChange() override {
    WaitLock().lock();
    return true;
  }
  bool EndChange(bool changed) override {
    // The wake comes after the unlock: a waiter woken with the lock still held would only
    // block on it (on a busy core the waker is preempted by the waiter and both switch twice).
    WaitLock().unlock();
    if (changed) WakeWaiters();
    return true;
  }

 private:
  SyncState m_state;
};

class SharedSyncObject final : public SyncObject {
 public:
  SharedSyncObject(std::shared_ptr<NamedObject> object, DWORD access)
      : SyncObject(object->Type(), access),
        m_object(std::move(object)),
        m_block(static_cast<SharedSyncBlock*>(m_object->Block())) {
    // From the block as this process first had it: the live one may be cut or forged.
    SetGivesBack(static_cast<const SharedSyncBlock*>(m_object->FirstBlock())->state.givesBack != 0);
    m_bounds.device = m_object->Device();
    m_bounds.inode = m_object->Inode();
  }

  bool IsShared() const override { return true; }
  // A holder that died inside a change, or one not believed, left the state whole (every change
  // is), so a lock taken over from it goes on as any other.
  // A block whose file was cut short is given back first; one that cannot be is never signalled.
  // A cut found by the take itself (it touched the zero pages first) is mended and the lock
  // taken again.
  bool LockShared(DWORD waitMs) override {
    LockBounds bounds = m_bounds;
    bounds.waitMs = waitMs == INFINITE ? kLockForever : std::max<uint32_t>(waitMs, kLookGraceMs);
    for (int round = 0; round < 2; ++round) {
      if (m_object->Damaged() && !m_object->Restore(&Revive)) return false;
      if (TakeProcessLock(&m_block->lock, bounds) == LockTaken::TimedOut) return false;
      if (!m_object->Damaged()) return true;
    }
    return false;
  }
  // What this process saw last of the state (which the lock guards) is what a cut gives back.
  // A cut since the lock was taken (a write under it faulted, or the save read the zero pages)
  // lost what changed under the lock: false, and the state to come back is the one before.
  bool UnlockShared() override {
    m_object->Save(offsetof(SharedSyncBlock, state), sizeof(SyncState));
    const bool whole = !m_object->Damaged();
    ReleaseProcessLock(&m_block->lock);
    return whole;
  }
  std::string_view LockOrderKey() const override { return m_object->Key(); }
  Words WakeWords() override { return Words{&m_block->sequence, &m_block->sleepers, true}; }
  const void* Identity() const override { return m_object.get(); }

  // A block written back after a cut: its lock is free, and every wake wakes, as the sleepers of
  // other processes are not known.
  static void Revive(void* block) {
    auto* shared = static_cast<SharedSyncBlock*>(block);
    InitProcessLock(&shared->lock);
    shared->sleepers = kEverySleeper;
    ++shared->sequence;
  }

  static bool Init(void* block, const SyncState& initial, DWORD* /*error*/) {
    auto* shared = new (block) SharedSyncBlock{};
    InitProcessLock(&shared->lock);
    shared->state = initial;
    return true;
  }

 protected:
  SyncState& State() override { return m_block->state; }
  // Within the belief in the lock's owner (kChangeBelievedMs overall), whatever the word says.
  bool BeginChange() override { return LockShared(INFINITE); }
  bool EndChange(bool changed) override {
    // Waits of every process, this one's included, sleep on the shared wake word; woken after
    // the unlock, as above.
    const bool whole = UnlockShared();
    if (changed) WakeWaiters();
    return whole;
  }

 private:
  std::shared_ptr<NamedObject> m_object;
  SharedSyncBlock* m_block;
  LockBounds m_bounds{kLockForever, kChangeBelievedMs};
};

DWORD AllAccessOf(NamedObjectType type) {
  return type == NamedObjectType::Mutex ? MUTEX_ALL_ACCESS : EVENT_ALL_ACCESS;
}

}  // namespace

int32_t CurrentProcessId() { return static_cast<int32_t>(getpid()); }
int32_t CurrentThreadId() { return CallingThreadId(); }

bool SyncObject::IsSignalled() {
  SyncState& state = State();
  switch (m_type) {
    case NamedObjectType::Event:
      // A lock's signal that a taker took and ended with comes back.
      if (state.signalled == 0 && state.givesBack && state.takers.ForgetEndedTakers() > 0) {
        state.takers.ForgetAll();
        state.signalled = 1;
      }
      return state.signalled != 0;
    case NamedObjectType::Semaphore:
      if (state.count <= 0 && state.givesBack)
        state.count = std::min(state.maximum, state.count + state.takers.ForgetEndedTakers());
      return state.count > 0;
    case NamedObjectType::Mutex:
      return state.ownerThread == 0 ||
             (state.ownerProcess == CurrentProcessId() && state.ownerThread == CurrentThreadId()) ||
             ThreadEnded(state.ownerProcess, state.ownerThread);
    default: return false;
  }
}

bool SyncObject::Acquire() {
  SyncState& state = State();
  switch (m_type) {
    case NamedObjectType::Event:
      if (!state.manualReset) {
        state.signalled = 0;
        if (state.givesBack) state.takers.RecordTake();
      }
      return false;
    case NamedObjectType::Semaphore:
      --state.count;
      if (state.givesBack) state.takers.RecordTake();
      return false;
    case NamedObjectType::Mutex: {
      bool mine = state.ownerProcess == CurrentProcessId() && state.ownerThread == CurrentThreadId();
      bool abandoned = state.ownerThread != 0 && !mine;  // IsSignalled found its owner ended
      if (!mine || abandoned) {
        MarkMutexOwner();
        state.ownerProcess = CurrentProcessId();
        state.ownerThread = CurrentThreadId();
        state.recursion = 0;
      }
      ++state.recursion;
      return abandoned;
    }
    default: return false;
  }
}

HANDLE CreateSyncObject(NamedObjectType type, LPCWSTR name, const SyncState& initial,
                        const SECURITY_ATTRIBUTES* attributes) {
  if (name == nullptr || *name == 0) {
    // Its takers are all of this process, which lives as long as the object.
    SyncState local = initial;
    local.givesBack = 0;
    HANDLE handle = MakeHandle(std::make_shared<LocalSyncObject>(type, local));
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  bool existed = false;
  DWORD error = ERROR_SUCCESS;
  auto object = CreateNamedObject(
      name, type, sizeof(SharedSyncBlock),
      [&](void* block, const std::string&, DWORD* initError) {
        return SharedSyncObject::Init(block, initial, initError);
      },
      &existed, &error, attributes);
  if (!object) {
    SetLastError(error);
    return nullptr;
  }
  HANDLE handle = MakeHandle(std::make_shared<SharedSyncObject>(std::move(object), AllAccessOf(type)));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenSyncObject(NamedObjectType type, DWORD access, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  auto object = OpenNamedObject(name, type, &error);
  if (!object) {
    SetLastError(error);
    return nullptr;
  }
  if (access & (GENERIC_ALL | GENERIC_WRITE)) access |= AllAccessOf(type);
  if (access & (GENERIC_READ | GENERIC_EXECUTE)) access |= SYNCHRONIZE;
  return MakeHandle(std::make_shared<SharedSyncObject>(std::move(object), access));
}

std::shared_ptr<SyncObject> LookupSyncObject(HANDLE handle, NamedObjectType type, DWORD access) {
  auto object = LookupHandleAs<SyncObject>(handle);
  if (!object || object->Type() != type) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!object->Grants(access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return object;
}

}  // namespace lmn45::platform
