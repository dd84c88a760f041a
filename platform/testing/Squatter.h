// Test support for names another user makes first: a child (a child verb of the test program)
// that becomes nobody, makes named objects and holds them until it is killed.
#pragma once

#include <string>
#include <vector>

namespace lmn45::testing {

// The child verb's work. args: the name of an event that is set once every object is made
// (made before by the test, open to every user), then "semaphore:NAME" (a semaphore of one unit,
// none free) or "event:NAME" (a manual-reset event, not set) for each object. Returns only when
// it fails: 90 when it cannot become nobody, 91 when an object cannot be made as a new one, 92
// when the event cannot be set.
int SquatAsNobody(const std::vector<std::string>& args);

}  // namespace lmn45::testing
