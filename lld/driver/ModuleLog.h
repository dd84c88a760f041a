// The module's own log members (feature "LMN45 LLD API").
#pragma once

#include <cstdint>

#include "common/log/LogInterface.h"
#include "platform/base/WinTypes.h"

class CModuleLog : public CLogClient {
 public:
  CModuleLog() : CLogClient(L"LMN45 LLD API") {}
};

CModuleLog& ModuleLog();

// The low 32 bits of an address, as the traces' "0x%X" fields print it.
inline DWORD TraceAddress(const void* address) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(address)); }
