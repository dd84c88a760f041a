// The drain of stale bulk-in data when a channel opens.
#include <gtest/gtest.h>

#include <set>

#include "lld/transport/usb/tests/DeviceFixture.h"
#include "platform/sync/Sync.h"
#include "platform/usb/UsbScan.h"

namespace lmn45::testing {
namespace {

using sim::SimOperation;

// Checks what OpenAndFlush does after opening: it resets the write and read pipes in two rounds,
// then reads under a shortened time-out until a read returns nothing, and puts the normal time-out
// back. Simulated devices show this through their transcripts and the manual clock. The read limit
// is tested with a channel subclass whose overridden Open, Read and DeviceIoControl need no
// device, as it takes over a million reads to reach.
const std::vector<DWORD> kResetsTwice = {WRITE_DATA_PIPE, READ_DATA_PIPE, WRITE_DATA_PIPE, READ_DATA_PIPE};

// A device that still sends `left` blocks of stale data, one for each read that finds nothing.
class StaleDataModel : public sim::NullSimDeviceModel {
 public:
  explicit StaleDataModel(int left) : m_left(left) {}
  void Attach(sim::ISimDevicePort* port) override { m_port = port; }
  void OnBulkInRequest(size_t) override {
    // The count is tested before it is lowered: with 3, reads one to three each queue a block and
    // the fourth finds 0 and gets nothing.
    if (m_left-- <= 0) return;
    // A block of 700 bytes is shorter than the 1024 asked for, so the drain must not take a short
    // read for the end of the data.
    std::vector<BYTE> block(700, 0xEE);
    m_port->QueueBulkIn(block.data(), block.size());
  }

 private:
  sim::ISimDevicePort* m_port = nullptr;
  int m_left;
};

class OpenAndFlushTest : public DeviceFixture {};

TEST_F(OpenAndFlushTest, AnIdleScannerTakesOneShortRead) {
  CUSBDevice channel;
  channel.SetUniqueName(Path());
  ULONGLONG before = clock.Now();
  ASSERT_TRUE(channel.OpenAndFlush(true));
  // The one read finds nothing and waits out the shortened time-out of 100 ms, not the usual
  // 10000.
  EXPECT_EQ(clock.Now() - before, 100u);
  EXPECT_EQ(Resets(), kResetsTwice);
  ASSERT_EQ(Count(SimOperation::BulkIn), 1u);
  auto t = device->Transcript();
  auto read = std::find_if(t.begin(), t.end(), [](const auto& r) { return r.operation == SimOperation::BulkIn; });
  EXPECT_EQ(read->requested, 1024u);
  EXPECT_EQ(channel.m_dwTimeout, 10000u);
  EXPECT_TRUE(Logged(L"Timeout set to 100 ms"));
  EXPECT_TRUE(Logged(L"Timeout set to 10000 ms"));
  EXPECT_NE(channel.m_hDevice, INVALID_HANDLE_VALUE);
}

TEST_F(OpenAndFlushTest, StaleDataIsReadUntilAReadComesBackEmpty) {
  auto stale = sim::SimDevice::Create(L"STALE001", std::make_shared<StaleDataModel>(3));
  sim::SimInProcessPlug stalePlug(stale);
  CUSBDevice channel;
  channel.SetUniqueName(platform::usb::DeviceInterfacePath(stale->Identity()));
  ULONGLONG before = clock.Now();
  ASSERT_TRUE(channel.OpenAndFlush(true));
  EXPECT_EQ(clock.Now() - before, 100u);  // only the last read waited
  size_t reads = 0, withData = 0;
  for (const auto& r : stale->Transcript()) {
    if (r.operation != SimOperation::BulkIn) continue;
    ++reads;
    if (!r.data.empty()) ++withData;
  }
  EXPECT_EQ(reads, 4u);
  EXPECT_EQ(withData, 3u);
}

TEST_F(OpenAndFlushTest, WithoutFlushOrWithoutADeviceOnlyOpens) {
  {
    CUSBDevice channel;
    channel.SetUniqueName(Path());
    EXPECT_TRUE(channel.OpenAndFlush(false));
    EXPECT_TRUE(Resets().empty());
    EXPECT_EQ(Count(SimOperation::BulkIn), 0u);
  }
  CUSBDevice absent;
  absent.SetUniqueName(L"\\\\?\\usb#vid_2f45&pid_0145#gone#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
  EXPECT_FALSE(absent.OpenAndFlush(true));
  // A failed open must not leave the short time-out of the drain behind.
  EXPECT_EQ(absent.m_dwTimeout, 10000u);
}

// A channel whose reads return data until a chosen read; counts reads and resets.
class EndlessDataChannel : public CUSBDevice {
 public:
  explicit EndlessDataChannel(DWORD emptyRead) : m_emptyRead(emptyRead) {}
  ~EndlessDataChannel() override { Close(); }
  bool Open() override {
    // An event serves as the handle, because the overrides never use it for a transfer and Close
    // needs something real to close.
    if (m_hDevice == INVALID_HANDLE_VALUE) m_hDevice = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return true;
  }
  DWORD Read(LPVOID, DWORD dwBytes, bool bRetry) override {
    ++reads;
    timeouts.insert(m_dwTimeout);
    // Reads are numbered from 1, so an m_emptyRead of 0 never matches and the data never ends.
    return reads == m_emptyRead ? 0 : dwBytes;
  }
  bool DeviceIoControl(DWORD code, LPVOID in, DWORD, LPVOID, DWORD, LPDWORD, bool) override {
    if (code == IOCTL_RESET_PIPE) resets.push_back(*static_cast<DWORD*>(in));
    return true;
  }
  DWORD reads = 0;
  std::set<DWORD> timeouts;
  std::vector<DWORD> resets;

 private:
  DWORD m_emptyRead;
};

TEST_F(OpenAndFlushTest, TheDrainStopsAfterTheReadLimit) {
  struct Case {
    const char* name;
    DWORD emptyRead;  // the read that comes back empty (0: none)
    bool result;
    DWORD reads;
  };
  // The limit is 1048576 reads. An empty read that is exactly the last one allowed still counts as
  // success; data in that read makes the drain fail.
  const Case cases[] = {
      {"empty on the last allowed read", 1048576, true, 1048576},
      {"never empty", 0, false, 1048576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndlessDataChannel channel(c.emptyRead);
    EXPECT_EQ(channel.OpenAndFlush(true), c.result);
    EXPECT_EQ(channel.reads, c.reads);
    // A set keeps distinct values only, so a single 100 proves that no read ran under another
    // time-out.
    EXPECT_EQ(channel.timeouts, std::set<DWORD>{100});
    EXPECT_EQ(channel.resets, kResetsTwice);
    EXPECT_EQ(channel.m_dwTimeout, 10000u);
    EXPECT_EQ(channel.m_hDevice != INVALID_HANDLE_VALUE, c.result);  // a failed drain closes
  }
}

}  // namespace
}  // namespace lmn45::testing
