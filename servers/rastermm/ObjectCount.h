// The objects of the memory manager's module now alive, for DllCanUnloadNow: each object class
// carries a ModuleObject.
#pragma once

#include <atomic>

namespace lmn45::rastermm {

inline std::atomic<long>& LiveObjects() {
  static std::atomic<long> count{0};
  return count;
}

struct ModuleObject {
  ModuleObject() { ++LiveObjects(); }
  ModuleObject(const ModuleObject&) = delete;
  ModuleObject& operator=(const ModuleObject&) = delete;
  ~ModuleObject() { --LiveObjects(); }
};

}  // namespace lmn45::rastermm
