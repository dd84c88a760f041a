#include "platform/devices/DeviceWatch.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/SharedFolder.h"
#include "platform/usb/SimSocketWire.h"
#include "platform/usb/UsbDevice.h"

namespace lmn45::platform::devices {
namespace {

constexpr char kUsbBusFolder[] = "/dev/bus/usb";
// A simulator's endpoint appears (its socket moved into place), goes (socket removed), or its
// daemon ends (the lock it held for writing is closed). Looks of other processes open the lock
// for reading only and do not count.
constexpr uint32_t kEndpointEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE;
constexpr uint32_t kBusEvents = IN_CREATE | IN_DELETE;

}  // namespace

std::set<std::wstring> PresentInterfacePaths() {
  std::set<std::wstring> paths;
  for (const auto& device : usb::EnumeratePresentDevices()) paths.insert(usb::DeviceInterfacePath(device->Identity()));
  return paths;
}

DeviceInterfaceWatch::DeviceInterfaceWatch() {
  m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd >= 0) {
    // The simulators' endpoint folder, made as they make it; one that is not the root's own
    // (another user's) is not watched: no device of it counts.
    if (fs::OpenOwnFolder(usb::kSimEndpointFolderName, usb::kSimEndpointFolderMode).Valid())
      ::inotify_add_watch(m_fd, usb::SimEndpointFolder().c_str(), kEndpointEvents);
    ::inotify_add_watch(m_fd, kUsbBusFolder, kBusEvents);
    WatchUsbBuses();
  }
  m_present = PresentInterfacePaths();
}

DeviceInterfaceWatch::~DeviceInterfaceWatch() {
  if (m_fd >= 0) ::close(m_fd);
}

// Each bus folder under /dev/bus/usb, also one that appeared since the last look (a watch added
// twice stays one watch).
void DeviceInterfaceWatch::WatchUsbBuses() {
  DIR* buses = ::opendir(kUsbBusFolder);
  if (buses == nullptr) return;
  while (dirent* entry = ::readdir(buses)) {
    if (entry->d_name[0] == '.') continue;
    ::inotify_add_watch(m_fd, (std::string(kUsbBusFolder) + "/" + entry->d_name).c_str(), kBusEvents);
  }
  ::closedir(buses);
}

std::vector<InterfaceChange> DeviceInterfaceWatch::Changes() {
  if (m_fd >= 0) {
    alignas(inotify_event) char events[4096];
    while (::read(m_fd, events, sizeof(events)) > 0) {
    }
    WatchUsbBuses();
  }
  std::set<std::wstring> present = PresentInterfacePaths();
  std::vector<InterfaceChange> changes;
  for (const auto& path : m_present) {
    if (present.count(path) == 0) changes.push_back({false, path});
  }
  for (const auto& path : present) {
    if (m_present.count(path) == 0) changes.push_back({true, path});
  }
  m_present = std::move(present);
  return changes;
}

}  // namespace lmn45::platform::devices
