// The identity of one service instance, taken once at start from the executable's own Windows
// file name (<base>_NNNN_d.exe): the service name, the device key of device NNNN and the
// class identity of instance digit d, with the device-key values the service reads at start.
#pragma once

#include <string>

#include "platform/base/Guid.h"
#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// The class id and AppID of one instance digit.
struct InstanceClass {
  const wchar_t* clsid;
  const wchar_t* appId;
};

inline constexpr InstanceClass kInstanceClasses[10] = {
    {L"{F2CE7F7F-2DB8-4CBF-A292-4537D64D9258}", L"{5E5F227A-CC79-4EA6-A6B1-CA1D856BF241}"},
    {L"{404DFE78-CD04-4CD5-BB19-E626504E31FF}", L"{4227A2FD-A1B4-431B-91BE-5047D6450010}"},
    {L"{943A565F-CAB6-4B5C-9BCB-D40B45AFCBD6}", L"{389B42B4-AB90-4EAF-8F00-662D65BC7E42}"},
    {L"{E1868875-F7B8-421C-BC9A-880A892F1C3D}", L"{7B4F5AFA-D3BB-4693-8FFF-4449CA2F83E7}"},
    {L"{5290909C-73F9-44F7-A8F1-A88284CAFAD0}", L"{92AE1503-ED43-4A89-AC2A-F24B125D7E37}"},
    {L"{521977FC-4B8D-42FA-B1B9-2708C0D5753B}", L"{CCF8BF12-56BF-4163-8235-E7BE79A3A508}"},
    {L"{3D6CB90D-2EFB-453B-A40B-29E13E79DD85}", L"{187E4E29-667E-4747-909E-D8B7A4A8891C}"},
    {L"{1531C574-857D-4A71-B2F9-773D2A8FFA9D}", L"{7B654DCF-91C0-45B3-91D6-6448F31D6E9B}"},
    {L"{6DB2D701-AA6C-4E7C-8C80-22BB93369201}", L"{0CD4568B-9767-4FE2-807E-E54A7998C581}"},
    {L"{BD85C362-5AB6-46B3-88A5-8629D0390D85}", L"{C561988C-16DE-44BD-8EBC-72E57E7BB1A7}"},
};

inline constexpr wchar_t kShortName[] = L"LMN45";
inline constexpr wchar_t kDriverFileName[] = L"lmn45lld.dll";
inline constexpr wchar_t kTlbId[] = L"{DBBEE28D-C8AA-4807-80B8-56DD10890B79}";
inline constexpr wchar_t kZelHalCategoryId[] = L"{011892E1-ADAA-4936-865A-2DBDE9AB0CFC}";
// A device-key string holds at most this many characters with its terminator (520 bytes).
inline constexpr DWORD kDeviceValueMaxChars = 260;

struct InstanceIdentity {
  std::wstring serviceName;      // the base name, also HAL_NAME
  std::wstring deviceKeyNumber;  // NNNN, empty when the name has none
  std::wstring deviceKey;        // below HKLM; empty without NNNN
  std::wstring modulePath;       // MODULE
  int instanceDigit = -1;
  std::wstring instanceNumber;  // INSTANCE_NUMBER
  std::wstring clsidText;       // HAL_CLSID
  CLSID clsid{};
  std::wstring appId;  // APPID
  std::wstring shortName = kShortName;
  std::wstring driverFileName = kDriverFileName;
  std::wstring tlbId = kTlbId;
  std::wstring categoryId = kZelHalCategoryId;
  std::wstring firmwareUpdater, friendlyName, symbolicName, deviceInstanceId;
};

// The device key of device key number NNNN, below HKLM: the still-image class key with its GUID
// in lower case, "\" and the number.
std::wstring DeviceKeyPath(const std::wstring& number);

// The name steps of the identity from the module's full Windows path: service name, device
// key, module path, instance digit and its class identity. 0, or -1 when the digit after the
// last "_" is missing or not 0..9.
int ParseInstanceName(const std::wstring& modulePath, InstanceIdentity* identity);

// A string value of the device key (below HKLM): REG_SZ or REG_EXPAND_SZ of at most 260 characters
// ending in its terminator, else empty.
std::wstring ReadDeviceKeyString(const std::wstring& deviceKey, const wchar_t* name);

// The whole identity of the running executable: the PATH extension with the maker's
// common-files folder, the name steps, then FIRMWARE_UPDATER, FriendlyName, SymbolicName and
// DeviceInstanceID from the device key. 0 or -1.
int ReadInstanceIdentity(InstanceIdentity* identity);

}  // namespace lmn45::halsvc
