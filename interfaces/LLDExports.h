// The driver's two exports, bound by name ("Control", "Read") with GetProcAddress by the HAL
// service's scanner objects and the test callers. The driver's definitions are declared here
// (in a namespace of their own, which keeps the two names out of the callers' way: a function of
// C linkage is the same function in every namespace), so that they and the callers' pointer
// types cannot differ. Every BSTR the driver stores through pstrOut, pstrResult or pstrMetaOut
// is allocated with SysAllocString and belongs to the caller; non-zero is success; nothing is
// thrown out of either.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

extern "C" {

// pOut and pstActualSizeOut: in, the capacity of pOut; out, the bytes written. pstrResult
// receives the result document of every call.
typedef BOOL (*LLDControlFunction)(void* pvDevHandle, DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut,
                                   BYTE* pIn, size_t stSizeIn, BYTE* pOut, size_t* pstActualSizeOut, BSTR* pstrResult);
// pstActualSizeOut: in, the buffer's size; out, the bytes written. On failure pstrMetaOut
// receives the result document in place of the block's metadata.
typedef BOOL (*LLDReadFunction)(void* pvDevHandle, BYTE* pbyBufferOut, size_t* pstActualSizeOut, BSTR* pstrMetaOut,
                                DWORD* pdwBoundary);

}  // extern "C"

namespace lmn45::lld::exports {
extern "C" {

LMN45_EXPORT BOOL Control(void* pvDevHandle, DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut, BYTE* pIn,
                          size_t stSizeIn, BYTE* pOut, size_t* pstActualSizeOut, BSTR* pstrResult);
LMN45_EXPORT BOOL Read(void* pvDevHandle, BYTE* pbyBufferOut, size_t* pstActualSizeOut, BSTR* pstrMetaOut,
                       DWORD* pdwBoundary);

}  // extern "C"

static_assert(std::is_same_v<decltype(&Control), LLDControlFunction>);
static_assert(std::is_same_v<decltype(&Read), LLDReadFunction>);

}  // namespace lmn45::lld::exports
