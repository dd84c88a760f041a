// TWAIN results inside the module: 32 bits, the low 16 the TWAIN return code, the high 16 the
// condition code of a TWRC_FAILURE or TWRC_CHECKSTATUS. The results the module makes itself.
#pragma once

#include "interfaces/Twain.h"
#include "platform/base/WinTypes.h"

typedef DWORD TWRESULT;

inline constexpr TWRESULT TWRESULT_BUMMER = 0x10001;          // fatal; also a source's exception
inline constexpr TWRESULT TWRESULT_LOWMEMORY = 0x20001;       // a container cannot be had
inline constexpr TWRESULT TWRESULT_MAXCONNECTIONS = 0x40001;
inline constexpr TWRESULT TWRESULT_BADVALUE = 0xA0001;        // a container the module cannot read
inline constexpr TWRESULT TWRESULT_SEQERROR = 0xB0001;        // the session is in the wrong state
inline constexpr TWRESULT TWRESULT_CAPUNSUPPORTED = 0xD0001;
inline constexpr TWRESULT TWRESULT_CHECKDEVICEONLINE = 0x170001;

inline constexpr TWRESULT MakeTwainResult(TW_UINT16 returnCode, TW_UINT16 conditionCode) {
  return (static_cast<TWRESULT>(conditionCode) << 16) | returnCode;
}
inline constexpr TW_UINT16 ReturnCodeOf(TWRESULT result) { return static_cast<TW_UINT16>(result & 0xFFFF); }
inline constexpr TW_UINT16 ConditionCodeOf(TWRESULT result) { return static_cast<TW_UINT16>(result >> 16); }
