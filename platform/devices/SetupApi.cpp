/*
 * Answers device queries from a list that SetupDiGetClassDevsW builds once and stores behind a
 * kernel handle. The enumeration calls write a one-based position into the caller's Reserved
 * field, and the detail, property and key calls use that position to find the device again. A
 * caller therefore enumerates first, then passes the filled record back with the same set. Device
 * node numbers live outside the sets, in a process-wide table with its own lock, so
 * CM_Get_DevNode_Status needs no set and looks up the device's presence afresh.
 */
#include "platform/devices/SetupApi.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Handle.h"
#include "platform/base/WideFormat.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/registry/Registry.h"
#include "platform/usb/UsbDevice.h"

// Both GUIDs hold the same value, so a caller who passes the setup class to SetupDiGetClassDevsW
// matches the interface class there too.
const GUID GUID_DEVINTERFACE_IMAGE = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};
const GUID GUID_DEVCLASS_IMAGE = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

namespace lmn45::platform::devices {
namespace {

using usb::UsbDeviceIdentity;

struct DeviceEntry {
  UsbDeviceIdentity identity;
  std::wstring keyNumber;  // empty: the device has no device key
  // Frozen when the set is taken; it decides between SPINT_ACTIVE and SPINT_REMOVED.
  // CM_Get_DevNode_Status does not read it.
  bool present = false;
  DEVINST devInst = 0;
};

// Callers hold positions in this vector, so entries must not be reordered or removed once the
// handle is given out.
class DeviceInfoSet final : public KernelObject {
 public:
  std::vector<DeviceEntry> devices;
};

// Device node numbers: one per device instance for the life of the process.
struct DevNodes {
  std::mutex lock;
  // The two maps grow together and lose no entry, so a number stays valid after its device is
  // gone.
  std::map<std::wstring, DEVINST> byInstance;
  std::map<DEVINST, UsbDeviceIdentity> byNumber;
};

// Allocated once and not deleted, so the table can still be used while other static objects are
// destroyed at exit.
DevNodes& Nodes() {
  static DevNodes* nodes = new DevNodes;
  return *nodes;
}

// The lock covers both the search and the insertion; otherwise two threads could give one instance
// two numbers, or two instances the same one.
DEVINST DevNodeOf(const UsbDeviceIdentity& identity) {
  DevNodes& nodes = Nodes();
  std::lock_guard<std::mutex> guard(nodes.lock);
  std::wstring instance = usb::DeviceInstanceId(identity);
  auto it = nodes.byInstance.find(instance);
  if (it != nodes.byInstance.end()) return it->second;
  // Numbers start at 1: with two instances known, the next gets 3. This stays unique only because
  // nothing is erased from the map.
  DEVINST number = static_cast<DEVINST>(nodes.byInstance.size() + 1);
  nodes.byInstance.emplace(instance, number);
  nodes.byNumber.emplace(number, identity);
  return number;
}

// Sets the last error itself, so callers just return their own failure value. The shared pointer
// keeps the set alive for the rest of the call, even if another thread closes the handle.
std::shared_ptr<DeviceInfoSet> SetOf(HDEVINFO handle) {
  auto set = LookupHandleAs<DeviceInfoSet>(handle);
  if (set == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return set;
}

// The result points into the set, so the caller must hold the set's shared pointer while using it.
const DeviceEntry* EntryOf(const DeviceInfoSet& set, const SP_DEVINFO_DATA* data) {
  if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Zero marks a record that no enumeration filled in. With two devices, 1 and 2 pass and 3 is
  // refused. Only the range is checked, so the record must come from this same set.
  if (data->Reserved == 0 || data->Reserved > set.devices.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set.devices[data->Reserved - 1];
}

// The index must already be checked against the set, and cbSize against the structure; neither is
// tested here.
void FillDevInfo(const DeviceInfoSet& set, size_t index, SP_DEVINFO_DATA* data) {
  data->ClassGuid = GUID_DEVCLASS_IMAGE;
  data->DevInst = set.devices[index].devInst;
  data->Reserved = index + 1;
}

// Pads with zeros: 0x0145 becomes 0145. A WORD needs at most four digits, so eight characters are
// enough.
std::wstring Hex4(WORD value) {
  wchar_t text[8];
  std::swprintf(text, 8, L"%04X", static_cast<unsigned>(value));
  return text;
}

// Any registry error gives an empty string, so the caller cannot tell a missing value from an
// empty one.
std::wstring ReadKeyString(const std::wstring& number, const wchar_t* name) {
  std::wstring path = pnp::ImageClassDeviceKeyPath(number);
  wchar_t buffer[1024] = {};
  DWORD size = sizeof(buffer);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
    return L"";
  }
  return buffer;
}

// A property as a multi-string (REG_MULTI_SZ) or a string (REG_SZ): its characters with the
// terminators; false when the device lacks it.
bool PropertyOf(const DeviceEntry& entry, DWORD property, DWORD& type, std::wstring& value) {
  const UsbDeviceIdentity& id = entry.identity;
  type = REG_SZ;
  std::wstring text;
  switch (property) {
    case SPDRP_HARDWAREID:
    case SPDRP_COMPATIBLEIDS: {
      type = REG_MULTI_SZ;
      std::wstring base = L"USB\\VID_" + Hex4(id.vendorId) + L"&PID_" + Hex4(id.productId);
      // Each string ends with its own null and one more ends the list. For 2F45 and 0145 the
      // hardware IDs take 30 + 1 + 21 + 1 + 1 = 54 characters, the more specific one first. The
      // nulls are added as single characters because a literal would be cut at its first null.
      value = property == SPDRP_HARDWAREID ? base + L"&REV_0100" + L'\0' + base + L'\0' + L'\0'
                                           : std::wstring(L"USB\\Class_FF&SubClass_FF&Prot_FF") + L'\0' + L'\0';
      // Returns here because the terminators are already in place; the common end below would add
      // another.
      return true;
    }
    case SPDRP_DRIVER:
      if (entry.keyNumber.empty()) return false;
      text = pnp::DriverKeyName(entry.keyNumber);
      break;
    case SPDRP_CLASS:
      text = L"Image";
      break;
    case SPDRP_CLASSGUID:
      // The text form of GUID_DEVCLASS_IMAGE; the two have to change together.
      text = L"{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
      break;
    case SPDRP_DEVICEDESC:
    case SPDRP_FRIENDLYNAME:
      if (entry.keyNumber.empty()) return false;
      text = ReadKeyString(entry.keyNumber, property == SPDRP_DEVICEDESC ? L"DriverDesc" : L"FriendlyName");
      if (text.empty()) return false;
      break;
    case SPDRP_MFG:
      text = L"Kestrelon Incorporated";
      break;
    default:
      return false;
  }
  // The terminator is part of the value so that the reported size counts it: Image gives 6
  // characters.
  value = text + L'\0';
  return true;
}

}  // namespace
}  // namespace lmn45::platform::devices

using namespace lmn45::platform;
using namespace lmn45::platform::devices;

// Present devices come first in the set, then the installed ones that are absent. Of the flags,
// only DIGCF_ALLCLASSES and DIGCF_PRESENT change the result. A class or enumerator that does not
// match still gives a valid handle, to an empty set.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags) {
  if (classGuid == nullptr && (flags & DIGCF_ALLCLASSES) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto set = std::make_shared<DeviceInfoSet>();
  bool ours = classGuid == nullptr || IsEqualGUID(*classGuid, GUID_DEVINTERFACE_IMAGE);
  // A null or empty enumerator means no filter, and case does not matter.
  bool usbEnumerator = enumerator == nullptr || *enumerator == 0 || _wcsicmp(enumerator, L"USB") == 0;
  if (ours && usbEnumerator) {
    for (const auto& device : usb::EnumeratePresentDevices()) {
      DeviceEntry entry;
      entry.identity = device->Identity();
      entry.present = true;
      // The key number may come back empty; the device is still listed, but without a driver name,
      // description or key.
      entry.keyNumber = pnp::EnsureDeviceKey(entry.identity);
      entry.devInst = DevNodeOf(entry.identity);
      set->devices.push_back(entry);
    }
    if ((flags & DIGCF_PRESENT) == 0) {
      for (const pnp::InstalledDevice& installed : pnp::InstalledDevices()) {
        std::wstring instance = usb::DeviceInstanceId(installed.identity);
        bool listed = false;
        // A device that is both plugged in and installed must appear once. The present devices are
        // collected first, so the entry that stays is the one marked present.
        for (const DeviceEntry& entry : set->devices) listed |= usb::DeviceInstanceId(entry.identity) == instance;
        if (listed) continue;
        DeviceEntry entry;
        entry.identity = installed.identity;
        entry.keyNumber = installed.number;
        entry.devInst = DevNodeOf(entry.identity);
        set->devices.push_back(entry);
      }
    }
  }
  return MakeHandle(set);
}

// The lookup comes first so that a handle that is not a device set is refused before CloseHandle
// sees it.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet) {
  if (SetOf(deviceInfoSet) == nullptr) return FALSE;
  return CloseHandle(deviceInfoSet);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData) {
  auto set = SetOf(deviceInfoSet);
  if (set == nullptr) return FALSE;
  if (deviceInfoData == nullptr || deviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // Callers count up from 0 until this error. The record is checked earlier, so a bad cbSize is
  // not mistaken for the end of the list.
  if (memberIndex >= set->devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  FillDevInfo(*set, memberIndex, deviceInfoData);
  return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                 const GUID* interfaceClassGuid, DWORD memberIndex,
                                 PSP_DEVICE_INTERFACE_DATA deviceInterfaceData) {
  auto set = SetOf(deviceInfoSet);
  if (set == nullptr) return FALSE;
  if (interfaceClassGuid == nullptr || deviceInterfaceData == nullptr ||
      deviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Every device has one interface of the still-image class; with a device given, only its own.
  size_t index = memberIndex;
  if (deviceInfoData != nullptr) {
    const DeviceEntry* entry = EntryOf(*set, deviceInfoData);
    if (entry == nullptr) return FALSE;
    // With Reserved 2 in a set of three, member 0 gives index 1; any other member gives 3, which
    // the range check below turns into the end of the list.
    index = memberIndex == 0 ? deviceInfoData->Reserved - 1 : set->devices.size();
  }
  if (!IsEqualGUID(*interfaceClassGuid, GUID_DEVINTERFACE_IMAGE) || index >= set->devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  deviceInterfaceData->InterfaceClassGuid = GUID_DEVINTERFACE_IMAGE;
  deviceInterfaceData->Flags = set->devices[index].present ? SPINT_ACTIVE : SPINT_REMOVED;
  deviceInterfaceData->Reserved = index + 1;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W deviceInterfaceDetailData,
                                      DWORD deviceInterfaceDetailDataSize, LPDWORD requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData) {
  auto set = SetOf(deviceInfoSet);
  if (set == nullptr) return FALSE;
  if (deviceInterfaceData == nullptr || deviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
      deviceInterfaceData->Reserved == 0 || deviceInterfaceData->Reserved > set->devices.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t index = deviceInterfaceData->Reserved - 1;
  std::wstring path = usb::DeviceInterfacePath(set->devices[index].identity);
  // Counts from the start of DevicePath, not from sizeof, which already includes one character: a
  // path of 10 characters needs the offset plus 11 characters.
  DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                    (path.size() + 1) * sizeof(WCHAR));
  // Written before the buffer checks, so the failures below still report the size.
  if (requiredSize != nullptr) *requiredSize = needed;
  if (deviceInterfaceDetailData == nullptr) {
    // No buffer and size 0 is the normal size query; no buffer with a nonzero size contradicts
    // itself and gets another error.
    SetLastError(deviceInterfaceDetailDataSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (deviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (deviceInterfaceDetailDataSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(deviceInterfaceDetailData->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  // Filled last, so a FALSE from this size check comes after the path has been copied.
  if (deviceInfoData != nullptr) {
    if (deviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
      SetLastError(ERROR_INVALID_USER_BUFFER);
      return FALSE;
    }
    FillDevInfo(*set, index, deviceInfoData);
  }
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       LPDWORD propertyRegDataType, LPBYTE propertyBuffer,
                                       DWORD propertyBufferSize, LPDWORD requiredSize) {
  auto set = SetOf(deviceInfoSet);
  if (set == nullptr) return FALSE;
  const DeviceEntry* entry = EntryOf(*set, deviceInfoData);
  if (entry == nullptr) return FALSE;
  DWORD type = 0;
  std::wstring value;
  if (!PropertyOf(*entry, property, type, value)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  DWORD needed = static_cast<DWORD>(value.size() * sizeof(WCHAR));
  if (requiredSize != nullptr) *requiredSize = needed;
  if (propertyRegDataType != nullptr) *propertyRegDataType = type;
  // Type and size are already written here, so a call without a buffer serves as the size query.
  if (propertyBuffer == nullptr || propertyBufferSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(propertyBuffer, value.data(), needed);
  return TRUE;
}

// Failure is INVALID_HANDLE_VALUE, not null, so callers must compare with that. On success the
// caller owns the key and closes it with RegCloseKey.
HKEY SetupDiOpenDevRegKey(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD scope, DWORD hwProfile,
                          DWORD keyType, REGSAM samDesired) {
  HKEY invalid = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  auto set = SetOf(deviceInfoSet);
  if (set == nullptr) return invalid;
  const DeviceEntry* entry = EntryOf(*set, deviceInfoData);
  if (entry == nullptr) return invalid;
  if (keyType != DIREG_DRV || entry->keyNumber.empty()) {
    SetLastError(ERROR_KEY_DOES_NOT_EXIST);
    return invalid;
  }
  std::wstring path = pnp::ImageClassDeviceKeyPath(entry->keyNumber);
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, samDesired, &key);
  if (result != ERROR_SUCCESS) {
    // The registry call returns its error code, while callers of this function look in
    // GetLastError.
    SetLastError(static_cast<DWORD>(result));
    return invalid;
  }
  return key;
}

// Reports through its return value; on failure the two outputs stay as they were.
CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problemNumber, DEVINST devInst, ULONG flags) {
  if (status == nullptr || problemNumber == nullptr) return CR_INVALID_POINTER;
  DevNodes& nodes = Nodes();
  usb::UsbDeviceIdentity identity;
  {
    // The identity is copied out so that the presence check below runs without the lock.
    std::lock_guard<std::mutex> guard(nodes.lock);
    auto it = nodes.byNumber.find(devInst);
    // This number was never given out; a known number whose device is gone gets CR_NO_SUCH_DEVNODE
    // below.
    if (it == nodes.byNumber.end()) return CR_INVALID_DEVNODE;
    identity = it->second;
  }
  if (usb::FindPresentDevice(identity) == nullptr) return CR_NO_SUCH_DEVNODE;
  *status = DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE | DN_REMOVABLE;
  *problemNumber = 0;
  return CR_SUCCESS;
}
