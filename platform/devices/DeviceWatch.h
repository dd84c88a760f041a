// Watching the still-image device interfaces come and go: the simulated scanners of the root
// (their endpoints in <root>/usb) and real USB devices (the nodes under /dev/bus/usb). The
// watch's descriptor turns readable when either folder changes; Changes() then compares the
// present interfaces with those of the last look.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace lmn45::platform::devices {

struct InterfaceChange {
  bool arrived = false;  // else removed
  std::wstring path;     // the device interface path
};

class DeviceInterfaceWatch {
 public:
  // The interfaces present now are the first look: they cause no change.
  DeviceInterfaceWatch();
  ~DeviceInterfaceWatch();
  DeviceInterfaceWatch(const DeviceInterfaceWatch&) = delete;
  DeviceInterfaceWatch& operator=(const DeviceInterfaceWatch&) = delete;

  // For poll/epoll; -1 when nothing can be watched.
  int Fd() const { return m_fd; }
  // The interfaces of the first look (until Changes() looks again).
  const std::set<std::wstring>& Present() const { return m_present; }
  // Drains the descriptor; the removals, then the arrivals, since the last look.
  std::vector<InterfaceChange> Changes();

 private:
  void WatchUsbBuses();
  int m_fd = -1;
  std::set<std::wstring> m_present;
};

// The interface paths of the devices present now, sorted.
std::set<std::wstring> PresentInterfacePaths();

}  // namespace lmn45::platform::devices
