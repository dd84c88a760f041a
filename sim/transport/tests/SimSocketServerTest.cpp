// A simulated scanner served on its endpoint in the root, reached the way another process
// reaches it: through the usb stand-in's socket backend.
#include "sim/transport/SimSocketServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <thread>

#include "platform/io/FileApi.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/SimSocketWire.h"
#include "platform/usb/UsbScan.h"

namespace lmn45::sim {
namespace {

using Bytes = std::vector<BYTE>;

// Answers every bulk-out write with the same bytes, reversed.
class MirrorModel : public NullSimDeviceModel {
 public:
  // The port is kept as a plain pointer that the model does not own, and OnBulkOut uses it without
  // a null check, so Attach has to come before the first write.
  void Attach(ISimDevicePort* port) override { m_port = port; }
  // The answer is queued before the write reports success, so a read issued after a completed
  // write has its bytes waiting.
  DWORD OnBulkOut(const BYTE* data, size_t size) override {
    Bytes answer(data, data + size);
    std::reverse(answer.begin(), answer.end());
    m_port->QueueBulkIn(answer.data(), answer.size());
    return 0;
  }

 private:
  ISimDevicePort* m_port = nullptr;
};

class SimSocketServerTest : public ::testing::Test {
 protected:
  // EXPECT is used here because the ASSERT macros of GoogleTest return from the function and
  // cannot be used in a constructor.
  SimSocketServerTest() : device(SimDevice::Create(L"SOCK0001", std::make_shared<MirrorModel>())) {
    std::string error;
    server = SimSocketServer::Start(device, &error);
    EXPECT_NE(server, nullptr) << error;
  }
  // Handles are closed before the events, since a request still pending on a handle may yet signal
  // its event.
  ~SimSocketServerTest() override {
    for (HANDLE h : handles) CloseHandle(h);
    for (auto& ov : overlappeds) CloseHandle(ov.hEvent);
  }
  // Only valid handles are remembered for the destructor. On failure the caller reads GetLastError
  // itself, so nothing that could change it may be added after CreateFileW.
  HANDLE Open() {
    std::wstring path = platform::usb::DeviceInterfacePath(device->Identity());
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) handles.push_back(h);
    return h;
  }
  OVERLAPPED* NewOverlapped() {
    overlappeds.emplace_back();
    OVERLAPPED* ov = &overlappeds.back();
    std::memset(ov, 0, sizeof(*ov));
    // A manual-reset event stays signalled once the request ends, so the wait in Await succeeds
    // even when the completion came first.
    ov->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return ov;
  }
  // Issues a request and waits for its outcome: the error (0 for success) and the bytes.
  std::pair<DWORD, DWORD> Await(HANDLE h, BOOL issued, OVERLAPPED* ov) {
    DWORD bytes = 0;
    // A request that was not finished at once is a failure only if the last error is something
    // other than ERROR_IO_PENDING. Callers that pass FALSE for an earlier request depend on that
    // error still being the current one.
    if (!issued && GetLastError() != ERROR_IO_PENDING) return {GetLastError(), 0};
    if (!GetOverlappedResult(h, ov, &bytes, TRUE)) return {GetLastError(), bytes};
    return {0, bytes};
  }

  // Members are destroyed in reverse order, so the server stops before the device is released, and
  // the root that holds the endpoint goes last.
  testing::TempRoot root;
  std::shared_ptr<SimDevice> device;
  std::unique_ptr<SimSocketServer> server;
  std::vector<HANDLE> handles;
  // A deque, because emplace_back leaves the existing elements where they are. Pending requests
  // hold pointers to them, which a growing vector would invalidate.
  std::deque<OVERLAPPED> overlappeds;
};

TEST_F(SimSocketServerTest, TheServedDeviceIsPresentAndMovesData) {
  EXPECT_TRUE(platform::usb::IsSimEndpointLive(L"SOCK0001"));
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  const Bytes command = {1, 2, 3, 4, 5};
  OVERLAPPED* ov = NewOverlapped();
  EXPECT_EQ(Await(h, WriteFile(h, command.data(), 5, nullptr, ov), ov), std::make_pair(0u, 5u));
  Bytes buffer(16);
  ov = NewOverlapped();
  // The read asks for 16 bytes and ends with the 5 that were queued: a short answer completes the
  // request instead of waiting for a full buffer.
  EXPECT_EQ(Await(h, ReadFile(h, buffer.data(), 16, nullptr, ov), ov), std::make_pair(0u, 5u));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{5, 4, 3, 2, 1}));
  EXPECT_EQ(device->Transcript().back().operation, SimOperation::BulkIn);
  EXPECT_EQ(server->Connections(), 1u);
}

TEST_F(SimSocketServerTest, PendingRequestsAreCancelledAndEventsDelivered) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Bytes buffer(16);
  OVERLAPPED* read = NewOverlapped();
  // Nothing was written, so the model has queued no answer and the read has to stay pending.
  ASSERT_FALSE(ReadFile(h, buffer.data(), 16, nullptr, read));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(CancelIoEx(h, read));
  EXPECT_EQ(Await(h, FALSE, read).first, static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  BYTE record[16] = {};
  OVERLAPPED* wait = NewOverlapped();
  BOOL issued = DeviceIoControl(h, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, record, 16, nullptr, wait);
  const BYTE event[16] = {0x81, 3, 0, 0, 0, 0, 4};
  // The event comes from a second thread while this one waits. The check that follows is an EXPECT
  // so that a failure still reaches join: destroying a joinable std::thread ends the process.
  std::thread press([&] { device->SendEvent(event, 16); });
  EXPECT_EQ(Await(h, issued, wait), std::make_pair(0u, 16u));
  press.join();
  EXPECT_EQ(std::memcmp(record, event, 16), 0);
}

TEST_F(SimSocketServerTest, AnOpenRefusedByTheDeviceGivesItsError) {
  // The device is still served, so the endpoint is found and the error is the one the device gave,
  // not the ERROR_FILE_NOT_FOUND of an absent device.
  device->InjectFault({SimOperation::Open, SimFaultAction::Fail, ERROR_ACCESS_DENIED});
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(SimSocketServerTest, OneServerPerSerialAndStoppingUnplugs) {
  std::string error;
  // The fixture's server already serves this serial, so the second start has to return null and
  // explain itself in the error text.
  EXPECT_EQ(SimSocketServer::Start(device, &error), nullptr);
  EXPECT_FALSE(error.empty());

  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Bytes buffer(16);
  OVERLAPPED* read = NewOverlapped();
  ASSERT_FALSE(ReadFile(h, buffer.data(), 16, nullptr, read));
  // Stopping the server with a read outstanding must end that read, or the Await below would block
  // forever.
  server.reset();
  EXPECT_EQ(Await(h, FALSE, read).first, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(platform::usb::IsSimEndpointLive(L"SOCK0001"));
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  OVERLAPPED* write = NewOverlapped();
  EXPECT_EQ(Await(h, WriteFile(h, buffer.data(), 4, nullptr, write), write).first,
            static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));

  server = SimSocketServer::Start(device, &error);  // served again: present again
  ASSERT_NE(server, nullptr) << error;
  EXPECT_NE(Open(), INVALID_HANDLE_VALUE);
}

// Ways the device is pulled: by a test or the daemon's control, or by a request that hits a
// Disconnect fault.
struct PullCase {
  // Used as the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  bool byFault;
};

class SimSocketServerPullTest : public SimSocketServerTest, public ::testing::WithParamInterface<PullCase> {};

TEST_P(SimSocketServerPullTest, AnUnpluggedDeviceLeavesTheRootAndComesBackWhenReplugged) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Bytes buffer(16);
  OVERLAPPED* read = NewOverlapped();
  if (GetParam().byFault) {
    // Here the read itself sets off the disconnect, so no separate pull is needed. In the other
    // branch the read must be pending first, to show that Unplug ends it.
    device->InjectFault({SimOperation::BulkIn, SimFaultAction::Disconnect});
    EXPECT_EQ(Await(h, ReadFile(h, buffer.data(), 16, nullptr, read), read).first,
              static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  } else {
    ASSERT_FALSE(ReadFile(h, buffer.data(), 16, nullptr, read));
    device->Unplug();
    EXPECT_EQ(Await(h, FALSE, read).first, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  }
  EXPECT_FALSE(platform::usb::IsSimEndpointLive(L"SOCK0001"));
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  device->Replug();
  EXPECT_TRUE(platform::usb::IsSimEndpointLive(L"SOCK0001"));
  HANDLE again = Open();
  ASSERT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
  const Bytes command = {1, 2, 3};
  OVERLAPPED* ov = NewOverlapped();
  EXPECT_EQ(Await(again, WriteFile(again, command.data(), 3, nullptr, ov), ov), std::make_pair(0u, 3u));
  ov = NewOverlapped();
  EXPECT_EQ(Await(again, ReadFile(again, buffer.data(), 16, nullptr, ov), ov), std::make_pair(0u, 3u));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{3, 2, 1}));
  // The handle of before the pull stays dead.
  ov = NewOverlapped();
  EXPECT_EQ(Await(h, WriteFile(h, command.data(), 3, nullptr, ov), ov).first,
            static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  // A second pull and replug work as the first.
  device->Unplug();
  EXPECT_FALSE(platform::usb::IsSimEndpointLive(L"SOCK0001"));
  device->Replug();
  EXPECT_NE(Open(), INVALID_HANDLE_VALUE);
}

INSTANTIATE_TEST_SUITE_P(Pulls, SimSocketServerPullTest,
                         ::testing::Values(PullCase{"ByUnplug", false}, PullCase{"ByDisconnectFault", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmn45::sim
