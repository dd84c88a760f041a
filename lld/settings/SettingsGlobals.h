// Process-wide data of the settings model: the device records of the last Init and the
// power-timer limits (minutes) that the driver computes and the settings documents show.
#pragma once

#include "lld/transport/protocol/AvisionRecords.h"
#include "platform/base/WinTypes.h"

extern AvisionInq g_AvisionInq;
extern AvisionNVMData g_AvisionNVMData;
extern bool g_bSettingsInitialized;

extern WORD g_wSleepTimeMin;
extern WORD g_wSleepTimeMax;
extern WORD g_wSleepTimeDefault;
extern WORD g_wOffTimeMin;
extern WORD g_wOffTimeMax;
extern WORD g_wOffTimeDefault;
