// The usbfs ioctls of one fake device node, answered over a simulated device: what the kernel's
// usbfs does for an open of /dev/bus/usb/BBB/DDD, with the device model behind it.
#pragma once

#include <umockdev.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "sim/transport/SimDevice.h"
#include "sim/usbfs/UsbfsTestbed.h"

namespace lmn45::sim::usbfs {

class UsbfsHandler {
 public:
  UsbfsHandler(std::shared_ptr<SimDevice> device, UsbfsDescriptors descriptors);
  ~UsbfsHandler();  // closes what is still open
  UsbfsHandler(const UsbfsHandler&) = delete;
  UsbfsHandler& operator=(const UsbfsHandler&) = delete;

  UMockdevIoctlBase* Base() const { return m_base; }

  void InjectUrbFault(const UrbFault& fault);
  // The device left the bus: URBs end with -ENODEV, new ioctls fail with ENODEV. Back: new
  // opens work again.
  void SetGone(bool gone);
  size_t OpenClients() const;
  size_t UrbsInFlight() const;
  bool Halted(uint8_t endpoint) const;

 private:
  struct Urb;
  struct Client;

  static gboolean OnIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
  static void OnConnected(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
  static void OnVanished(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);

  gboolean Ioctl(UMockdevIoctlClient* client);
  void SubmitUrb(const std::shared_ptr<Client>& client, UMockdevIoctlClient* caller, UMockdevIoctlData* arg);
  void ReapUrb(const std::shared_ptr<Client>& client, UMockdevIoctlClient* caller, UMockdevIoctlData* arg);
  void DiscardUrb(const std::shared_ptr<Client>& client, UMockdevIoctlClient* caller, UMockdevIoctlData* arg);
  void ClearHalt(const std::shared_ptr<Client>& client, UMockdevIoctlClient* caller, UMockdevIoctlData* arg);
  // A standard GET_DESCRIPTOR answered from the descriptors; false for any other request.
  bool StandardRequest(const uint8_t* setup, std::vector<uint8_t>& answer, int& status) const;
  // Whether an ioctl needs the device itself; the node's first request that reaches the device
  // opens it (reading descriptors and strings does not). False when the device was gone then.
  static bool NeedsDevice(unsigned long request);
  bool EnsureOpen(const std::shared_ptr<Client>& client);
  // Takes the fault that hits this URB, if any (with the lock held).
  bool TakeFault(UrbPipe pipe, int& status);
  void Completed(const std::shared_ptr<Client>& client, uint64_t id, platform::usb::UsbResult result);

  std::shared_ptr<SimDevice> m_device;
  UsbfsDescriptors m_descriptors;
  UMockdevIoctlBase* m_base = nullptr;
  mutable std::mutex m_lock;
  std::map<UMockdevIoctlClient*, std::shared_ptr<Client>> m_clients;
  std::vector<UrbFault> m_faults;
  std::set<uint8_t> m_halted;
  std::map<unsigned int, UMockdevIoctlClient*> m_claims;  // interface -> the open that holds it
  bool m_gone = false;
  uint64_t m_nextId = 1;
};

}  // namespace lmn45::sim::usbfs
