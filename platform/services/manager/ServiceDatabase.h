// The service database: one key per service under HKLM\SYSTEM\CurrentControlSet\services,
// with the values Type, Start, ErrorControl, ImagePath, DisplayName, ObjectName, Group and
// DependOnService, and DeleteFlag (1) while a running service is marked for deletion.
#pragma once

#include <string>
#include <vector>

#include "platform/services/ScmWire.h"

namespace lmn45::platform::services {

inline constexpr wchar_t kServicesKeyPath[] = L"SYSTEM\\CurrentControlSet\\services";

class ServiceDatabase {
 public:
  // The service's name as the database spells it (names compare without regard to case), or
  // ERROR_SERVICE_DOES_NOT_EXIST.
  static DWORD Find(const std::wstring& name, std::wstring& canonical);
  // ERROR_SERVICE_DOES_NOT_EXIST when the key has gone.
  static DWORD Read(const std::wstring& canonical, ServiceConfig& config, bool& markedForDelete);
  // Checks the configuration and writes the key: ERROR_INVALID_NAME, ERROR_INVALID_PARAMETER,
  // ERROR_SERVICE_EXISTS, ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_DUPLICATE_SERVICE_NAME.
  static DWORD Create(const ServiceConfig& config);
  static DWORD MarkForDelete(const std::wstring& canonical);
  static DWORD Remove(const std::wstring& canonical);
  // Every service, in name order.
  static std::vector<std::wstring> Names();
};

}  // namespace lmn45::platform::services
