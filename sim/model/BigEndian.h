// The device's fields are big-endian: reads and writes of 16, 24 and 32-bit values at a byte
// pointer.
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::sim {

inline WORD Get16(const BYTE* p) { return WORD((p[0] << 8) | p[1]); }
inline DWORD Get24(const BYTE* p) { return (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2]; }
inline DWORD Get32(const BYTE* p) { return (DWORD(p[0]) << 24) | Get24(p + 1); }

inline void Put16(BYTE* p, DWORD v) {
  p[0] = BYTE(v >> 8);
  p[1] = BYTE(v);
}
inline void Put24(BYTE* p, DWORD v) {
  p[0] = BYTE(v >> 16);
  Put16(p + 1, v);
}
inline void Put32(BYTE* p, DWORD v) {
  p[0] = BYTE(v >> 24);
  Put24(p + 1, v);
}

}  // namespace lmn45::sim
