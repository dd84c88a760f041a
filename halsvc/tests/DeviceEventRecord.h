// The event data of a device event as the service control manager hands it over: a
// device-interface record with its name.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "halsvc/ZELHALServiceModule.h"
#include "platform/devices/DeviceBroadcast.h"

namespace lmn45::halsvc::testing {

inline std::vector<BYTE> DeviceRecord(const std::wstring& name, DWORD deviceType = DBT_DEVTYP_DEVICEINTERFACE,
                                      const GUID& classGuid = GUID_DEVINTERFACE_IMAGE) {
  std::vector<BYTE> bytes(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + name.size() * sizeof(wchar_t));
  auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
  record->dbcc_size = static_cast<DWORD>(bytes.size());
  record->dbcc_devicetype = deviceType;
  record->dbcc_classguid = classGuid;
  std::copy(name.begin(), name.end(), record->dbcc_name);
  record->dbcc_name[name.size()] = L'\0';
  return bytes;
}

}  // namespace lmn45::halsvc::testing
