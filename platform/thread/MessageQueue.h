// The message queues of the process's threads (see Message.h).
#pragma once

#include "platform/thread/Message.h"

namespace lmn45::platform {

// With the wait lock held: whether the calling thread's queue (made here when missing) holds a
// message that wakeMask covers.
bool CurrentQueueHasInput(DWORD wakeMask);
// Makes the calling thread's queue when it has none (the first message call of a thread); its
// wake source, which announces each post (alive while the thread runs).
WakeSource* EnsureCurrentQueue();
// The calling thread's inputs (AddThreadInput) as its message waits watch them; the queue must
// exist.
DescriptorInput* CurrentQueueInputs();
// Drops the calling thread's queue and what is still in it (the thread is ending).
void ReleaseCurrentQueue();

}  // namespace lmn45::platform
