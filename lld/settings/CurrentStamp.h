// Numbers that name the texts of current-settings documents in this process: each text made
// anew takes the next one, so that what a reader keeps from a text can be found again by its
// number without comparing the text.
#pragma once

#include "platform/base/WinTypes.h"

// The next number; never 0, never given twice in the process.
ULONGLONG NewCurrentStamp();
