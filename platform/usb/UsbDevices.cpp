// The devices that are present, and opening one by its interface path.
#include <algorithm>
#include <cwctype>
#include <mutex>

#include "platform/base/WinError.h"
#include "platform/io/FileApi.h"
#include "platform/usb/DeviceFile.h"
#include "platform/usb/LibusbDevice.h"
#include "platform/usb/SimSocketDevice.h"
#include "platform/usb/SimSocketWire.h"
#include "platform/usb/UsbDevice.h"

namespace lmn45::platform::usb {
namespace {

// Keeps the process's list of plugged-in devices, merges it with simulator daemons and libusb
// devices into one view of what is present, and opens a device by interface path. The list is
// shared by all threads and guarded by its mutex. Opening parses the path, takes a fresh
// enumeration to find the matching identity, opens a channel on that device and wraps it in a
// handle.
struct InProcessDevices {
  std::mutex lock;
  std::vector<std::shared_ptr<IUsbDevice>> devices;  // in plug order
};

InProcessDevices& Plugged() {
  static InProcessDevices* devices = new InProcessDevices;  // outlives static destructors of other modules
  return *devices;
}

bool SameSerial(const std::wstring& a, const std::wstring& b) {
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

bool SameDevice(const UsbDeviceIdentity& a, const UsbDeviceIdentity& b) {
  return a.vendorId == b.vendorId && a.productId == b.productId && SameSerial(a.serial, b.serial);
}

}  // namespace

std::shared_ptr<void> PlugInProcessDevice(std::shared_ptr<IUsbDevice> device) {
  if (device == nullptr || !IsValidSerial(device->Identity().serial)) return nullptr;
  InProcessDevices& plugged = Plugged();
  std::lock_guard<std::mutex> guard(plugged.lock);
  for (const auto& other : plugged.devices) {
    // Check and insertion share one lock, so two threads cannot both plug in the same serial. A
    // plugged device blocks its serial even while IsPresent() is false.
    if (SameSerial(other->Identity().serial, device->Identity().serial)) return nullptr;
  }
  plugged.devices.push_back(device);
  IUsbDevice* key = device.get();
  // The token does not own the device: the list does, and the deleter uses the pointer only to
  // find the entry. Erasing may destroy the device under the lock, so its destructor must not call
  // back into these functions.
  return std::shared_ptr<void>(key, [](void* unplugged) {
    InProcessDevices& devices = Plugged();
    std::lock_guard<std::mutex> guard(devices.lock);
    auto& list = devices.devices;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& d) { return d.get() == unplugged; }),
               list.end());
  });
}

std::vector<std::shared_ptr<IUsbDevice>> EnumeratePresentDevices() {
  std::vector<std::shared_ptr<IUsbDevice>> present;
  {
    InProcessDevices& plugged = Plugged();
    std::lock_guard<std::mutex> guard(plugged.lock);
    for (const auto& device : plugged.devices) {
      if (device->IsPresent()) present.push_back(device);
    }
  }
  auto known = [&](const std::wstring& serial) {
    // Matches by serial alone, so the earlier source wins: a plugged "ABC1" hides a daemon "abc1",
    // whatever their vendor and product ids.
    return std::any_of(present.begin(), present.end(),
                       [&](const auto& d) { return SameSerial(d->Identity().serial, serial); });
  };
  for (const std::wstring& serial : LiveSimEndpoints()) {
    if (!known(serial)) present.push_back(MakeSimSocketDevice(serial));
  }
  for (auto& device : EnumerateLibusbDevices()) {
    if (!known(device->Identity().serial)) present.push_back(std::move(device));
  }
  return present;
}

std::shared_ptr<IUsbDevice> FindPresentDevice(const UsbDeviceIdentity& identity) {
  for (auto& device : EnumeratePresentDevices()) {
    if (SameDevice(device->Identity(), identity)) return device;
  }
  return nullptr;
}

HANDLE OpenDeviceInterfacePath(const std::wstring& path, DWORD desiredAccess, DWORD flagsAndAttributes) {
  UsbDeviceIdentity identity;
  if (!ParseDeviceInterfacePath(path, identity)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::shared_ptr<IUsbDevice> device = FindPresentDevice(identity);
  if (device == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::unique_ptr<IUsbChannel> channel;
  DWORD error = device->Open(channel);
  if (error != 0 || channel == nullptr) {
    // An Open that reports success but gives no channel still has to leave a nonzero last error.
    SetLastError(error != 0 ? error : ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }
  bool overlapped = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
  HANDLE handle = MakeHandle(std::make_shared<DeviceFile>(std::move(channel), desiredAccess, overlapped));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace lmn45::platform::usb
