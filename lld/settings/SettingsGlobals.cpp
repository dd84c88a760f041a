/*
 * Starting values: zeroed records, a 15 minute sleep default, an off limit of 72 hours.
 */
#include "lld/settings/SettingsGlobals.h"

AvisionInq g_AvisionInq = {};
AvisionNVMData g_AvisionNVMData = {};
bool g_bSettingsInitialized = false;

WORD g_wSleepTimeMin = 0;
WORD g_wSleepTimeMax = 240;
WORD g_wSleepTimeDefault = 15;
WORD g_wOffTimeMin = 0;
WORD g_wOffTimeMax = 4320;
WORD g_wOffTimeDefault = 0;
