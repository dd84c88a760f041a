// The failure lines of GenerateMetaData: "GenerateMetaData failed because " and the step.
#pragma once

#include <string>

#include "common/log/LogInterface.h"

namespace lmn45::lld::metadata {

// Logs the step (a format with at most one %s) at the error level; false.
bool MetaDataFailure(CLogClient* log, const wchar_t* step, const std::wstring& argument = {});

}  // namespace lmn45::lld::metadata
