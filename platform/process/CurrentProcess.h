// The pseudo handles of the calling process and thread: constants that every function taking
// a process or thread handle reads as "the caller"; CloseHandle need not be called on them.
#pragma once

#include "platform/base/WinTypes.h"

inline HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
inline HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }
