// How the driver names its per-device kernel objects from the device-interface path.
#pragma once

#include <string>

// The power-on event that the HAL service keeps signalled while the device is on:
// "Global\ZEL_" + the upper-cased path from "VID_" up to the still-image class GUID, with every
// "&" turned into "_", + "_ON". Empty when the path carries neither marker.
std::wstring PowerOnEventName(const std::wstring& strDevicePath);
// The text after the "#" that follows the first "pid_", up to the next "#"; empty when the path
// has no such part.
std::wstring DevicePathInstancePart(const std::wstring& strDevicePath);
// The path with every character other than 0-9, A-Z and a-z dropped.
std::wstring DevicePathLettersAndDigits(const std::wstring& strDevicePath);
// "Global\" + letters and digits of the path + "_ButtonThreadEvent".
std::wstring ButtonThreadEventName(const std::wstring& strDevicePath);
// The friendly name without its first "#".
std::wstring WithoutFirstHash(const std::wstring& text);
