// The driver module's resources: its module handle and its XML documents.
#pragma once

#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

// The module that holds the driver (the executable when the driver is linked in statically).
HMODULE DriverModuleHandle();
// The XML resource `id` of the module as a BSTR: it must start with the UTF-16 byte-order mark;
// the text after it up to the first zero. False leaves `out` untouched.
bool GetXMLfromResources(HMODULE hModule, BSTR* out, UINT id);
// A BINARY resource of the module; false when there is none.
bool GetBinaryResource(HMODULE hModule, UINT id, const BYTE** ppData, size_t* pstSize);
