/*
 * Answers the usbfs ioctls that umockdev passes on from a client process, turning them into
 * requests on a simulated device. Each connected caller has a Client, whose device channel is
 * opened by a claim, a halt clear or a URB that has to reach the device. A submitted URB stays in
 * the client's flying map until it is reaped; when its result is known, at once or through the
 * channel's callback, it also joins the reapable queue. Channels are destroyed with m_lock
 * released, because their completions take it.
 */
#include "sim/usbfs/UsbfsHandler.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/WinError.h"
#include "platform/usb/UsbScan.h"

namespace lmn45::sim::usbfs {

using platform::usb::IUsbChannel;
using platform::usb::UsbRequest;
using platform::usb::UsbRequestKind;
using platform::usb::UsbResult;

namespace {

constexpr size_t kSetupSize = 8;

// The URB status of a request that the device ended with a Win32 error.
int UrbStatusOf(DWORD error) {
  // Kernel URB statuses are negative errno values; ClearHalt negates the result again to get the
  // errno of its ioctl.
  switch (error) {
    case 0: return 0;
    case ERROR_OPERATION_ABORTED: return -ENOENT;       // discarded by the host
    case ERROR_DEVICE_NOT_CONNECTED: return -ENODEV;    // the device left the bus
    case ERROR_GEN_FAILURE: return -EPIPE;              // the model's stall
    default: return -EPROTO;
  }
}

DWORD PipeOfEndpoint(uint8_t endpoint) {
  switch (endpoint) {
    case kBulkInEndpoint: return READ_DATA_PIPE;
    case kBulkOutEndpoint: return WRITE_DATA_PIPE;
    case kInterruptInEndpoint: return EVENT_PIPE;
    // One past ALL_PIPE marks an endpoint the scanner does not have. ClearHalt tests for any value
    // above ALL_PIPE.
    default: return ALL_PIPE + 1;
  }
}

// A resolved piece of the caller's memory, released with the scope.
struct Resolved {
  UMockdevIoctlData* data = nullptr;
  Resolved(UMockdevIoctlData* parent, size_t offset, size_t length)
      : data(umockdev_ioctl_data_resolve(parent, offset, length, nullptr)) {}
  ~Resolved() {
    if (data != nullptr) g_object_unref(data);
  }
  // Each object owns one reference; a copy would release the same reference twice.
  Resolved(const Resolved&) = delete;
  Resolved& operator=(const Resolved&) = delete;
  explicit operator bool() const { return data != nullptr; }
};

}  // namespace

// One submitted transfer. It holds references to the caller's structure and buffer because the
// results are written there by ReapUrb, long after the submit ioctl has been answered.
struct UsbfsHandler::Urb {
  UMockdevIoctlData* urb = nullptr;     // the caller's struct usbdevfs_urb
  UMockdevIoctlData* buffer = nullptr;  // its buffer
  gulong address = 0;                   // where the caller keeps the URB
  uint64_t id = 0;                      // the channel request, 0 for none
  bool control = false;
  bool in = false;
  bool done = false;
  int status = 0;
  int actual = 0;
  std::vector<uint8_t> data;  // bytes for the caller (in)

  ~Urb() {
    if (buffer != nullptr) g_object_unref(buffer);
    if (urb != nullptr) g_object_unref(urb);
  }
};

struct UsbfsHandler::Client {
  // The open of the device behind the node, made at the first request that reaches the device
  // (reading descriptors and strings does not); null when the device was gone then.
  std::unique_ptr<IUsbChannel> channel;
  // True with a null channel means the open failed. It is not tried again, and Ioctl treats such a
  // client as one whose device is gone.
  bool opened = false;
  // Keyed by address because a discard names its URB that way. A finished URB is in both
  // containers until it is reaped, hence the shared ownership.
  std::map<gulong, std::shared_ptr<Urb>> flying;  // submitted, not reaped, by address
  std::deque<std::shared_ptr<Urb>> reapable;      // completed, in completion order
};

UsbfsHandler::UsbfsHandler(std::shared_ptr<SimDevice> device, UsbfsDescriptors descriptors)
    : m_device(std::move(device)), m_descriptors(std::move(descriptors)), m_base(umockdev_ioctl_base_new()) {
  g_signal_connect(m_base, "handle-ioctl", G_CALLBACK(&UsbfsHandler::OnIoctl), this);
  g_signal_connect(m_base, "client-connected", G_CALLBACK(&UsbfsHandler::OnConnected), this);
  g_signal_connect(m_base, "client-vanished", G_CALLBACK(&UsbfsHandler::OnVanished), this);
}

UsbfsHandler::~UsbfsHandler() {
  // The signals carry a raw pointer to this object, so they are cut off before anything is torn
  // down.
  g_signal_handlers_disconnect_by_data(m_base, this);
  std::map<UMockdevIoctlClient*, std::shared_ptr<Client>> clients;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    clients.swap(m_clients);
  }
  for (auto& [caller, client] : clients) client->channel.reset();  // its completions need the lock
  g_object_unref(m_base);
}

void UsbfsHandler::InjectUrbFault(const UrbFault& fault) {
  std::lock_guard<std::mutex> guard(m_lock);
  // A fault with no firings left would never do anything, so it is not stored.
  if (fault.count > 0) m_faults.push_back(fault);
}

// Only the flag and the claims change here: URBs in flight are not ended, and what has completed
// can still be reaped.
void UsbfsHandler::SetGone(bool gone) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_gone = gone;
  if (gone) m_claims.clear();  // a device that comes back is a new device: nothing is claimed
}

size_t UsbfsHandler::OpenClients() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_clients.size();
}

// Counts URBs that are finished but not yet reaped as well as those still running.
size_t UsbfsHandler::UrbsInFlight() const {
  std::lock_guard<std::mutex> guard(m_lock);
  size_t n = 0;
  for (const auto& [caller, client] : m_clients) n += client->flying.size();
  return n;
}

bool UsbfsHandler::Halted(uint8_t endpoint) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_halted.count(endpoint) != 0;
}

gboolean UsbfsHandler::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  return static_cast<UsbfsHandler*>(self)->Ioctl(client);
}

void UsbfsHandler::OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient* caller, gpointer self) {
  auto* handler = static_cast<UsbfsHandler*>(self);
  auto client = std::make_shared<Client>();
  std::lock_guard<std::mutex> guard(handler->m_lock);
  handler->m_clients[caller] = client;
}

void UsbfsHandler::OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* caller, gpointer self) {
  auto* handler = static_cast<UsbfsHandler*>(self);
  std::shared_ptr<Client> client;
  {
    std::lock_guard<std::mutex> guard(handler->m_lock);
    auto it = handler->m_clients.find(caller);
    if (it == handler->m_clients.end()) return;
    client = it->second;
    handler->m_clients.erase(it);
    // Closing a usbfs file gives up its interfaces, so the claims go with the caller. Otherwise a
    // later open would get EBUSY from a holder that no longer exists.
    std::erase_if(handler->m_claims, [caller](const auto& claim) { return claim.second == caller; });
  }
  client->channel.reset();  // ends what is pending; the completions take the lock
}

// Each path answers the caller once, here or in the method it calls, and returns TRUE to tell
// umockdev that the ioctl was handled. ClearHalt is the one that may answer later, from the
// device's callback.
gboolean UsbfsHandler::Ioctl(UMockdevIoctlClient* caller) {
  const gulong request = umockdev_ioctl_client_get_request(caller);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(caller);
  std::shared_ptr<Client> client;
  bool gone;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_clients.find(caller);
    if (it != m_clients.end()) client = it->second;
    gone = m_gone || client == nullptr || (client->opened && client->channel == nullptr);
  }
  // EnsureOpen takes m_lock itself, so it runs after the block above. An unknown caller already
  // counts as gone, so a null client never gets there.
  if (!gone && NeedsDevice(request)) gone = !EnsureOpen(client);
  if (client == nullptr) {
    umockdev_ioctl_client_complete(caller, -1, ENODEV);
    return TRUE;
  }
  // Reaping comes before the check for a gone device, so that URBs ended by an unplug can still be
  // collected, as the REAP_AFTER_DISCONNECT capability announces. Both forms are answered without
  // waiting.
  if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
    ReapUrb(client, caller, arg);
    return TRUE;
  }
  if (gone) {
    umockdev_ioctl_client_complete(caller, -1, ENODEV);
    return TRUE;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      Resolved caps(arg, 0, sizeof(uint32_t));
      if (!caps) break;
      // A host controller with scatter-gather: every bulk transfer is one URB.
      const uint32_t value = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                             USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
      std::memcpy(caps.data->data, &value, sizeof value);
      umockdev_ioctl_client_complete(caller, 0, 0);
      return TRUE;
    }
    case USBDEVFS_DISCONNECT_CLAIM:  // claims; there is no kernel driver to disconnect
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
      // The argument of a disconnect-and-claim is a larger structure, but it too starts with the
      // interface number, so one read serves all three requests.
      Resolved number(arg, 0, sizeof(unsigned int));
      if (!number) break;
      unsigned int interface = 0;
      std::memcpy(&interface, number.data->data, sizeof interface);
      const auto& c = m_descriptors.configuration;
      // Byte 4 of the configuration is its interface count. With the model's count of 1, interface
      // 0 is accepted and interface 1 gives ENOENT; with a count of 0 every claim fails.
      int error = c.size() > 4 && interface < c[4] ? 0 : ENOENT;
      std::lock_guard<std::mutex> guard(m_lock);
      auto holder = m_claims.find(interface);
      if (error == 0 && request == USBDEVFS_RELEASEINTERFACE) {
        // Only the holder may release. A repeated claim by the same caller, in the branch below,
        // succeeds and changes nothing.
        if (holder == m_claims.end() || holder->second != caller) error = EINVAL;
        else m_claims.erase(holder);
      } else if (error == 0) {
        // One open file holds an interface at a time, as the kernel has it.
        if (holder != m_claims.end() && holder->second != caller) error = EBUSY;
        else m_claims[interface] = caller;
      }
      umockdev_ioctl_client_complete(caller, error == 0 ? 0 : -1, error);
      return TRUE;
    }
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
      umockdev_ioctl_client_complete(caller, 0, 0);
      return TRUE;
    case USBDEVFS_RESET: {
      std::lock_guard<std::mutex> guard(m_lock);
      // Halts belong to the device and not to one client, so a reset by any caller lifts them for
      // all.
      m_halted.clear();
      umockdev_ioctl_client_complete(caller, 0, 0);
      return TRUE;
    }
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
      umockdev_ioctl_client_complete(caller, -1, ENODATA);  // no kernel driver is bound
      return TRUE;
    case USBDEVFS_GET_SPEED:
      umockdev_ioctl_client_complete(caller, 3, 0);  // high speed
      return TRUE;
    case USBDEVFS_SUBMITURB:
      SubmitUrb(client, caller, arg);
      return TRUE;
    case USBDEVFS_DISCARDURB:
      DiscardUrb(client, caller, arg);
      return TRUE;
    case USBDEVFS_CLEAR_HALT:
      ClearHalt(client, caller, arg);
      return TRUE;
    default:
      std::fprintf(stderr, "usbfs testbed: ioctl 0x%lx is not emulated\n", static_cast<unsigned long>(request));
      umockdev_ioctl_client_complete(caller, -1, ENOTTY);
      return TRUE;
  }
  // Reached through the breaks above, when the argument's memory could not be resolved.
  umockdev_ioctl_client_complete(caller, -1, EFAULT);
  return TRUE;
}

// Submitting is left out on purpose: SubmitUrb opens the device itself, and only when neither a
// halt, a fault nor a stored descriptor has settled the URB.
bool UsbfsHandler::NeedsDevice(unsigned long request) {
  return request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_DISCONNECT_CLAIM || request == USBDEVFS_CLEAR_HALT;
}

// The lock is held to look and to store, but not during the device's own Open. A failed open is
// recorded too, so later calls return false at once.
bool UsbfsHandler::EnsureOpen(const std::shared_ptr<Client>& client) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (client->opened) return client->channel != nullptr;
  }
  std::unique_ptr<IUsbChannel> channel;
  if (m_device->Open(channel) != 0) channel.reset();
  std::lock_guard<std::mutex> guard(m_lock);
  client->channel = std::move(channel);
  client->opened = true;
  return client->channel != nullptr;
}

// The caller holds m_lock. Every fault on the pipe counts the URB against its skip, even when
// another one fires. With skip 2 and count 1 the first two URBs pass and the third gets the
// status, after which the fault is removed. If two are due together, the earlier one fires and the
// other waits for the next URB.
bool UsbfsHandler::TakeFault(UrbPipe pipe, int& status) {
  bool fired = false;
  for (UrbFault& fault : m_faults) {
    if (fault.pipe != pipe || fault.count == 0) continue;
    if (fault.skip > 0) {
      --fault.skip;
    } else if (!fired) {
      --fault.count;
      status = fault.status;
      fired = true;
    }
  }
  std::erase_if(m_faults, [](const UrbFault& f) { return f.count == 0; });
  return fired;
}

// Returns true when the answer is settled here, which includes a stall, and false when the request
// must go to the device.
bool UsbfsHandler::StandardRequest(const uint8_t* setup, std::vector<uint8_t>& answer, int& status) const {
  const uint8_t requestType = setup[0];
  const uint8_t request = setup[1];
  if ((requestType & 0x60) != 0 || request != 6 || (requestType & 0x80) == 0) return false;  // GET_DESCRIPTOR only
  // The value word is sent low byte first, so the descriptor type is in byte 3 and the index in
  // byte 2. Setup bytes 0x80, 6, 2, 3 ask for string 2, which is element 1 of the strings.
  const uint8_t type = setup[3];
  const uint8_t index = setup[2];
  status = 0;
  if (type == 1) {
    answer = m_descriptors.device;
  } else if (type == 2 && index == 0) {
    answer = m_descriptors.configuration;
  } else if (type == 3 && index == 0) {
    answer = {4, 3, 0x09, 0x04};  // English (United States)
  } else if (type == 3 && index <= m_descriptors.strings.size()) {
    answer = StringDescriptor(m_descriptors.strings[index - 1]);
  } else {
    status = -EPIPE;  // a request the device does not know stalls the control pipe
  }
  return true;
}

void UsbfsHandler::SubmitUrb(const std::shared_ptr<Client>& client, UMockdevIoctlClient* caller,
                             UMockdevIoctlData* arg) {
  auto urb = std::make_shared<Urb>();
  urb->urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (urb->urb == nullptr) {
    umockdev_ioctl_client_complete(caller, -1, EFAULT);
    return;
  }
  urb->address = urb->urb->client_addr;
  usbdevfs_urb header;
  std::memcpy(&header, urb->urb->data, sizeof header);
  // A zero or negative length means no buffer: nothing is resolved and bytes stays null.
  const size_t length = header.buffer_length > 0 ? static_cast<size_t>(header.buffer_length) : 0;
  if (length > 0) {
    urb->buffer = umockdev_ioctl_data_resolve(urb->urb, offsetof(usbdevfs_urb, buffer), length, nullptr);
    if (urb->buffer == nullptr) {
      umockdev_ioctl_client_complete(caller, -1, EFAULT);
      return;
    }
  }
  const uint8_t* bytes = urb->buffer != nullptr ? urb->buffer->data : nullptr;

  UsbRequest request;
  UrbPipe pipe;
  if (header.type == USBDEVFS_URB_TYPE_CONTROL) {
    if (length < kSetupSize) {
      umockdev_ioctl_client_complete(caller, -1, EINVAL);
      return;
    }
    pipe = UrbPipe::Control;
    urb->control = true;
    urb->in = (bytes[0] & 0x80) != 0;
    request.kind = UsbRequestKind::Control;
    request.setup.bmRequestType = bytes[0];
    request.setup.bRequest = bytes[1];
    request.setup.wValue = static_cast<WORD>(bytes[2] | (bytes[3] << 8));
    request.setup.wIndex = static_cast<WORD>(bytes[4] | (bytes[5] << 8));
    request.setup.wLength = static_cast<WORD>(bytes[6] | (bytes[7] << 8));
    // The buffer holds the 8 setup bytes and then the data, so the data stage is the smaller of
    // wLength and what is left. A 26-byte buffer with a wLength of 255 leaves 18.
    const size_t dataLength = std::min<size_t>(request.setup.wLength, length - kSetupSize);
    if (urb->in) request.inLength = static_cast<DWORD>(dataLength);
    else request.out.assign(bytes + kSetupSize, bytes + kSetupSize + dataLength);
  } else if (header.type == USBDEVFS_URB_TYPE_BULK && header.endpoint == kBulkInEndpoint) {
    pipe = UrbPipe::BulkIn;
    urb->in = true;
    request.kind = UsbRequestKind::BulkIn;
    request.inLength = static_cast<DWORD>(length);
  } else if (header.type == USBDEVFS_URB_TYPE_BULK && header.endpoint == kBulkOutEndpoint) {
    pipe = UrbPipe::BulkOut;
    request.kind = UsbRequestKind::BulkOut;
    if (bytes != nullptr) request.out.assign(bytes, bytes + length);
  } else if (header.type == USBDEVFS_URB_TYPE_INTERRUPT && header.endpoint == kInterruptInEndpoint) {
    pipe = UrbPipe::Interrupt;
    urb->in = true;
    request.kind = UsbRequestKind::WaitEvent;
    request.inLength = static_cast<DWORD>(length);
  } else {
    umockdev_ioctl_client_complete(caller, -1, ENOENT);  // no such endpoint
    return;
  }

  bool atOnce = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Entered before the channel sees the request, so that a completion arriving during Submit
    // finds the URB.
    client->flying[urb->address] = urb;
    int status = 0;
    // The halt is checked first, so URBs refused by a halted endpoint do not use up injected
    // faults. Control transfers are not subject to halts.
    if (!urb->control && m_halted.count(header.endpoint) != 0) {
      urb->status = -EPIPE;
      atOnce = true;
    } else if (TakeFault(pipe, status)) {
      urb->status = status;
      // An injected stall halts the endpoint as well: its later URBs end with -EPIPE until a clear
      // halt or a reset.
      if (status == -EPIPE && !urb->control) m_halted.insert(header.endpoint);
      atOnce = true;
    } else if (urb->control && StandardRequest(bytes, urb->data, urb->status)) {
      // The host gets no more than it asked for: a request for 9 bytes of the 39-byte
      // configuration returns the first 9.
      urb->data.resize(std::min<size_t>(urb->data.size(), request.inLength));
      urb->actual = static_cast<int>(urb->data.size());
      atOnce = true;
    }
    if (atOnce) {
      urb->done = true;
      client->reapable.push_back(urb);
    } else {
      urb->id = m_nextId++;
    }
  }
  if (!atOnce && !EnsureOpen(client)) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The submit is about to fail, so the URB must not stay behind as in flight: no completion
    // would ever come for it.
    client->flying.erase(urb->address);
    umockdev_ioctl_client_complete(caller, -1, ENODEV);
    return;
  }
  umockdev_ioctl_client_complete(caller, 0, 0);
  if (atOnce) return;
  // The client owns the channel, so a callback holding a strong reference could keep both alive in
  // a cycle. If the client is gone by then, the result is dropped.
  std::weak_ptr<Client> weak = client;
  const uint64_t id = urb->id;
  client->channel->Submit(id, std::move(request), [this, weak, id](UsbResult result) {
    if (auto owner = weak.lock()) Completed(owner, id, std::move(result));
  });
}

void UsbfsHandler::Completed(const std::shared_ptr<Client>& client, uint64_t id, UsbResult result) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Matched by id and not by address, since a caller may submit the same structure again once it
  // has been reaped. A result whose URB is no longer there is ignored.
  for (auto& [address, urb] : client->flying) {
    if (urb->id != id || urb->done) continue;
    urb->done = true;
    urb->status = UrbStatusOf(result.error);
    urb->actual = static_cast<int>(urb->in ? result.in.size() : result.transferred);
    if (urb->in) urb->data = std::move(result.in);
    client->reapable.push_back(urb);
    return;
  }
}

void UsbfsHandler::ReapUrb(const std::shared_ptr<Client>& client, UMockdevIoctlClient* caller,
                           UMockdevIoctlData* arg) {
  std::shared_ptr<Urb> urb;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (client->reapable.empty()) {
      const bool gone = m_gone || (client->opened && client->channel == nullptr);
      // ENODEV is given only once nothing is left in flight. Until then the caller sees EAGAIN and
      // keeps polling for URBs that the unplug is still ending.
      umockdev_ioctl_client_complete(caller, -1, gone && client->flying.empty() ? ENODEV : EAGAIN);
      return;
    }
    urb = client->reapable.front();
    client->reapable.pop_front();
    client->flying.erase(urb->address);
  }
  auto* header = reinterpret_cast<usbdevfs_urb*>(urb->urb->data);
  header->status = urb->status;
  header->actual_length = urb->actual;
  if (urb->in && urb->buffer != nullptr && !urb->data.empty()) {
    // Control data goes behind the setup packet, which stays at the start of the caller's buffer.
    const size_t offset = urb->control ? kSetupSize : 0;
    // The comparison keeps the unsigned subtraction from wrapping when the buffer is no longer
    // than the offset.
    const size_t room = static_cast<size_t>(urb->buffer->data_len) > offset ? urb->buffer->data_len - offset : 0;
    std::memcpy(urb->buffer->data + offset, urb->data.data(), std::min(room, urb->data.size()));
  }
  Resolved where(arg, 0, sizeof(void*));
  // What the caller gets back is the address of its own URB structure, by which it recognises the
  // transfer.
  if (!where || !umockdev_ioctl_data_set_ptr(where.data, 0, urb->urb)) {
    umockdev_ioctl_client_complete(caller, -1, EFAULT);
    return;
  }
  umockdev_ioctl_client_complete(caller, 0, 0);
}

void UsbfsHandler::DiscardUrb(const std::shared_ptr<Client>& client, UMockdevIoctlClient* caller,
                              UMockdevIoctlData* arg) {
  gulong address = 0;
  // The argument is the URB's address itself, used only as a key, so nothing is resolved from it.
  std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, static_cast<size_t>(arg->data_len)));
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = client->flying.find(address);
    if (it != client->flying.end() && !it->second->done) id = it->second->id;
  }
  if (id == 0) {
    umockdev_ioctl_client_complete(caller, -1, EINVAL);  // not in flight (already completed)
    return;
  }
  // Cancelling does not finish the URB here. Its result comes through Completed, normally as
  // -ENOENT, and the caller still has to reap it. The lock is free by now because that completion
  // takes it.
  client->channel->Cancel(id);
  umockdev_ioctl_client_complete(caller, 0, 0);
}

void UsbfsHandler::ClearHalt(const std::shared_ptr<Client>& client, UMockdevIoctlClient* caller,
                             UMockdevIoctlData* arg) {
  Resolved number(arg, 0, sizeof(unsigned int));
  if (!number) {
    umockdev_ioctl_client_complete(caller, -1, EFAULT);
    return;
  }
  unsigned int endpoint = 0;
  std::memcpy(&endpoint, number.data->data, sizeof endpoint);
  const DWORD pipe = PipeOfEndpoint(static_cast<uint8_t>(endpoint));
  if (pipe > ALL_PIPE) {
    umockdev_ioctl_client_complete(caller, -1, ENOENT);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_halted.erase(static_cast<uint8_t>(endpoint));
  }
  UsbRequest request;
  request.kind = UsbRequestKind::ResetPipe;
  request.pipe = pipe;
  // The answer is sent from the callback, after this method may have returned, so the caller
  // object is kept alive until the matching unref there.
  g_object_ref(caller);
  uint64_t id;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Taken from the same counter as the URB ids, because both kinds of request share the client's
    // channel.
    id = m_nextId++;
  }
  client->channel->Submit(id, std::move(request), [caller](UsbResult result) {
    const int status = UrbStatusOf(result.error);
    umockdev_ioctl_client_complete(caller, status == 0 ? 0 : -1, -status);
    g_object_unref(caller);
  });
}

}  // namespace lmn45::sim::usbfs
