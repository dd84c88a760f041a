// A single-threaded apartment of its own for an object that other processes call: a thread that
// enters its apartment and runs its message loop, on which the object is made and its calls
// run. A class object that makes each of its objects on such an apartment (and tells the
// server so, PlaceCreatedObject) lets one client's call wait (pumping its own messages) while
// the calls of other clients run on their own threads, instead of all of them taking turns,
// nested, on the thread that registered the class.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/WinTypes.h"

namespace lmn45::com {

class ObjectApartment {
 public:
  // A new apartment with its thread running; null when no thread could be started.
  static std::shared_ptr<ObjectApartment> Start();
  // Ends the apartment: its thread leaves its message loop once the message it runs (if any)
  // is done. The last holder is normally the object that lives there, released on its thread.
  ~ObjectApartment();
  ObjectApartment(const ObjectApartment&) = delete;
  ObjectApartment& operator=(const ObjectApartment&) = delete;

  DWORD ThreadId() const { return m_threadId; }
  // Runs call on the apartment's thread and waits for it (without dispatching anything on the
  // calling thread); the call's result, or the posting's failure.
  HRESULT Run(const std::function<HRESULT()>& call);

 private:
  ObjectApartment() = default;
  DWORD m_threadId = 0;
};

// Called by a class object's CreateInstance while it serves a connection's creation request:
// the object it answers lives on the apartment of threadId, and the connection's later calls
// (and its run-down) go to that thread.
void PlaceCreatedObject(DWORD threadId);

namespace detail {

// The server's side: the thread that the object just created on this thread was placed on, or
// 0 when it stays where it was made (the placement is taken, once).
DWORD TakeCreatedObjectPlacement();

}  // namespace detail
}  // namespace lmn45::com
