/*
 * Keeps one counter per thread, so counting needs no lock of its own.
 */
#include "platform/sync/HeldLocks.h"

namespace lmn45::platform {
namespace {

thread_local int t_heldLocks = 0;

}  // namespace

int HeldLockCount() { return t_heldLocks; }
void NoteLockTaken() { ++t_heldLocks; }
void NoteLockLeft() { --t_heldLocks; }

}  // namespace lmn45::platform
