// The two result kinds of the configuration steps: a mapped step ends the operation with the
// mapped status of any failure; a fatal step ends it only on the source's fatal result.
#pragma once

#include "cw4hal/TwainResult.h"
#include "interfaces/CW4Records.h"

inline bool IsFatal(TWRESULT result) { return result == TWRESULT_BUMMER; }

// A setting whose capability is unknown or out of sequence counts as done.
inline TWRESULT Tolerated(TWRESULT result) {
  TW_UINT16 condition = ConditionCodeOf(result);
  if (ReturnCodeOf(result) == TWRC_FAILURE && (condition == TWCC_CAPUNSUPPORTED || condition == TWCC_CAPSEQERROR))
    return 0;
  return result;
}

inline bool IsFeeder(DWORD hardware) { return hardware == CWSCANHRDW_ADF || hardware == CWSCANHRDW_SHEETFED; }

#define LMN45_MAPPED(expr)                                           \
  do {                                                               \
    DWORD mappedStatus_ = MapTwainResult(expr);                      \
    if (mappedStatus_ != CWHARDWARE_STATUS_OK) return mappedStatus_; \
  } while (0)
#define LMN45_FATAL(expr)                             \
  do {                                                \
    if (IsFatal(expr)) return CWHARDWARE_STATUS_FAIL; \
  } while (0)
