/*
 * Shows simulated USB devices to the process through one umockdev testbed. Plug derives a bus
 * address, node path and sysfs record from a running counter, then adds the device with a
 * UsbfsHandler answering its ioctls. From then on the device's presence listener drives Add and
 * Remove, until destroying the UsbfsPlug takes the device out. Calls into the testbed for a device
 * run under the testbed's one lock.
 */
#include "sim/usbfs/UsbfsTestbed.h"

#include <umockdev.h>

#include <cstdio>
#include <mutex>

#include "sim/usbfs/UsbfsHandler.h"

namespace lmn45::sim::usbfs {

struct UsbfsTestbed::Impl {
  UMockdevTestbed* testbed = nullptr;
  std::mutex lock;  // the testbed's calls and the address counter
  unsigned nextDevice = 0;
};

struct UsbfsPlug::Impl {
  // Not owned: Instance never frees the testbed it hands out, so it outlives the plug.
  UsbfsTestbed::Impl* testbed = nullptr;
  std::shared_ptr<SimDevice> device;
  std::unique_ptr<UsbfsHandler> handler;
  std::string sysPath;  // /sys/devices/...
  std::string devNode;  // /dev/bus/usb/BBB/DDD
  std::string record;   // the device in umockdev's record format
  // Guarded by the testbed's lock; makes a repeated Add or Remove a no-op.
  bool present = false;

  void Add() {
    std::lock_guard<std::mutex> guard(testbed->lock);
    if (present) return;
    GError* error = nullptr;
    // Remove leaves the ioctl handler attached, so a replug drops it here before attaching again.
    // On the first add there is nothing to detach, and the failure is ignored.
    umockdev_testbed_detach_ioctl(testbed->testbed, devNode.c_str(), nullptr);
    if (!umockdev_testbed_attach_ioctl(testbed->testbed, devNode.c_str(), handler->Base(), &error) ||
        !umockdev_testbed_add_from_string(testbed->testbed, record.c_str(), &error)) {
      std::fprintf(stderr, "usbfs testbed: cannot add %s: %s\n", devNode.c_str(), error ? error->message : "?");
      if (error != nullptr) g_error_free(error);
      return;
    }
    present = true;
    handler->SetGone(false);
  }

  void Remove() {
    // The handler is marked gone before the sysfs entry disappears; Add clears the mark only once
    // the entry is back.
    handler->SetGone(true);
    std::lock_guard<std::mutex> guard(testbed->lock);
    if (!present) return;
    present = false;
    // Sent while the device still exists in the fake sysfs, since the event is made for that
    // entry.
    umockdev_testbed_uevent(testbed->testbed, sysPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed->testbed, sysPath.c_str());
  }
};

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

}  // namespace

UsbfsTestbed::UsbfsTestbed() : m_impl(std::make_unique<Impl>()) { m_impl->testbed = umockdev_testbed_new(); }

UsbfsTestbed::~UsbfsTestbed() { g_object_unref(m_impl->testbed); }

UsbfsTestbed* UsbfsTestbed::Instance() {
  // Made once and kept for the life of the process: libusb keeps reading the fake sysfs.
  // The preload library counts as active once a testbed has named its folder.
  static UsbfsTestbed* testbed = [] {
    auto* made = new UsbfsTestbed();
    if (umockdev_in_mock_environment()) return made;
    delete made;
    return static_cast<UsbfsTestbed*>(nullptr);
  }();
  return testbed;
}

std::unique_ptr<UsbfsPlug> UsbfsTestbed::Plug(std::shared_ptr<SimDevice> device, const UsbfsDescriptors& descriptors) {
  auto impl = std::make_shared<UsbfsPlug::Impl>();
  unsigned index;
  {
    // Held for the counter alone: Add below takes the same non-recursive mutex.
    std::lock_guard<std::mutex> guard(m_impl->lock);
    index = m_impl->nextDevice++;
  }
  // Index 0 gives 001/002, index 99 gives 001/101 and index 100 gives 002/002.
  const unsigned bus = 1 + index / 100;
  const unsigned address = 2 + index % 100;
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", bus, address);
  impl->testbed = m_impl.get();
  impl->device = device;
  impl->handler = std::make_unique<UsbfsHandler>(device, descriptors);
  impl->devNode = node;
  const std::string name = "usb" + std::to_string(100 + index);
  impl->sysPath = "/sys/devices/" + name;
  char numbers[160];
  // The doubled backslash leaves a literal \n in the record, which umockdev decodes as the
  // attribute's closing newline.
  std::snprintf(numbers, sizeof numbers,
                "E: BUSNUM=%03u\nE: DEVNUM=%03u\nA: busnum=%u\\n\nA: devnum=%u\\n\n", bus, address, bus, address);
  // node + 5 skips "/dev/", so the N: line reads bus/usb/001/002 for the first device.
  impl->record = "P: /devices/" + name + "\nN: " + std::string(node + 5) +
                 "\nE: SUBSYSTEM=usb\nE: DRIVER=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=" + node + "\n" + numbers +
                 "A: bConfigurationValue=1\\n\nA: speed=480\\n\nH: descriptors=" + Hex(descriptors.SysfsBytes()) + "\n";
  impl->Add();
  // The plug owns the device and the device keeps the listener, so a shared pointer here would
  // form a cycle.
  std::weak_ptr<UsbfsPlug::Impl> weak = impl;
  device->SetPresenceListener([weak](bool present) {
    if (auto plug = weak.lock()) present ? plug->Add() : plug->Remove();
  });
  return std::unique_ptr<UsbfsPlug>(new UsbfsPlug(impl));
}

UsbfsPlug::UsbfsPlug(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}

UsbfsPlug::~UsbfsPlug() {
  // Cleared first, so that a later presence change cannot add the device back.
  m_impl->device->SetPresenceListener(nullptr);
  m_impl->Remove();
  std::lock_guard<std::mutex> guard(m_impl->testbed->lock);
  // Detached before m_impl releases the handler whose ioctl base is attached.
  umockdev_testbed_detach_ioctl(m_impl->testbed->testbed, m_impl->devNode.c_str(), nullptr);
}

void UsbfsPlug::InjectUrbFault(const UrbFault& fault) { m_impl->handler->InjectUrbFault(fault); }
std::string UsbfsPlug::DevNode() const { return m_impl->devNode; }
// The handler lives as long as the plug, so the counts can also be read while the device is
// unplugged.
size_t UsbfsPlug::OpenClients() const { return m_impl->handler->OpenClients(); }
size_t UsbfsPlug::UrbsInFlight() const { return m_impl->handler->UrbsInFlight(); }
bool UsbfsPlug::Halted(uint8_t endpoint) const { return m_impl->handler->Halted(endpoint); }

}  // namespace lmn45::sim::usbfs
