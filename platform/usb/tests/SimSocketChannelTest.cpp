// The simulator socket backend against a device that stops answering: a cancel completes here
// and now, the device's late answer to it is dropped, and the next request gets its own answer.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/io/FileApi.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/testing/ScriptedSimEndpoint.h"

namespace lmn45::platform::usb {
namespace {

class SilentDevice : public ::testing::Test {
 protected:
  SilentDevice() : endpoint(L"SILENT01") {
    std::memset(&ov, 0, sizeof(ov));
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    handle = CreateFileW(endpoint.Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  }
  ~SilentDevice() override {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    CloseHandle(ov.hEvent);
  }
  // The id of the host's n-th message (from 1), once it has come.
  uint64_t IdOfMessage(size_t n, SimWireType type) {
    EXPECT_TRUE(endpoint.AwaitMessages(n)) << "message " << n << " never came";
    auto messages = endpoint.Messages();
    if (messages.size() < n) return 0;
    EXPECT_EQ(messages[n - 1].type, type) << "message " << n;
    return messages[n - 1].id;
  }

  testing::TempRoot root;
  testing::ScriptedSimEndpoint endpoint;
  OVERLAPPED ov;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

TEST_F(SilentDevice, CancelledReadEndsAbortedAndALateAnswerIsNotTakenForTheNextRead) {
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  BYTE first[64];
  std::memset(first, 0xEE, sizeof(first));
  EXPECT_FALSE(ReadFile(handle, first, sizeof(first), nullptr, &ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  uint64_t firstId = IdOfMessage(1, SimWireType::Submit);

  BOOL done = TRUE;
  DWORD error = 0, bytes = 99;
  EXPECT_TRUE(endpoint.EndsWhileSilent([&] {
    CancelIoEx(handle, &ov);
    done = GetOverlappedResult(handle, &ov, &bytes, TRUE);
    error = GetLastError();
  })) << "the cancelled read waited for the device";
  EXPECT_FALSE(done);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(IdOfMessage(2, SimWireType::Cancel), firstId) << "the device is told of the cancel";

  // The device wakes up: it answers the abandoned read late, then the next one.
  endpoint.Complete(firstId, {'L', 'A', 'T', 'E'});
  BYTE next[64];
  std::memset(next, 0, sizeof(next));
  EXPECT_FALSE(ReadFile(handle, next, sizeof(next), nullptr, &ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  uint64_t nextId = IdOfMessage(3, SimWireType::Submit);
  EXPECT_NE(nextId, firstId);
  endpoint.Complete(nextId, {'N', 'E', 'X', 'T', '!'});
  ASSERT_TRUE(GetOverlappedResult(handle, &ov, &bytes, TRUE));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(next), bytes), "NEXT!");
  for (BYTE b : first) ASSERT_EQ(b, 0xEE) << "the late answer reached the abandoned buffer";
}

// A device that answers in pieces, with more than the host asked for: the bytes land in the
// caller's buffer, the rest is dropped and the stream stays in step for the next answer.
TEST_F(SilentDevice, AnswersLandInTheCallersBufferAndExcessIsDropped) {
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    DWORD asked;
    size_t answered;
  };
  size_t messages = 0;
  for (Case c : {Case{"whole", 100000, 100000}, Case{"short", 4096, 1000}, Case{"more than asked", 16, 70000},
                 Case{"empty", 512, 0}}) {
    std::vector<BYTE> buffer(c.asked, 0);
    EXPECT_FALSE(ReadFile(handle, buffer.data(), c.asked, nullptr, &ov)) << c.what;
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING)) << c.what;
    uint64_t id = IdOfMessage(++messages, SimWireType::Submit);
    std::vector<BYTE> data(c.answered);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + 1);
    endpoint.Complete(id, data);
    DWORD bytes = 0;
    ASSERT_TRUE(GetOverlappedResult(handle, &ov, &bytes, TRUE)) << c.what;
    size_t expected = std::min<size_t>(c.asked, c.answered);
    ASSERT_EQ(bytes, expected) << c.what;
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(expected), buffer.begin()))
        << c.what;
  }
}

}  // namespace
}  // namespace lmn45::platform::usb
