// The calling thread's system thread id, asked of the system once per thread: locks that record
// their owner take it on every take.
#pragma once

#include <cstdint>

namespace lmn45::platform {

// The same as gettid(), also in a child made by fork (whose one thread asks again).
int32_t CallingThreadId();

}  // namespace lmn45::platform
