// Terminal sessions: which session is at the console of the root. The number lives in the
// root ($LMN45_ROOT/session/console), so every process of the root sees the same; the
// operator's tool and tests set it. A root where nobody set it has its user at the console
// in session 1; 0xFFFFFFFF means that no user is at the console.
#pragma once

#include "platform/base/WinTypes.h"

#define WTS_NO_CONSOLE_SESSION 0xFFFFFFFFu

DWORD WTSGetActiveConsoleSessionId();

namespace lmn45::session {

constexpr DWORD kDefaultConsoleSession = 1;

// Records the console session of the root (WTS_NO_CONSOLE_SESSION: nobody at the console);
// false when the root cannot be written.
bool SetActiveConsoleSessionId(DWORD sessionId);

}  // namespace lmn45::session
