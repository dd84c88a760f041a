// Per-thread objects of the driver without a thread-local destructor. A thread_local object with
// a destructor ties the module to every thread that used it: the loader keeps such a module
// mapped, with its unload steps not run, until each of those threads has ended, so a caller's
// thread that had read one block would keep the driver and its sessions after FreeLibrary.
// Here each thread gets its object at its first use; the module owns them all and frees them
// when it unloads (or the process ends). Tag tells two uses of one type apart.
#pragma once

#include <list>
#include <mutex>

template <class T, class Tag>
T& PerThread() {
  struct Owner {
    std::mutex lock;
    std::list<T> objects;  // a list keeps each object in place
  };
  static Owner owner;
  thread_local T* mine = nullptr;
  if (mine == nullptr) {
    std::lock_guard<std::mutex> guard(owner.lock);
    mine = &owner.objects.emplace_back();
  }
  return *mine;
}
