// Test points: named places in the code where a test may act on the thread that passes them,
// to hold it at a known place or to learn that it got there, without any timing. The code marks
// a place with TestPoint("name"); with no handler installed that costs one atomic load. One
// handler serves the process (the platform library has one copy per process, so a handler that a
// test installs also sees the points passed inside a module the test loaded).
#pragma once

#include <functional>

namespace lmn45::platform {

using TestPointHandler = std::function<void(const char* point)>;

// Runs the installed handler, if any, on the calling thread.
void TestPoint(const char* point);
// Installs the handler (an empty one removes it) and answers the previous one. A handler that is
// running when it is replaced finishes with the copy it started with.
TestPointHandler SetTestPointHandler(TestPointHandler handler);

}  // namespace lmn45::platform
