// The module's own log members (feature "LMN45 LLD API").
#pragma once

#include "common/log/LogInterface.h"

class CModuleLog : public CLogClient {
 public:
  CModuleLog() : CLogClient(L"LMN45 LLD API") {}
  // Forgets the log object and flag words, so that they are fetched afresh at the next line.
  using CLogClient::ResetLogObjectHolder;
};

CModuleLog& ModuleLog();
