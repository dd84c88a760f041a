// What a thread leaves behind when it ends, without a thread_local destructor. The C library
// registers such a destructor at the thread's first use of the variable under the loader's lock,
// which a thread loading a module holds through all of the module's constructors: a thread's
// first wait, message queue or lock would wait for any module being loaded meanwhile, and while
// it holds the waits' lock a constructor that waits on an object would wait for it in turn, for
// ever. The platform's libraries stay loaded until the process ends (as a process's system
// libraries do), so what they register here may run at the end of any thread; a module that can
// be unloaded must register nothing here (the driver keeps its per-thread objects itself).
#pragma once

namespace lmn45::platform {

// Has fn(argument) run when the calling thread ends (after its thread_local destructors), the
// last registered first; false when there is no memory for it (nothing is registered). Not run
// for the thread that ends the process by exit().
bool AtThreadExit(void (*fn)(void* argument), void* argument);

// The calling thread's own T of the tag: made at its first use, destroyed when the thread ends.
// A use from the destructor of a T (or at the very end of the thread) makes a fresh one.
template <class T, class Tag = T>
T& ThreadOwn() {
  thread_local T* mine = nullptr;  // a plain pointer: nothing registered with the loader
  if (mine == nullptr) {
    T* made = new T();
    AtThreadExit(
        [](void* object) {
          mine = nullptr;  // a use from the destructor gets a fresh object
          delete static_cast<T*>(object);
        },
        made);
    mine = made;
  }
  return *mine;
}

}  // namespace lmn45::platform
