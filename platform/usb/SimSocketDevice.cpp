#include "platform/usb/SimSocketDevice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/WinError.h"
#include "platform/usb/ModelUsbIds.h"
#include "platform/usb/SimSocketWire.h"

namespace lmn45::platform::usb {
namespace {

// One connection to the daemon. A reader thread delivers the completions; when the connection
// ends, whatever is still pending completes with ERROR_DEVICE_NOT_CONNECTED, or with
// ERROR_OPERATION_ABORTED when this side closed it.
class SimSocketChannel final : public IUsbChannel {
 public:
  explicit SimSocketChannel(int fd) : m_fd(fd) { m_reader = std::thread([this] { ReadLoop(); }); }

  ~SimSocketChannel() override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_closing = true;
    }
    ::shutdown(m_fd, SHUT_RDWR);
    m_reader.join();
    ::close(m_fd);
  }

  void Submit(uint64_t id, UsbRequest request, UsbCompletion done) override {
    bool taken = false;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_broken) {
        m_pending.emplace(id, std::move(done));
        taken = true;
      }
    }
    if (!taken) {  // the connection is gone
      UsbResult gone;
      gone.error = ERROR_DEVICE_NOT_CONNECTED;
      done(std::move(gone));
      return;
    }
    SimWireMessage message;
    message.type = SimWireType::Submit;
    message.id = id;
    message.request = std::move(request);
    // A failed write means the daemon is gone; the reader then completes the request.
    std::lock_guard<std::mutex> writeGuard(m_writeLock);
    WriteSimWireMessage(m_fd, message);
  }

  void Cancel(uint64_t id) override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_broken || m_pending.count(id) == 0) return;
    }
    SimWireMessage message;
    message.type = SimWireType::Cancel;
    message.id = id;
    std::lock_guard<std::mutex> writeGuard(m_writeLock);
    WriteSimWireMessage(m_fd, message);
  }

 private:
  void ReadLoop() {
    SimWireMessage message;
    while (ReadSimWireMessage(m_fd, message)) {
      if (message.type != SimWireType::Complete) continue;
      UsbCompletion done;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_pending.find(message.id);
        if (it == m_pending.end()) continue;
        done = std::move(it->second);
        m_pending.erase(it);
      }
      if (message.result.in.size() > message.result.transferred) message.result.in.resize(message.result.transferred);
      done(std::move(message.result));
    }
    std::map<uint64_t, UsbCompletion> left;
    DWORD error;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_broken = true;
      left.swap(m_pending);
      error = m_closing ? ERROR_OPERATION_ABORTED : ERROR_DEVICE_NOT_CONNECTED;
    }
    for (auto& [id, done] : left) {
      UsbResult result;
      result.error = error;
      done(std::move(result));
    }
  }

  int m_fd;
  std::mutex m_lock;       // m_pending, m_broken, m_closing
  std::mutex m_writeLock;  // one message at a time on the socket
  std::map<uint64_t, UsbCompletion> m_pending;
  bool m_broken = false;
  bool m_closing = false;
  std::thread m_reader;
};

class SimSocketDevice final : public IUsbDevice {
 public:
  explicit SimSocketDevice(std::wstring serial) : m_serial(std::move(serial)) {}

  UsbDeviceIdentity Identity() const override {
    return UsbDeviceIdentity{LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, m_serial};
  }

  bool IsPresent() const override { return IsSimEndpointLive(m_serial); }

  DWORD Open(std::unique_ptr<IUsbChannel>& channel) override {
    std::string path = SimSocketPath(m_serial);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return ERROR_FILE_NOT_FOUND;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ERROR_NOT_ENOUGH_MEMORY;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      return ERROR_FILE_NOT_FOUND;
    }
    SimWireMessage answer;
    if (!ReadSimWireMessage(fd, answer) || answer.type != SimWireType::OpenResult) {
      ::close(fd);
      return ERROR_FILE_NOT_FOUND;
    }
    if (answer.result.error != 0) {
      ::close(fd);
      return answer.result.error;
    }
    channel = std::make_unique<SimSocketChannel>(fd);
    return 0;
  }

 private:
  std::wstring m_serial;
};

}  // namespace

std::shared_ptr<IUsbDevice> MakeSimSocketDevice(const std::wstring& serial) {
  return std::make_shared<SimSocketDevice>(serial);
}

}  // namespace lmn45::platform::usb
