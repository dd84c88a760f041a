// The device channel over a simulated scanner: open and close, the path and its identifiers,
// the try-and-recover loop of the transfers and the wait with its time-out.
#include <gtest/gtest.h>

#include <functional>

#include "lld/transport/usb/tests/DeviceFixture.h"
#include "platform/sync/Sync.h"
#include "platform/usb/UsbScan.h"
#include "platform/usb/testing/ScriptedSimEndpoint.h"

namespace lmn45::testing {
namespace {

using sim::SimFault;
using sim::SimFaultAction;
using sim::SimOperation;

// Drives a CUSBDevice against a simulated scanner and compares what the channel reports, its
// return values and m_dwLastIoError, with what the device recorded in its transcript. Errors are
// provoked by injecting faults into chosen operations, so a test can tell from the recorded opens,
// resets and tries which recovery ran. A device that gives no answer leads to the time-out path,
// which is measured on the manual clock and can therefore be checked to the exact millisecond. A
// channel needs its path from SetUniqueName before Open, and transfers need a successful Open.
class DeviceTest : public DeviceFixture {};

// Open on an open channel reports success without touching the device, hence two true results but
// one recorded open. Close may likewise be repeated, since the first one leaves
// INVALID_HANDLE_VALUE behind.
TEST_F(DeviceTest, OpenOnceCloseOnce) {
  CUSBDevice channel;
  channel.SetUniqueName(Path());
  ASSERT_TRUE(channel.Open());
  EXPECT_TRUE(channel.Open());
  EXPECT_EQ(Count(SimOperation::Open), 1u);
  channel.Close();
  EXPECT_EQ(channel.m_hDevice, INVALID_HANDLE_VALUE);
  channel.Close();
  EXPECT_EQ(device->OpenChannels(), 0u);
}

TEST_F(DeviceTest, OpenFailureKeepsTheErrorAndLogsThePath) {
  CUSBDevice channel;
  channel.SetUniqueName(L"\\\\?\\usb#vid_2f45&pid_0145#absent#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
  EXPECT_FALSE(channel.Open());
  EXPECT_EQ(channel.m_dwLastIoError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Logged compares whole messages, so the line breaks and the eight-digit error, 2 for
  // ERROR_FILE_NOT_FOUND, are part of what is checked.
  EXPECT_TRUE(Logged(L"Device Open failed.\nDevice " + channel.m_strUniqueName + L".\nGetLastError = 0x00000002"));
  EXPECT_EQ(channel.m_hDevice, INVALID_HANDLE_VALUE);
}

TEST_F(DeviceTest, SetUniqueNameReopensOnlyAnOpenChannelOnANewPath) {
  auto second = sim::SimDevice::Create(L"CHAN0002", std::make_shared<sim::NullSimDeviceModel>());
  sim::SimInProcessPlug secondPlug(second);
  std::wstring secondPath = platform::usb::DeviceInterfacePath(second->Identity());

  CUSBDevice channel;
  channel.SetUniqueName(Path());
  EXPECT_EQ(Count(SimOperation::Open), 0u);  // closed: the path is only stored
  ASSERT_TRUE(channel.Open());
  channel.SetUniqueName(Path());
  EXPECT_EQ(Count(SimOperation::Open), 1u);  // the same path: nothing happens
  channel.SetUniqueName(secondPath);
  EXPECT_EQ(device->OpenChannels(), 0u);  // closed on the old device, opened on the new
  EXPECT_EQ(second->OpenChannels(), 1u);
  EXPECT_EQ(channel.GetUniqueName(), secondPath);
  EXPECT_TRUE(Logged(L"SetUniqueName called with " + secondPath));
}

TEST_F(DeviceTest, IdentifiersAreReadFromThePath) {
  struct Case {
    const wchar_t* path;
    DWORD vid;
    DWORD pid;
  };
  // The digits are read as hexadecimal and a missing identifier gives 0. In the second path the
  // later "pid_9999" must not replace the 0x0145 found before it. The channel is never opened
  // here: SetUniqueName alone fills in both fields.
  const Case cases[] = {
      {L"\\\\?\\usb#vid_0abc&pid_0123#x#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", 0x0ABC, 0x0123},
      {L"\\\\?\\usb#vid_2f45&pid_0145#pid_9999#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", 0x2F45, 0x0145},
      {L"\\\\?\\usb#vid_04b8#x", 0x04B8, 0},
      {L"\\\\?\\root#image#0000", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.path)));
    CUSBDevice channel;
    channel.SetUniqueName(c.path);
    EXPECT_EQ(channel.m_dwVID, c.vid);
    EXPECT_EQ(channel.m_dwPID, c.pid);
  }
}

struct RetryCase {
  const char* name;
  DWORD error;        // the first tries fail with it
  unsigned failures;  // how many tries fail
  bool retry;         // the caller allows retries
  size_t opens;       // opens of the device in all
  std::vector<DWORD> resets;
  size_t tries;
  DWORD bytes;
  DWORD lastError;
};

// The error of the first try selects the recovery: access denied or not connected opens the device
// again, a general failure resets the read pipe, and another error such as file not found ends the
// call. The cases with two failures show that the second try is final, because they still count
// two tries and return 0 bytes.
TEST_F(DeviceTest, ReadRecoversOnceOnTheFirstTryOnly) {
  const RetryCase cases[] = {
      {"access denied: reopen", ERROR_ACCESS_DENIED, 1, true, 2, {}, 2, 4, 0},
      {"not connected: reopen", ERROR_DEVICE_NOT_CONNECTED, 1, true, 2, {}, 2, 4, 0},
      {"reopen, then the second try fails", ERROR_DEVICE_NOT_CONNECTED, 2, true, 2, {}, 2, 0,
       ERROR_DEVICE_NOT_CONNECTED},
      {"general failure: reset of the read pipe", ERROR_GEN_FAILURE, 1, true, 1, {READ_DATA_PIPE}, 2, 4, 0},
      {"reset, then the second try fails", ERROR_GEN_FAILURE, 2, true, 1, {READ_DATA_PIPE}, 2, 0, ERROR_GEN_FAILURE},
      {"other errors end at once", ERROR_FILE_NOT_FOUND, 1, true, 1, {}, 1, 0, ERROR_FILE_NOT_FOUND},
      {"no retry allowed", ERROR_ACCESS_DENIED, 1, false, 1, {}, 1, 0, ERROR_ACCESS_DENIED},
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    CUSBDevice channel;
    channel.SetUniqueName(Path());
    ASSERT_TRUE(channel.Open());
    // This also drops the open made just above from the transcript, which is why 1 is added to the
    // count below. In the first case the transcript then holds one reopen, and 1 + 1 gives the
    // expected 2.
    device->ClearTranscript();
    device->InjectFault({SimOperation::BulkIn, SimFaultAction::Fail, c.error, 0, 0, c.failures});
    // A try that gets past the fault needs data to return, or it would run into the time-out. The
    // 4 bytes are fewer than the 16 asked for, and Read returns the 4.
    model->readAnswer = {1, 2, 3, 4};
    BYTE buffer[16];
    EXPECT_EQ(channel.Read(buffer, 16, c.retry), c.bytes);
    EXPECT_EQ(channel.m_dwLastIoError, c.lastError);
    EXPECT_EQ(Count(SimOperation::Open) + 1, c.opens);
    EXPECT_EQ(Resets(), c.resets);
    EXPECT_EQ(Count(SimOperation::BulkIn), c.tries);
    device->ClearFaults();
    channel.Close();
  }
}

TEST_F(DeviceTest, AGeneralFailureResetsThePipeOfTheTransfersDirection) {
  struct Case {
    const char* name;
    SimOperation operation;
    bool outputBuffer;
    DWORD pipe;
  };
  // A control request has no direction of its own, so the presence of an output buffer decides:
  // with one it counts as a read, without one as a write.
  const Case cases[] = {
      {"write", SimOperation::BulkOut, false, WRITE_DATA_PIPE},
      {"control request without output", SimOperation::ResetPipe, false, WRITE_DATA_PIPE},
      {"control request with output", SimOperation::WaitEvent, true, READ_DATA_PIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUSBDevice channel;
    channel.SetUniqueName(Path());
    ASSERT_TRUE(channel.Open());
    device->ClearTranscript();
    device->InjectFault({c.operation, SimFaultAction::Fail, ERROR_GEN_FAILURE});
    BYTE buffer[16] = {};
    bool ok;
    if (c.operation == SimOperation::BulkOut) {
      ok = channel.Write(buffer, 10, true) == 10;
    } else if (c.outputBuffer) {
      const BYTE record[16] = {0x80};
      // The event is sent before the request so that the second try, after the reset, finds it and
      // need not wait.
      device->SendEvent(record, 16);
      DWORD returned = 0;
      ok = channel.DeviceIoControl(IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, buffer, 16, &returned, true);
    } else {
      // The request under test is itself a pipe reset, but of EVENT_PIPE, so that it can be told
      // from the recovery's reset of the write pipe.
      DWORD pipe = EVENT_PIPE, returned = 0;
      ok = channel.DeviceIoControl(IOCTL_RESET_PIPE, &pipe, 4, nullptr, 0, &returned, true);
    }
    EXPECT_TRUE(ok);
    std::vector<DWORD> resets = Resets();
    ASSERT_FALSE(resets.empty());
    // Only the first successful reset belongs to the recovery. In the ResetPipe case the list is
    // WRITE_DATA_PIPE followed by EVENT_PIPE from the repeated request; the failed first try is
    // left out by Resets.
    EXPECT_EQ(resets.front(), c.pipe);
  }
}

TEST_F(DeviceTest, ATimedOutReadIsCancelledAndAwaited) {
  CUSBDevice channel;
  channel.SetUniqueName(Path());
  ASSERT_TRUE(channel.Open());
  ULONGLONG before = clock.Now();
  BYTE buffer[64];
  EXPECT_EQ(channel.Read(buffer, 64, true), 0u);
  // The caller sees the time-out, not the ERROR_OPERATION_ABORTED with which the cancelled request
  // itself ends.
  EXPECT_EQ(channel.m_dwLastIoError, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(clock.Now() - before, 10000u);  // one wait of m_dwTimeout, no second try
  EXPECT_EQ(device->PendingRequests(SimOperation::BulkIn), 0u);
  auto t = device->Transcript();
  EXPECT_EQ(t.back().operation, SimOperation::BulkIn);
  // The aborted read is already recorded when Read returns. This matters because the buffer is the
  // caller's, and a request still pending could write to it after it is gone.
  EXPECT_EQ(t.back().error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_TRUE(Logged(L"WaitObject result 0x00000102"));
  EXPECT_TRUE(Logged(L"Device Read failed, GetLastError = 0x00000102"));
  EXPECT_TRUE(channel.m_hDevice != INVALID_HANDLE_VALUE);
}

// A scanner that stops answering (its process stopped): every kind of transfer ends after its
// time-out with WAIT_TIMEOUT, its request cancelled without waiting for the scanner, and the
// scanner is told of each cancel.
TEST_F(DeviceTest, EveryTransferToAScannerThatStopsAnsweringEndsAfterItsTimeOut) {
  ScriptedSimEndpoint frozen(L"FROZEN01");
  CUSBDevice channel;
  channel.SetUniqueName(frozen.Path());
  ASSERT_TRUE(channel.Open());
  BYTE data[512] = {};
  IO_BLOCK_EX block{};
  block.uLength = 12;
  block.pbyData = data;
  block.bRequest = 4;
  block.fTransferDirectionIn = 1;
  struct Case {
    const char* what;
    std::function<bool()> transfer;
  };
  const Case cases[] = {
      {"read", [&] { return channel.Read(data, sizeof(data), true) != 0; }},
      {"write", [&] { return channel.Write(data, 31, true) != 0; }},
      {"vendor request", [&] {
         DWORD returned = 0;
         return channel.DeviceIoControl(IOCTL_SEND_USB_REQUEST, &block, sizeof(block), data, 12, &returned, true);
       }},
  };
  // Counts messages over all cases. Each transfer adds a Submit and a Cancel, so after the write
  // the total is 4 and its pair stands at indices 2 and 3.
  size_t messages = 0;
  for (const Case& c : cases) {
    ULONGLONG before = clock.Now();
    // Starts as true so that a transfer that never assigns it fails the check below.
    bool moved = true;
    EXPECT_TRUE(frozen.EndsWhileSilent([&] { moved = c.transfer(); })) << c.what << " waited for the scanner";
    EXPECT_FALSE(moved) << c.what;
    EXPECT_EQ(channel.m_dwLastIoError, static_cast<DWORD>(WAIT_TIMEOUT)) << c.what;
    EXPECT_EQ(clock.Now() - before, 10000u) << c.what << ": one wait of m_dwTimeout, no second try";
    messages += 2;
    ASSERT_TRUE(frozen.AwaitMessages(messages)) << c.what;
    auto sent = frozen.Messages();
    EXPECT_EQ(sent[messages - 2].type, platform::usb::SimWireType::Submit) << c.what;
    EXPECT_EQ(sent[messages - 1].type, platform::usb::SimWireType::Cancel) << c.what;
    EXPECT_EQ(sent[messages - 1].id, sent[messages - 2].id) << c.what;
  }
  EXPECT_TRUE(channel.m_hDevice != INVALID_HANDLE_VALUE);
}

// Every request of one kind waits on the same event of the handle: after the first of each
// kind, transfers make no kernel objects (handle values only grow, so a new one would show).
TEST_F(DeviceTest, RequestsOfAKindShareOneEventOfTheHandle) {
  model->readAnswer = {1, 2, 3, 4};
  CUSBDevice channel;
  channel.SetUniqueName(Path());
  ASSERT_TRUE(channel.Open());
  BYTE buffer[64] = {};
  auto oneOfEach = [&] {
    EXPECT_EQ(channel.Read(buffer, sizeof(buffer), true), 4u);
    EXPECT_EQ(channel.Write(buffer, 8, true), 8u);
    EXPECT_TRUE(channel.ResetPipe(READ_DATA_PIPE));
  };
  // The first round is left out of the measurement because the handle may still make its events
  // then.
  oneOfEach();
  // The value of a handle made now shows how far handle values have advanced; the probe is closed
  // again at once.
  auto nextHandle = [] {
    HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(probe);
    return reinterpret_cast<uintptr_t>(probe);
  };
  uintptr_t before = nextHandle();
  for (int i = 0; i < 10; ++i) oneOfEach();
  // Handle values advance by 4 and the first probe used one, so the second probe lands 4 higher
  // only if the 30 transfers in between made no object.
  EXPECT_EQ(nextHandle(), before + 4) << "transfers made kernel objects";
}

TEST_F(DeviceTest, ARequestThatPendsAndCompletesSucceeds) {
  clock.SetWaitGrace(std::chrono::milliseconds(5000));  // the bus completes it at once; never wait out
  CUSBDevice channel;
  channel.SetUniqueName(Path());
  ASSERT_TRUE(channel.Open());
  device->InjectFault({SimOperation::Control, SimFaultAction::PendThenComplete});
  BYTE command[12] = {0x12};
  IO_BLOCK_EX block{};
  block.uLength = 12;
  block.pbyData = command;
  block.bRequest = 4;
  block.bmRequestType = 0x40;
  DWORD returned = 0;
  // Retries are off, so the success must come from the pending request itself and not from a
  // second try.
  EXPECT_TRUE(channel.DeviceIoControl(IOCTL_SEND_USB_REQUEST, &block, sizeof(block), command, 12, &returned, false));
  EXPECT_EQ(channel.m_dwLastIoError, 0u);
  EXPECT_TRUE(Logged(L"WaitObject result 0x00000000"));
}

TEST_F(DeviceTest, ATransferOnAClosedChannelFailsWithoutRecovery) {
  CUSBDevice channel;
  channel.SetUniqueName(Path());
  BYTE buffer[4];
  EXPECT_EQ(channel.Write(buffer, 4, true), 0u);
  EXPECT_EQ(channel.m_dwLastIoError, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // An invalid handle is not an error that recovery handles, even with retries allowed, so Write
  // must not open the channel on its own.
  EXPECT_TRUE(Logged(L"IoErrorOccurred Exit [FALSE]"));
  EXPECT_EQ(Count(SimOperation::Open), 0u);
}

}  // namespace
}  // namespace lmn45::testing
