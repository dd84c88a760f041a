// The named events that the service sets for the scanning application, which creates them and
// waits on them: one per button and function, one for a long press, and the application's own
// LCD profile update event, which the service only tests.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// The scanning-application module's class id, without braces.
inline constexpr wchar_t kScanAppModuleClsid[] = L"63BCC72B-5320-4D12-9396-C1590E197874";

// "Global\{G}!F!SIMPLEX:Fn!(n-1)" or "Global\{G}!F!DUPLEX:Fn!(n+8)".
std::wstring ButtonFunctionEventName(const std::wstring& friendlyName, bool duplex, int function);
// "Global\{G}!F!Configure".
std::wstring ConfigureEventName(const std::wstring& friendlyName);
// "Global\LCDProfilesUpdate " followed by F.
std::wstring LcdProfilesUpdateEventName(const std::wstring& friendlyName);

// Opens the event with EVENT_MODIFY_STATE and sets it; false when it does not exist (or does
// not set).
bool SetNamedEvent(const std::wstring& name);
// Opens the event with EVENT_ALL_ACCESS; true when it exists and a zero wait finds it
// signalled (which, for an auto-reset event, also resets it).
bool IsNamedEventSignalled(const std::wstring& name);

}  // namespace lmn45::halsvc
