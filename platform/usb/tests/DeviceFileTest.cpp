// A device handle's side of the requests: what ReadFile, WriteFile and the control codes turn
// into, and the Win32 rules of the calls, over a channel that records what it is given.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

#include "platform/io/FileApi.h"
#include "platform/memory/GuardedAccess.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/UsbDevice.h"
#include "platform/usb/UsbScan.h"

namespace lmn45::platform::usb {
namespace {

struct Recorded {
  std::vector<UsbRequest> requests;
  UsbResult answer;  // what every request completes with
  bool otherThread = false;  // completed by another thread, before Submit returns
  bool twice = false;        // completed a second time (with `second`), as a faulty channel might
  UsbResult second;
  bool hold = false;         // not completed in Submit: `held` completes it later
  UsbCompletion held;
};

class RecordingChannel : public IUsbChannel {
 public:
  explicit RecordingChannel(std::shared_ptr<Recorded> recorded) : m_recorded(std::move(recorded)) {}
  void Submit(uint64_t, UsbRequest request, UsbCompletion done) override {
    m_recorded->requests.push_back(request);
    if (m_recorded->hold) {
      m_recorded->held = std::move(done);
      return;
    }
    if (m_recorded->twice) {
      done(m_recorded->answer);
      done(m_recorded->second);
      return;
    }
    if (m_recorded->otherThread) {
      std::thread([&] { done(m_recorded->answer); }).join();
      return;
    }
    done(m_recorded->answer);
  }
  void Cancel(uint64_t) override {}

 private:
  std::shared_ptr<Recorded> m_recorded;
};

class RecordingDevice : public IUsbDevice {
 public:
  UsbDeviceIdentity Identity() const override { return {0x2F45, 0x0145, L"REC"}; }
  bool IsPresent() const override { return true; }
  DWORD Open(std::unique_ptr<IUsbChannel>& channel) override {
    channel = std::make_unique<RecordingChannel>(recorded);
    return 0;
  }
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
};

class DeviceFileTest : public ::testing::Test {
 protected:
  DeviceFileTest() : device(std::make_shared<RecordingDevice>()), plug(PlugInProcessDevice(device)) {
    std::memset(&ov, 0, sizeof(ov));
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~DeviceFileTest() override {
    CloseHandle(ov.hEvent);
    for (HANDLE h : handles) CloseHandle(h);
  }
  HANDLE Open(DWORD access, DWORD flags) {
    HANDLE h = CreateFileW(DeviceInterfacePath(device->Identity()).c_str(), access, 0, nullptr, OPEN_EXISTING, flags,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) handles.push_back(h);
    return h;
  }
  std::vector<UsbRequest>& Requests() { return device->recorded->requests; }

  testing::TempRoot root;
  std::shared_ptr<RecordingDevice> device;
  std::shared_ptr<void> plug;
  std::vector<HANDLE> handles;
  OVERLAPPED ov;
};

TEST_F(DeviceFileTest, VendorRequestBlockBecomesTheSetupPacket) {
  struct Case {
    const char* name;
    BYTE bmRequestType;
    BYTE directionIn;
    BYTE expectedType;
    ULONG length;
    DWORD outSize;
    bool ok;
  };
  const Case cases[] = {
      {"out", 0x40, 0, 0x40, 12, 12, true},
      {"out with the direction bit wrongly set", 0xC0, 0, 0x40, 12, 0, true},
      {"in", 0x40, 1, 0xC0, 8, 8, true},
      {"in with a smaller output buffer", 0xC0, 1, 0xC0, 8, 4, false},
  };
  HANDLE h = Open(GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  device->recorded->answer.in = {9, 8, 7, 6, 5, 4, 3, 2};
  device->recorded->answer.transferred = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Requests().clear();
    BYTE data[12] = {0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA};
    IO_BLOCK_EX block{};
    block.uOffset = 0x1234;
    block.uIndex = 0x0002;
    block.uLength = c.length;
    block.pbyData = data;
    block.bRequest = 4;
    block.bmRequestType = c.bmRequestType;
    block.fTransferDirectionIn = c.directionIn;
    BYTE out[12] = {};
    DWORD returned = 99;
    BOOL ok = DeviceIoControl(h, IOCTL_SEND_USB_REQUEST, &block, sizeof(block), c.outSize ? out : nullptr, c.outSize,
                              &returned, &ov);
    ASSERT_EQ(ok != FALSE, c.ok);
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      EXPECT_TRUE(Requests().empty());
      continue;
    }
    ASSERT_EQ(Requests().size(), 1u);
    const UsbSetupPacket& s = Requests()[0].setup;
    EXPECT_EQ(s.bmRequestType, c.expectedType);
    EXPECT_EQ(s.bRequest, 4);
    EXPECT_EQ(s.wValue, 0x1234);
    EXPECT_EQ(s.wIndex, 2);
    EXPECT_EQ(s.wLength, c.length);
    if (c.directionIn) {
      EXPECT_EQ(returned, 8u);
      EXPECT_EQ(out[0], 9);
    } else {
      EXPECT_EQ(Requests()[0].out, std::vector<BYTE>(data, data + 12));
      EXPECT_EQ(returned, 0u);
    }
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);  // a request done at once also sets the event
  }
}

TEST_F(DeviceFileTest, CallsThatAreRefused) {
  struct Case {
    const char* name;
    DWORD access;
    DWORD flags;
    std::function<BOOL(HANDLE, OVERLAPPED*)> call;
    DWORD error;
  };
  BYTE buffer[16];
  const Case cases[] = {
      {"read without read access", GENERIC_WRITE, FILE_FLAG_OVERLAPPED,
       [&](HANDLE h, OVERLAPPED* o) { return ReadFile(h, buffer, 16, nullptr, o); }, ERROR_ACCESS_DENIED},
      {"write without write access", GENERIC_READ, FILE_FLAG_OVERLAPPED,
       [&](HANDLE h, OVERLAPPED* o) { return WriteFile(h, buffer, 16, nullptr, o); }, ERROR_ACCESS_DENIED},
      {"overlapped handle without a record", GENERIC_READ, FILE_FLAG_OVERLAPPED,
       [&](HANDLE h, OVERLAPPED*) { return ReadFile(h, buffer, 16, nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
      {"unknown control code", GENERIC_READ, FILE_FLAG_OVERLAPPED,
       [&](HANDLE h, OVERLAPPED* o) { return DeviceIoControl(h, 0x80002000u, nullptr, 0, nullptr, 0, nullptr, o); },
       ERROR_INVALID_FUNCTION},
      {"pipe reset without its pipe", GENERIC_READ, FILE_FLAG_OVERLAPPED,
       [&](HANDLE h, OVERLAPPED* o) { return DeviceIoControl(h, IOCTL_RESET_PIPE, buffer, 2, nullptr, 0, nullptr, o); },
       ERROR_INVALID_PARAMETER},
      {"event wait without an output buffer", GENERIC_READ, FILE_FLAG_OVERLAPPED,
       [&](HANDLE h, OVERLAPPED* o) {
         return DeviceIoControl(h, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, nullptr, 0, nullptr, o);
       },
       ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = Open(c.access, c.flags);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(c.call(h, &ov));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(Requests().empty());
  EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(0x7770), buffer, 16, nullptr, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CreateFileW(L"\\\\?\\usb#vid_2f45&pid_0145#rec#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", GENERIC_READ, 0,
                        nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(DeviceFileTest, AHandleWithoutOverlappedIoWaitsForItsRequest) {
  HANDLE h = Open(GENERIC_READ | GENERIC_WRITE, 0);
  device->recorded->answer.in = {1, 2, 3};
  device->recorded->answer.transferred = 3;
  BYTE buffer[2] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(h, buffer, 2, &got, nullptr));
  EXPECT_EQ(got, 2u);  // never more than the buffer holds
  EXPECT_EQ(Requests()[0].inLength, 2u);
  device->recorded->answer = UsbResult{ERROR_GEN_FAILURE, 0, {}};
  DWORD written = 7;
  EXPECT_FALSE(WriteFile(h, buffer, 2, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(written, 0u);
}

// A request that another thread completes went pending, even when that happened before the
// submission returned: the call answers ERROR_IO_PENDING with the event already set, and the
// result is had from the record. Only a request done on the calling thread answers at once.
TEST_F(DeviceFileTest, ARequestCompletedByAnotherThreadWentPending) {
  const struct Case {
    const char* name;
    bool otherThread;
    DWORD error;
  } cases[] = {
      {"done at once", false, 0},
      {"failed at once", false, ERROR_GEN_FAILURE},
      {"done by another thread", true, 0},
      {"failed by another thread", true, ERROR_GEN_FAILURE},
  };
  HANDLE h = Open(GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->recorded->otherThread = c.otherThread;
    device->recorded->answer =
        c.error == 0 ? UsbResult{0, 3, {1, 2, 3}} : UsbResult{c.error, 0, {}};  // a failure moves nothing
    ResetEvent(ov.hEvent);
    BYTE buffer[4] = {};
    DWORD got = 99;
    BOOL ok = ReadFile(h, buffer, 4, &got, &ov);
    DWORD error = GetLastError();
    if (!c.otherThread) {
      EXPECT_EQ(ok != FALSE, c.error == 0);
      if (!ok) {
        EXPECT_EQ(error, c.error);
      }
    } else {
      ASSERT_FALSE(ok);
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_IO_PENDING));
      EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
      got = 99;
      ok = GetOverlappedResult(h, &ov, &got, FALSE);
      EXPECT_EQ(ok != FALSE, c.error == 0);
      if (!ok) {
        EXPECT_EQ(GetLastError(), c.error);
      }
    }
    EXPECT_EQ(got, c.error == 0 ? 3u : 0u);
    if (c.error == 0) {
      EXPECT_EQ(buffer[2], 3);
    }
  }
  // A handle without overlapped I/O waits and answers at once either way.
  HANDLE plain = Open(GENERIC_READ | GENERIC_WRITE, 0);
  device->recorded->otherThread = true;
  device->recorded->answer = UsbResult{0, 3, {1, 2, 3}};
  BYTE buffer[4] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(plain, buffer, 4, &got, nullptr));
  EXPECT_EQ(got, 3u);
}

// A reader's buffer in memory that another process owns and cut short while the request ran (a
// client's shared buffer in the service): the thread that completes the request and copies its
// data in faults there. The copy fails, the request fails with ERROR_NOACCESS, the reader's guard
// over the buffer learns of it, and the process goes on.
TEST_F(DeviceFileTest, DataCopiedIntoABufferCutShortFailsTheRequestAndTheProcessGoesOn) {
#if defined(LMN45_UNDER_EMULATOR)
  GTEST_SKIP() << "qemu-user does not hand the fault of a cut mapping to the program's own handler";
#endif
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const int memory = memfd_create("device-file-test", MFD_CLOEXEC);
  ASSERT_GE(memory, 0);
  ASSERT_EQ(ftruncate(memory, static_cast<off_t>(2 * page)), 0);
  auto* mapped = static_cast<BYTE*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0));
  ASSERT_NE(mapped, MAP_FAILED);
  ASSERT_EQ(ftruncate(memory, static_cast<off_t>(page)), 0);  // the owner cuts it to one page
  HANDLE h = Open(GENERIC_READ | GENERIC_WRITE, 0);
  device->recorded->otherThread = true;
  device->recorded->answer = UsbResult{0, 16, std::vector<BYTE>(16, 7)};
  BYTE* buffer = mapped + page;  // past the cut
  bool failed = false;
  {
    const GuardedAccess reader(buffer, 16);
    DWORD got = 99;
    EXPECT_FALSE(ReadFile(h, buffer, 16, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
    EXPECT_EQ(got, 0u);
    failed = reader.Failed();
  }
  EXPECT_TRUE(failed);
  // The same request into memory that is there still brings its data.
  BYTE whole[16] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, whole, 16, &got, nullptr));
  EXPECT_EQ(got, 16u);
  EXPECT_EQ(whole[15], 7);
  munmap(mapped, 2 * page);
  close(memory);
}

// A request completes once: its record, its event and a wait for its end agree. A wait for the
// end of a request that another thread completes returns with the record's event set; a
// second completion from a faulty channel changes nothing.
TEST_F(DeviceFileTest, ARequestCompletesOnceAndAWaitForItsEndFindsItsEventSet) {
  HANDLE h = Open(GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  BYTE buffer[4] = {};
  DWORD got = 99;
  device->recorded->hold = true;
  ASSERT_FALSE(ReadFile(h, buffer, 4, &got, &ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  DWORD waited = 0;
  bool setWhenDone = false;
  std::thread waiter([&] {
    BOOL done = GetOverlappedResult(h, &ov, &waited, TRUE);
    setWhenDone = done && WaitForSingleObject(ov.hEvent, 0) == WAIT_OBJECT_0;
  });
  std::thread([&] { device->recorded->held(UsbResult{0, 3, {1, 2, 3}}); }).join();
  waiter.join();
  EXPECT_TRUE(setWhenDone);
  EXPECT_EQ(waited, 3u);

  device->recorded->hold = false;
  device->recorded->twice = true;
  device->recorded->answer = UsbResult{0, 2, {7, 8}};
  device->recorded->second = UsbResult{ERROR_GEN_FAILURE, 0, {}};
  ResetEvent(ov.hEvent);
  got = 99;
  EXPECT_TRUE(ReadFile(h, buffer, 4, &got, &ov));
  EXPECT_EQ(got, 2u);
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &got, FALSE)) << "the second completion changed the record";
  EXPECT_EQ(got, 2u);
}

}  // namespace
}  // namespace lmn45::platform::usb
