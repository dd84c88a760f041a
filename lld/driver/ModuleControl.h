// What the two exports do: the argument tests, the module's own codes, open and close, and the
// dispatch to the device objects.
#pragma once

#include <cstddef>

#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

BOOL ControlImpl(void* pvDevHandle, DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut, BYTE* pIn,
                 size_t stSizeIn, BYTE* pOut, size_t* pstActualSizeOut, BSTR* pstrResult);
BOOL ReadImpl(void* pvDevHandle, BYTE* pbyBufferOut, size_t* pstActualSizeOut, BSTR* pstrMetaOut, DWORD* pdwBoundary);

// True when the HAL service's power-on event of the device is signalled.
bool IsDevicePoweredOn(const wchar_t* strDevicePath);
// Module unload: every device closed, the diagnostics sink stopped.
void UnloadDriverModule();
