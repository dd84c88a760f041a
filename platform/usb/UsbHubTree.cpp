// The topology of the hub interface: the one a test set, or the default over the present
// devices; hub names and their places in it.
#include <cwctype>
#include <future>
#include <mutex>

#include "platform/base/WinError.h"
#include "platform/usb/UsbHubTree.h"

namespace lmn45::platform::usb {
namespace {

// Pads the default root hub in CurrentUsbTopology: with one present device it still has four
// ports, three of them default-made.
constexpr unsigned kMinimumRootPorts = 4;

// Guards g_topology only; CurrentUsbTopology lets go of it before it enumerates the devices.
std::mutex g_lock;
std::shared_ptr<UsbTopology> g_topology;  // set by a test, else null

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// Reads a decimal number at `at`; false when there is none.
bool ReadNumber(const std::wstring& text, size_t& at, unsigned& value) {
  size_t start = at;
  value = 0;
  // Stops after three digits, so the value stays at or below 999 and cannot overflow. A fourth
  // digit is left unread, and ParseHubName then refuses the name because it expects a separator or
  // the end there.
  while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && at - start < 3) {
    value = value * 10 + static_cast<unsigned>(text[at] - L'0');
    ++at;
  }
  return at > start;
}

}  // namespace

// The topology stays in force while the caller holds the returned pointer. That pointer is null,
// but its deleter still runs when the last copy goes.
std::shared_ptr<void> SetUsbTopology(UsbTopology topology) {
  auto set = std::make_shared<UsbTopology>(std::move(topology));
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_topology = set;
  }
  return std::shared_ptr<void>(nullptr, [set](void*) {
    std::lock_guard<std::mutex> guard(g_lock);
    // If a later call has replaced this topology, dropping the older handle leaves the newer one
    // in place.
    if (g_topology == set) g_topology.reset();
  });
}

UsbTopology CurrentUsbTopology() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_topology != nullptr) return *g_topology;
  }
  auto root = std::make_shared<UsbHubSpec>();
  for (const auto& device : EnumeratePresentDevices()) root->ports.push_back(UsbPortSpec{device, nullptr, {}});
  if (root->ports.size() < kMinimumRootPorts) root->ports.resize(kMinimumRootPorts);
  return UsbTopology{{root}};
}

namespace hub {

std::wstring HubName(const HubAddress& address) {
  if (address.ports.empty()) return L"USB#ROOT_HUB#" + std::to_wstring(address.controller);
  std::wstring name = L"USB#HUB#" + std::to_wstring(address.controller) + L"&";
  for (size_t i = 0; i < address.ports.size(); ++i) {
    if (i > 0) name += L".";
    name += std::to_wstring(address.ports[i]);
  }
  return name;
}

// Fills address only on success. "usb#hub#0&2.1" gives controller 0 and ports {2, 1};
// "usb#hub#0&2." fails because no digit follows the dot.
bool ParseHubName(const std::wstring& name, HubAddress& address) {
  const std::wstring text = Upper(name);
  static const std::wstring kRoot = L"USB#ROOT_HUB#";
  static const std::wstring kNested = L"USB#HUB#";
  HubAddress parsed;
  size_t at = 0;
  if (text.rfind(kRoot, 0) == 0) {
    at = kRoot.size();
    if (!ReadNumber(text, at, parsed.controller) || at != text.size()) return false;
  } else if (text.rfind(kNested, 0) == 0) {
    at = kNested.size();
    if (!ReadNumber(text, at, parsed.controller) || at >= text.size() || text[at] != L'&') return false;
    // Each round steps over one separator, first the '&' and then each '.', so a nested name needs
    // at least one port.
    do {
      ++at;
      unsigned port = 0;
      if (!ReadNumber(text, at, port) || port == 0) return false;
      parsed.ports.push_back(port);
    } while (at < text.size() && text[at] == L'.');
    if (at != text.size()) return false;
  } else {
    return false;
  }
  address = parsed;
  return true;
}

// Ports count from 1: for {2, 1} it takes the hub at ports[1] of the root, then the one at
// ports[0] of that hub. A last port without a hub gives null.
std::shared_ptr<UsbHubSpec> ResolveHub(const HubAddress& address) {
  UsbTopology topology = CurrentUsbTopology();
  if (address.controller >= topology.controllers.size()) return nullptr;
  std::shared_ptr<UsbHubSpec> hub = topology.controllers[address.controller];
  for (unsigned port : address.ports) {
    if (hub == nullptr || port == 0 || port > hub->ports.size()) return nullptr;
    hub = hub->ports[port - 1].hub;
  }
  return hub;
}

DWORD ReadDeviceDescriptor(IUsbDevice& device, WORD value, WORD index, WORD length, std::vector<BYTE>& answer) {
  std::unique_ptr<IUsbChannel> channel;
  DWORD error = device.Open(channel);
  if (error != 0) return error;
  UsbRequest request;
  request.kind = UsbRequestKind::Control;
  request.setup = UsbSetupPacket{0x80, 6, value, index, length};
  request.inLength = length;
  // Shared with the completion callback, so the promise lives as long as the channel keeps the
  // callback.
  auto result = std::make_shared<std::promise<UsbResult>>();
  std::future<UsbResult> done = result->get_future();
  channel->Submit(1, std::move(request), [result](UsbResult r) { result->set_value(std::move(r)); });
  // A device that never answers its default pipe is given up on, as the hub driver does.
  if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) channel->Cancel(1);
  // This wait has no bound: after a cancel it relies on the channel to complete the request.
  UsbResult r = done.get();
  if (r.error != 0) return r.error;
  answer = std::move(r.in);
  // Keeps to the limit even when the channel delivers more than was asked for.
  if (answer.size() > length) answer.resize(length);
  return 0;
}

}  // namespace hub
}  // namespace lmn45::platform::usb
