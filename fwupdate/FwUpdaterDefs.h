// The firmware updater's constants: its exit codes, the names of its named objects and the
// NotAsking values.
#pragma once

#include "platform/base/WinTypes.h"

// Exit codes of zelfirmtool.
inline constexpr int FW_UPDATER_EXIT_UPDATED = 0;
inline constexpr int FW_UPDATER_EXIT_NOT_UPDATED = 1;
inline constexpr int FW_UPDATER_EXIT_FAILED = 2;
inline constexpr int FW_UPDATER_EXIT_NOT_STARTED = -1;
inline constexpr int FW_UPDATER_EXIT_NO_SCANNER = -2;
inline constexpr int FW_UPDATER_EXIT_NO_VERSION = -3;

// One semaphore and one event per scanner: these names followed by the symbolic name with
// every backslash made an underscore.
inline constexpr wchar_t FW_UPDATER_SEMAPHORE[] = L"Global\\FW_UPDATER_SEMAPHORE";
inline constexpr wchar_t FW_UPDATER_EVENT[] = L"Global\\FW_UPDATER_EVENT";

// The per-user, per-scanner NotAsking value.
inline constexpr int NOTASKING_ASK = 0;
inline constexpr int NOTASKING_NO_PROMPT = 1;
inline constexpr int NOTASKING_DISABLED = 2;
