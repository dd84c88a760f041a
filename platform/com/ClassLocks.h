// Internal to the COM stand-in: the locks that keep one running server per class in a root.
//
// A class has two locks, files beside its socket in its class folder (ClassServers.h: only users
// who may serve the class may open them), each held by one holder at a time across the
// processes and threads of the root (a file lock of its own open file), and given back by the
// system when a holder's process ends, also when it crashes:
// - the registration lock: held by the process that offers the class while it listens on the
//   class's socket. Only its holder may bind the socket's name, so a second server of the class
//   never takes the name of one that runs (its registration is refused with CO_E_OBJISREG);
// - the start lock: held by the activation that starts the class's server, from its look at
//   whether the class is offered until the class is offered (or the start failed), so that
//   clients activating the class at once start one server, and the others wait for its class.
#pragma once

#include <string>

#include "platform/com/ClassServers.h"
#include "platform/com/Unknown.h"

namespace lmn45::com::detail {

class ClassLock {
 public:
  enum class Kind { Registration, Start };
  ClassLock(REFCLSID clsid, Kind kind);
  ~ClassLock();  // gives the lock back when held
  ClassLock(const ClassLock&) = delete;
  ClassLock& operator=(const ClassLock&) = delete;

  enum class Taken { Held, Busy, Unavailable };
  // Takes the lock when no other holder has it: Held (also when held before), Busy (another
  // holder has it) or Unavailable (its file cannot be opened, also by a user who may not serve
  // the class: no lock to be had).
  Taken TryAcquire();
  bool Held() const { return m_fd >= 0; }
  void Release();

 private:
  ClassHome m_home;
  std::string m_name;  // of the lock file in the home's folder
  int m_fd = -1;  // the lock file, open while held
};

}  // namespace lmn45::com::detail
