// Pieces the control dispatch's files share: one call of the driver's Control export, and the
// byte-array argument of the codes that take one.
#pragma once

#include <cstdint>
#include <string>

#include "halsvc/ZELHALScannerBase.h"

namespace lmn45::halsvc {

// One call of the driver's Control. The driver's output string goes to *strOut when strOut is
// given (the caller frees it) and is freed otherwise; *result receives the driver's result
// string (empty when it gave none), which is freed. FALSE without a driver.
BOOL CallLLDControl(LLDControlFunction control, void* handle, DWORD code, const wchar_t* strIn, BSTR* strOut,
                    BYTE* in, size_t inSize, BYTE* out, size_t* outSize, std::wstring* result);

// The data and element count of a one-dimensional byte array (VT_ARRAY | VT_UI1, element size
// 1, lower bound 0); false for anything else.
bool ByteArrayArgument(const VARIANT* v, BYTE** data, size_t* count);

inline void* DeviceHandleOf(ULONGLONG device) { return reinterpret_cast<void*>(static_cast<uintptr_t>(device)); }

}  // namespace lmn45::halsvc
