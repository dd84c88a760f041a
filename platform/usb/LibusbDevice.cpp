#include "platform/usb/LibusbDevice.h"

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/WinError.h"
#include "platform/memory/GuardedAccess.h"
#include "platform/usb/LibusbErrors.h"
#include "platform/usb/ModelUsbIds.h"
#include "platform/usb/UsbScan.h"

namespace lmn45::platform::usb {
namespace {

libusb_context* Context() {
  static libusb_context* context = [] {
    libusb_context* made = nullptr;
    return libusb_init(&made) == LIBUSB_SUCCESS ? made : nullptr;
  }();
  return context;
}

struct Endpoints {
  int interfaceNumber = 0;
  unsigned char bulkIn = 0;
  unsigned char bulkOut = 0;
  unsigned char interruptIn = 0;
};

// The interface and endpoints that the channel uses: the first interface's first setting, its
// first bulk-in, bulk-out and interrupt-in endpoints. Null when the device has them, otherwise
// why it cannot serve as a scanner.
const char* FindEndpoints(libusb_device* device, Endpoints& endpoints) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
    return "its configuration descriptor cannot be read";
  }
  const char* missing = "its configuration has no interface";
  if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
    const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
    endpoints.interfaceNumber = alt.bInterfaceNumber;
    // A descriptor that ends early leaves libusb without the endpoint list that its count promises.
    const int endpointCount = alt.endpoint != nullptr ? alt.bNumEndpoints : 0;
    for (int i = 0; i < endpointCount; ++i) {
      const libusb_endpoint_descriptor& ep = alt.endpoint[i];
      int type = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
      bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
      if (type == LIBUSB_TRANSFER_TYPE_BULK && in && endpoints.bulkIn == 0) endpoints.bulkIn = ep.bEndpointAddress;
      if (type == LIBUSB_TRANSFER_TYPE_BULK && !in && endpoints.bulkOut == 0) endpoints.bulkOut = ep.bEndpointAddress;
      if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && endpoints.interruptIn == 0) {
        endpoints.interruptIn = ep.bEndpointAddress;
      }
    }
    const bool complete = endpoints.bulkIn != 0 && endpoints.bulkOut != 0;
    missing = complete ? nullptr : "its interface lacks a bulk-in or bulk-out endpoint";
  }
  libusb_free_config_descriptor(config);
  return missing;
}

// The device opened in this process: libusb's handle with the interface claimed. usbfs lets one
// open file hold an interface, so every channel on the device (the session's handle, the button
// thread's) shares this one; the last channel to close releases the interface and closes it, under
// the same lock as a new open, so that a reopen never finds the interface still held.
struct SharedOpen {
  libusb_device* device = nullptr;  // referenced by the handle while it is open
  libusb_device_handle* handle = nullptr;
  Endpoints endpoints;
  unsigned users = 0;
};

struct OpenDevices {
  std::mutex lock;
  std::map<libusb_device*, SharedOpen*> opens;
};

OpenDevices& Opens() {
  static OpenDevices* opens = new OpenDevices;  // outlives static destructors of other modules
  return *opens;
}

void ReleaseOpen(SharedOpen* open) {
  std::lock_guard<std::mutex> guard(Opens().lock);
  if (--open->users > 0) return;
  Opens().opens.erase(open->device);
  libusb_release_interface(open->handle, open->endpoints.interfaceNumber);
  libusb_close(open->handle);
  delete open;
}

class LibusbChannel;

struct TransferContext {
  LibusbChannel* channel;
  uint64_t id;
  bool control;
};

class LibusbChannel final : public IUsbChannel {
 public:
  // Takes one use of the open.
  explicit LibusbChannel(SharedOpen* open) : m_open(open), m_handle(open->handle), m_endpoints(open->endpoints) {
    m_events = std::thread([this] {
      while (!m_stop.load()) {
        timeval tick{0, 100000};
        libusb_handle_events_timeout_completed(Context(), &tick, nullptr);
      }
    });
  }

  ~LibusbChannel() override {
    {
      std::unique_lock<std::mutex> guard(m_lock);
      for (auto& [id, entry] : m_transfers) libusb_cancel_transfer(entry.transfer);
      m_changed.wait(guard, [this] { return m_transfers.empty(); });
    }
    m_stop.store(true);
    m_events.join();
    ReleaseOpen(m_open);
  }

  void Submit(uint64_t id, UsbRequest request, UsbCompletion done) override {
    if (request.kind == UsbRequestKind::ResetPipe) {
      UsbResult result;
      result.error = ResetPipe(request.pipe);
      done(std::move(result));
      return;
    }
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
      UsbResult result;
      result.error = ERROR_NOT_ENOUGH_MEMORY;
      done(std::move(result));
      return;
    }
    auto* context = new TransferContext{this, id, request.kind == UsbRequestKind::Control};
    std::vector<unsigned char> buffer;
    // Bulk and interrupt data in go straight into the caller's buffer when there is one, unless
    // that is memory another process may cut short under this one (a guarded range): the kernel
    // copies into it when the transfer completes, and a copy that faults there loses the transfer
    // without a completion. Such data comes into a buffer of this process and is copied over.
    const bool dataIn = request.kind == UsbRequestKind::BulkIn || request.kind == UsbRequestKind::WaitEvent;
    unsigned char* direct = dataIn ? request.inBuffer : nullptr;
    if (direct != nullptr && AnyGuardOver(direct, request.inLength)) direct = nullptr;
    switch (request.kind) {
      case UsbRequestKind::BulkIn:
        if (direct == nullptr) buffer.resize(request.inLength);
        libusb_fill_bulk_transfer(transfer, m_handle, m_endpoints.bulkIn, nullptr, 0, &Callback, context, 0);
        break;
      case UsbRequestKind::BulkOut:
        buffer = std::move(request.out);
        libusb_fill_bulk_transfer(transfer, m_handle, m_endpoints.bulkOut, nullptr, 0, &Callback, context, 0);
        break;
      case UsbRequestKind::WaitEvent:
        if (direct == nullptr) buffer.resize(request.inLength);
        libusb_fill_interrupt_transfer(transfer, m_handle, m_endpoints.interruptIn, nullptr, 0, &Callback, context,
                                       0);
        break;
      case UsbRequestKind::Control: {
        const UsbSetupPacket& s = request.setup;
        buffer.resize(LIBUSB_CONTROL_SETUP_SIZE + s.wLength);
        libusb_fill_control_setup(buffer.data(), s.bmRequestType, s.bRequest, s.wValue, s.wIndex, s.wLength);
        if ((s.bmRequestType & LIBUSB_ENDPOINT_IN) == 0) {
          std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, request.out.data(),
                      std::min<size_t>(request.out.size(), s.wLength));
        }
        libusb_fill_control_transfer(transfer, m_handle, nullptr, &Callback, context, 0);
        break;
      }
      case UsbRequestKind::ResetPipe:
        break;
    }
    bool eventPipeMissing = request.kind == UsbRequestKind::WaitEvent && m_endpoints.interruptIn == 0;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      Entry& entry = m_transfers[id];
      entry.transfer = transfer;
      entry.buffer = std::move(buffer);
      entry.done = std::move(done);
      entry.in = request.kind != UsbRequestKind::BulkOut &&
                 !(request.kind == UsbRequestKind::Control && (request.setup.bmRequestType & 0x80) == 0);
      entry.direct = direct != nullptr;
      transfer->buffer = direct != nullptr ? direct : entry.buffer.data();
      transfer->length = static_cast<int>(direct != nullptr ? request.inLength : entry.buffer.size());
    }
    int status = eventPipeMissing ? LIBUSB_ERROR_NOT_SUPPORTED : libusb_submit_transfer(transfer);
    if (status != LIBUSB_SUCCESS) Finish(id, Win32ErrorFromLibusbError(status), 0);
  }

  // The kernel gives a cancelled transfer back without asking the device; its buffer may be
  // the caller's, so the cancel returns once the transfer is back.
  void Cancel(uint64_t id) override {
    std::unique_lock<std::mutex> guard(m_lock);
    auto it = m_transfers.find(id);
    if (it == m_transfers.end()) return;
    libusb_cancel_transfer(it->second.transfer);
    m_changed.wait(guard, [&] { return m_transfers.count(id) == 0; });
  }

 private:
  struct Entry {
    libusb_transfer* transfer = nullptr;
    std::vector<unsigned char> buffer;
    UsbCompletion done;
    bool in = false;
    bool direct = false;  // the data in went to the caller's buffer
  };

  static void LIBUSB_CALL Callback(libusb_transfer* transfer) {
    auto* context = static_cast<TransferContext*>(transfer->user_data);
    context->channel->Finish(context->id, Win32ErrorFromTransferStatus(transfer->status),
                             static_cast<DWORD>(transfer->actual_length));
  }

  DWORD ResetPipe(DWORD pipe) {
    int status = LIBUSB_SUCCESS;
    auto clear = [&](unsigned char endpoint) {
      if (endpoint != 0 && status == LIBUSB_SUCCESS) status = libusb_clear_halt(m_handle, endpoint);
    };
    if (pipe == READ_DATA_PIPE || pipe == ALL_PIPE) clear(m_endpoints.bulkIn);
    if (pipe == WRITE_DATA_PIPE || pipe == ALL_PIPE) clear(m_endpoints.bulkOut);
    if (pipe == EVENT_PIPE || pipe == ALL_PIPE) clear(m_endpoints.interruptIn);
    return Win32ErrorFromLibusbError(status);
  }

  void Finish(uint64_t id, DWORD error, DWORD actual) {
    Entry entry;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_transfers.find(id);
      if (it == m_transfers.end()) return;
      entry = std::move(it->second);
      m_transfers.erase(it);
      m_changed.notify_all();
    }
    auto* context = static_cast<TransferContext*>(entry.transfer->user_data);
    size_t offset = context->control ? LIBUSB_CONTROL_SETUP_SIZE : 0;
    UsbResult result;
    result.error = error;
    result.transferred = actual;
    if (entry.direct) {
      result.inPlace = true;
    } else if (entry.in && entry.buffer.size() >= offset) {
      size_t n = std::min<size_t>(actual, entry.buffer.size() - offset);
      result.in.assign(entry.buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                       entry.buffer.begin() + static_cast<std::ptrdiff_t>(offset + n));
      result.transferred = static_cast<DWORD>(n);
    }
    delete context;
    libusb_free_transfer(entry.transfer);
    // Last: once the completion has run, the handle may destroy this channel.
    entry.done(std::move(result));
  }

  SharedOpen* m_open;  // released after the event thread has ended
  libusb_device_handle* m_handle;
  Endpoints m_endpoints;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<uint64_t, Entry> m_transfers;
  std::atomic<bool> m_stop{false};
  std::thread m_events;
};

class LibusbDevice final : public IUsbDevice {
 public:
  LibusbDevice(libusb_device* device, std::wstring serial) : m_device(libusb_ref_device(device)), m_serial(serial) {}
  ~LibusbDevice() override { libusb_unref_device(m_device); }

  UsbDeviceIdentity Identity() const override {
    return UsbDeviceIdentity{LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, m_serial};
  }
  bool IsPresent() const override {
    for (const auto& device : EnumerateLibusbDevices()) {
      if (device->Identity().serial == m_serial) return true;
    }
    return false;
  }
  DWORD Open(std::unique_ptr<IUsbChannel>& channel) override {
    std::lock_guard<std::mutex> guard(Opens().lock);
    auto& opens = Opens().opens;
    auto known = opens.find(m_device);
    if (known != opens.end()) {
      ++known->second->users;
      channel = std::make_unique<LibusbChannel>(known->second);
      return 0;
    }
    // A device that left the bus since it was listed is not found, as an absent one.
    auto refusal = [](int status) {
      return status == LIBUSB_ERROR_NO_DEVICE ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND)
                                              : Win32ErrorFromLibusbError(status);
    };
    libusb_device_handle* handle = nullptr;
    int status = libusb_open(m_device, &handle);
    if (status != LIBUSB_SUCCESS) return refusal(status);
    Endpoints endpoints;
    if (FindEndpoints(m_device, endpoints) != nullptr) {
      libusb_close(handle);
      return ERROR_GEN_FAILURE;
    }
    libusb_set_auto_detach_kernel_driver(handle, 1);
    status = libusb_claim_interface(handle, endpoints.interfaceNumber);
    if (status != LIBUSB_SUCCESS) {
      libusb_close(handle);
      return refusal(status);
    }
    auto* open = new SharedOpen{m_device, handle, endpoints, 1};
    opens[m_device] = open;
    channel = std::make_unique<LibusbChannel>(open);
    return 0;
  }

 private:
  libusb_device* m_device;
  std::wstring m_serial;
};

// The device's serial-number string, or bus and address when it has none or cannot be read.
std::wstring SerialOf(libusb_device* device, const libusb_device_descriptor& descriptor) {
  std::wstring serial;
  libusb_device_handle* handle = nullptr;
  if (descriptor.iSerialNumber != 0 && libusb_open(device, &handle) == LIBUSB_SUCCESS) {
    unsigned char text[128] = {};
    int n = libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text, sizeof(text) - 1);
    for (int i = 0; i < n; ++i) serial.push_back(static_cast<wchar_t>(text[i]));
    libusb_close(handle);
  }
  if (!IsValidSerial(serial)) {
    wchar_t made[32];
    std::swprintf(made, 32, L"B%03uD%03u", static_cast<unsigned>(libusb_get_bus_number(device)),
                  static_cast<unsigned>(libusb_get_device_address(device)));
    serial = made;
  }
  return serial;
}

// The device nodes of the model's devices that discovery skips, so that each is reported once
// while it stays on the bus.
struct SkippedDevices {
  std::mutex lock;
  std::set<std::string> nodes;
};

SkippedDevices& Skipped() {
  static SkippedDevices* skipped = new SkippedDevices;  // outlives static destructors of other modules
  return *skipped;
}

std::string DeviceNode(libusb_device* device) {
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", static_cast<unsigned>(libusb_get_bus_number(device)),
                static_cast<unsigned>(libusb_get_device_address(device)));
  return node;
}

}  // namespace

std::vector<std::shared_ptr<IUsbDevice>> EnumerateLibusbDevices() {
  std::vector<std::shared_ptr<IUsbDevice>> devices;
  libusb_context* context = Context();
  if (context == nullptr) return devices;
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(context, &list);
  std::set<std::string> skipped;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
    if (descriptor.idVendor != LMN45_USB_VENDOR_ID || descriptor.idProduct != LMN45_USB_PRODUCT_ID) continue;
    // A device with the model's identifiers whose descriptors do not give the scanner's pipes
    // cannot be driven: it is left out, with a line on stderr the first time.
    Endpoints endpoints;
    if (const char* why = FindEndpoints(list[i], endpoints)) {
      const std::string node = DeviceNode(list[i]);
      skipped.insert(node);
      std::lock_guard<std::mutex> guard(Skipped().lock);
      if (Skipped().nodes.count(node) == 0) {
        std::fprintf(stderr, "lmn45 usb: skipping the scanner at %s: %s\n", node.c_str(), why);
      }
      continue;
    }
    devices.push_back(std::make_shared<LibusbDevice>(list[i], SerialOf(list[i], descriptor)));
  }
  if (list != nullptr) libusb_free_device_list(list, 1);
  if (count >= 0) {
    std::lock_guard<std::mutex> guard(Skipped().lock);
    Skipped().nodes = std::move(skipped);  // a node that left the bus is reported again when it comes back
  }
  return devices;
}

}  // namespace lmn45::platform::usb
