// The map from a sense record to an LLDError code.
#pragma once

#include "lld/transport/protocol/AvisionRecords.h"
#include "lld/transport/protocol/LLDError.h"

DWORD SenseToErrorCode(const AvisionSenseData& sense);
