// Whether this process plays a 32-bit Windows process (the firmware updater and the hardware
// module's host do). The mark is the environment variable LMN45_PROCESS_BITS=32, so it is set
// before the process starts (by whoever starts it) or early by the program itself with
// DeclareProcess32Bit(); a 32-bit program declares itself with LMN45_32BIT_PROCESS() at file
// scope in one of its sources. Stand-ins that differ by bitness (the default registry view,
// the program-files folders) read it with IsProcess32Bit().
#pragma once

#include <cstdlib>
#include <cstring>

namespace lmn45::module {

inline bool IsProcess32Bit() {
  if constexpr (sizeof(void*) == 4) return true;  // a -m32 build is a 32-bit process
  const char* bits = std::getenv("LMN45_PROCESS_BITS");
  return bits != nullptr && std::strcmp(bits, "32") == 0;
}

inline void DeclareProcess32Bit(bool is32Bit = true) {
  if (is32Bit)
    setenv("LMN45_PROCESS_BITS", "32", 1);
  else
    unsetenv("LMN45_PROCESS_BITS");
}

}  // namespace lmn45::module

#define LMN45_32BIT_PROCESS()                                                          \
  namespace {                                                                          \
  [[maybe_unused]] const bool lmn45_process_is_32bit_ =                                \
      (::lmn45::module::DeclareProcess32Bit(true), true);                              \
  }
