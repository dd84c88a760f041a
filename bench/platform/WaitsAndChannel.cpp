// The platform's waits and the device channel, measured alone:
//  - a set-and-wait round trip between two threads while many other threads wait on objects
//    of their own (each idle waiter that a signal wakes for nothing costs the round trip);
//  - the same round trip where the waiting side's wait pumps messages and watches a descriptor
//    of its thread, as the service's apartment threads do in the driver's device waits;
//  - a block read through the device channel from a simulated scanner served on its socket in
//    the root (the host side's copies and zero-fills of the image bytes show in the rate);
//  - an open and close of a named event that is held, beside many other named objects of the
//    root (what a read pays for each named object it opens).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lld/transport/usb/Device.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"
#include "platform/testing/TempRoot.h"
#include "sim/transport/SimDevice.h"
#include "sim/transport/SimSocketServer.h"

namespace {

using namespace lmn45;

// Threads that each wait on an event of their own until the object ends.
class IdleWaiters {
 public:
  explicit IdleWaiters(int count) {
    for (int i = 0; i < count; ++i) {
      m_events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      HANDLE event = m_events.back();
      m_threads.emplace_back([event] { WaitForSingleObject(event, INFINITE); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + count / 4));  // all of them asleep
  }
  ~IdleWaiters() {
    for (HANDLE event : m_events) SetEvent(event);
    for (auto& thread : m_threads) thread.join();
    for (HANDLE event : m_events) CloseHandle(event);
  }

 private:
  std::vector<HANDLE> m_events;
  std::vector<std::thread> m_threads;
};

// A thread that answers each set of ping with a set of pong, until the object ends.
class PingPartner {
 public:
  PingPartner() {
    m_thread = std::thread([this] {
      for (;;) {
        WaitForSingleObject(ping, INFINITE);
        if (m_stop.load()) return;
        SetEvent(pong);
      }
    });
  }
  ~PingPartner() {
    m_stop = true;
    SetEvent(ping);
    m_thread.join();
    CloseHandle(ping);
    CloseHandle(pong);
  }

  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

void BM_SetWaitRoundTripBesideIdleWaiters(benchmark::State& state) {
  IdleWaiters idle(static_cast<int>(state.range(0)));
  PingPartner partner;
  for (auto _ : state) {
    SetEvent(partner.ping);
    WaitForSingleObject(partner.pong, INFINITE);
  }
}
BENCHMARK(BM_SetWaitRoundTripBesideIdleWaiters)->Arg(0)->Arg(16)->Arg(128)->UseRealTime();

// Arg 1: the waiting side's wait watches a descriptor of its thread (a message wait that takes
// posted messages); arg 0: the same message wait without a descriptor to watch.
void BM_SetWaitRoundTripOfAMessageWait(benchmark::State& state) {
  const bool watching = state.range(0) != 0;
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return state.SkipWithError("no socket pair");
  if (!watching || lmn45::platform::AddThreadInput(GetCurrentThreadId(), ends[0], [] {}, [] {})) {
    PingPartner partner;
    for (auto _ : state) {
      SetEvent(partner.ping);
      MsgWaitForMultipleObjects(1, &partner.pong, FALSE, INFINITE, QS_ALLINPUT);
    }
    if (watching) lmn45::platform::RemoveThreadInput(ends[0]);
  } else {
    state.SkipWithError("the descriptor is not watched");
  }
  close(ends[0]);
  close(ends[1]);
}
BENCHMARK(BM_SetWaitRoundTripOfAMessageWait)->Arg(0)->Arg(1)->UseRealTime();

// A scanner that answers every read with a whole block at once.
class BlockModel : public sim::NullSimDeviceModel {
 public:
  explicit BlockModel(size_t size) : m_block(size) {
    for (size_t i = 0; i < size; ++i) m_block[i] = static_cast<BYTE>(i * 31 + 7);
  }
  void Attach(sim::ISimDevicePort* port) override { m_port = port; }
  void OnBulkInRequest(size_t size) override { m_port->QueueBulkIn(m_block.data(), std::min(size, m_block.size())); }

 private:
  std::vector<BYTE> m_block;
  sim::ISimDevicePort* m_port = nullptr;
};

void BM_ChannelBlockReadFromTheSocket(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  testing::TempRoot root;
  auto device = sim::SimDevice::Create(L"BENCH001", std::make_shared<BlockModel>(size));
  device->SetTranscriptLimit(0, 0);
  std::string error;
  auto server = sim::SimSocketServer::Start(device, &error);
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  CUSBDevice channel;
  channel.SetUniqueName(platform::usb::DeviceInterfacePath(device->Identity()));
  if (!channel.Open()) {
    state.SkipWithError("the channel does not open");
    return;
  }
  std::vector<BYTE> buffer(size);
  for (auto _ : state) {
    DWORD read = channel.Read(buffer.data(), static_cast<DWORD>(size), false);
    if (read != size) {
      state.SkipWithError("short read");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  channel.Close();
}
BENCHMARK(BM_ChannelBlockReadFromTheSocket)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime();

void BM_OpenHeldNamedEventBesideOthers(benchmark::State& state) {
  testing::TempRoot root;
  std::vector<HANDLE> others;
  for (int i = 0; i < state.range(0); ++i)
    others.push_back(CreateEventW(nullptr, TRUE, FALSE, (L"Global\\Other" + std::to_wstring(i)).c_str()));
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"Global\\Held");
  for (auto _ : state) {
    HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, L"Global\\Held");
    if (!opened) {
      state.SkipWithError("the event does not open");
      break;
    }
    CloseHandle(opened);
  }
  CloseHandle(held);
  for (HANDLE other : others) CloseHandle(other);
}
BENCHMARK(BM_OpenHeldNamedEventBesideOthers)->Arg(0)->Arg(16)->Arg(128)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
