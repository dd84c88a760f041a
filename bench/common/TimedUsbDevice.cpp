#include "bench/common/TimedUsbDevice.h"

#include <atomic>
#include <thread>

#include "bench/common/Measure.h"

namespace lmn45::bench {

namespace {

class TimedChannel : public platform::usb::IUsbChannel {
 public:
  TimedChannel(std::unique_ptr<platform::usb::IUsbChannel> channel, double* nanos, std::thread::id timedThread)
      : m_channel(std::move(channel)), m_nanos(nanos), m_timedThread(timedThread) {}

  void Submit(uint64_t id, platform::usb::UsbRequest request, platform::usb::UsbCompletion done) override {
    // Only the benchmark's own thread is timed (not the driver's button thread).
    if (std::this_thread::get_id() != m_timedThread) {
      m_channel->Submit(id, std::move(request), std::move(done));
      return;
    }
    // The simulator at zero latency completes most requests inside Submit, on this thread; a
    // completion that comes later is not the device's time and is not subtracted.
    auto call = std::make_shared<CallTimes>();
    auto timed = [done = std::move(done), call](platform::usb::UsbResult result) {
      const bool inside = call->inside.load() && std::this_thread::get_id() == call->thread;
      Stopwatch watch;
      done(std::move(result));
      if (inside) call->completion += watch.Nanos();
    };
    call->inside = true;
    Stopwatch watch;
    m_channel->Submit(id, std::move(request), std::move(timed));
    const double elapsed = watch.Nanos();
    call->inside = false;
    *m_nanos += elapsed - call->completion;
  }
  void Cancel(uint64_t id) override { m_channel->Cancel(id); }

 private:
  struct CallTimes {
    std::atomic<bool> inside{false};
    std::thread::id thread = std::this_thread::get_id();
    double completion = 0;
  };
  std::unique_ptr<platform::usb::IUsbChannel> m_channel;
  double* m_nanos;
  std::thread::id m_timedThread;
};

}  // namespace

DWORD TimedUsbDevice::Open(std::unique_ptr<platform::usb::IUsbChannel>& channel) {
  std::unique_ptr<platform::usb::IUsbChannel> inner;
  const DWORD error = m_device->Open(inner);
  if (error == 0) channel = std::make_unique<TimedChannel>(std::move(inner), m_nanos, m_timedThread);
  return error;
}

}  // namespace lmn45::bench
