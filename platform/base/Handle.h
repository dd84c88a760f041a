// The handle table of the stand-ins: every kernel object (event, semaphore, thread, process,
// file mapping, device file, ...) is a KernelObject reached through an opaque HANDLE.
// CloseHandle drops the table's reference; the object lives while anything still holds it.
#pragma once

#include <memory>

#include "platform/base/WinTypes.h"

namespace lmn45::platform {

class Waitable;

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Objects that the wait functions accept answer their waitable side; others answer null.
  virtual Waitable* AsWaitable() { return nullptr; }
};

// Enter an object into the table; the result is never null or INVALID_HANDLE_VALUE.
HANDLE MakeHandle(std::shared_ptr<KernelObject> object);
// The object of a handle, or null (last error untouched) for an unknown or closed handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

}  // namespace lmn45::platform

// Remove a handle from the table; FALSE with ERROR_INVALID_HANDLE for an unknown handle.
BOOL CloseHandle(HANDLE handle);
