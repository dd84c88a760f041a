// The named events of the scanning application for one device (by its FriendlyName): the
// function events of both buttons, the configure event of a long press and the LCD profile
// update event. The application creates them; the HAL service opens and sets them.
#pragma once

#include <string>
#include <vector>

namespace lmn45::outside::scanapp {

// The scanning-application module's class id, without braces.
inline constexpr wchar_t kScanAppClsidText[] = L"63BCC72B-5320-4D12-9396-C1590E197874";

enum class Button { Simplex, Duplex };

// "Global\{G}!F!SIMPLEX:Fn!(n-1)" or "Global\{G}!F!DUPLEX:Fn!(n+8)", n = 1..9.
std::wstring FunctionEventName(const std::wstring& friendlyName, Button button, int function);
// "Global\{G}!F!Configure"
std::wstring ConfigureEventName(const std::wstring& friendlyName);
// "Global\LCDProfilesUpdate F"
std::wstring LcdProfilesUpdateEventName(const std::wstring& friendlyName);

// The events the application waits on: the nine simplex and nine duplex function events, then
// the configure event.
std::vector<std::wstring> ButtonEventNames(const std::wstring& friendlyName);

}  // namespace lmn45::outside::scanapp
