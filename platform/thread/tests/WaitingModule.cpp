// A module whose constructor waits on an object, as a loaded driver's may: while it is being
// loaded, the loader's lock is held by the loading thread and the wait takes the waits' lock.
#include "platform/sync/Sync.h"
#include "platform/thread/TestPoint.h"

namespace {

__attribute__((constructor)) void WaitWhileLoading() {
  lmn45::platform::TestPoint("waiting module loads");
  HANDLE ready = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (ready == nullptr) return;
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
}

}  // namespace
