// The module's own log members (feature "LMN45 LLD API").
#pragma once

#include "common/log/LogInterface.h"
#include "common/trace/FuncTrace.h"
#include "platform/base/WinTypes.h"

class CModuleLog : public CLogClient {
 public:
  CModuleLog() : CLogClient(L"LMN45 LLD API") {}
};

CModuleLog& ModuleLog();
