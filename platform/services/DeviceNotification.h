// Device notifications for services: a service registers its status handle with a
// device-interface filter (one interface class, or every class with
// DEVICE_NOTIFY_ALL_INTERFACE_CLASSES), and the manager then delivers each arrival
// (DBT_DEVICEARRIVAL) and removal (DBT_DEVICEREMOVECOMPLETE) of a matching interface as
// SERVICE_CONTROL_DEVICEEVENT with a DEV_BROADCAST_DEVICEINTERFACE_W that names the interface.
// Only service handles can receive them (DEVICE_NOTIFY_SERVICE_HANDLE; else
// ERROR_INVALID_PARAMETER); a recipient other than the status handle is ERROR_INVALID_HANDLE; a
// filter that is not a device-interface record is ERROR_INVALID_DATA.
#pragma once

#include "platform/devices/DeviceBroadcast.h"
#include "platform/services/Services.h"

extern "C" {

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle);

}  // extern "C"
