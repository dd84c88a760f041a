#include "platform/base/ThreadExit.h"

#include <pthread.h>

#include <new>

namespace lmn45::platform {
namespace {

struct Exit {
  void (*fn)(void*);
  void* argument;
  Exit* next;
};

// The calling thread's registrations, the last first (a plain pointer: see the header).
thread_local Exit* t_exits = nullptr;

// Runs the thread's registrations, also those that they make while they run; a registration
// after the last of them sets the key again, and the C library calls this once more.
void RunExits(void*) {
  while (Exit* exit = t_exits) {
    t_exits = exit->next;
    exit->fn(exit->argument);
    delete exit;
  }
}

// The key whose value makes the C library call RunExits at a thread's end; false when the
// process has no key left.
bool ExitKey(pthread_key_t* key) {
  struct Made {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, &RunExits) == 0;
  };
  static const Made made;
  *key = made.key;
  return made.made;
}

}  // namespace

bool AtThreadExit(void (*fn)(void* argument), void* argument) {
  pthread_key_t key{};
  if (!ExitKey(&key)) return false;
  Exit* exit = new (std::nothrow) Exit{fn, argument, t_exits};
  if (exit == nullptr) return false;
  if (pthread_setspecific(key, exit) != 0) {
    delete exit;
    return false;
  }
  t_exits = exit;
  return true;
}

}  // namespace lmn45::platform
