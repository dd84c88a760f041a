// The simulated scanner's USB interface as the driver sees it: through CreateFileW, ReadFile,
// WriteFile and the still-image driver's control codes on a device plugged into this process.
#include "sim/transport/SimDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/io/FileApi.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/UsbScan.h"

namespace lmn45::sim {
namespace {

using Bytes = std::vector<BYTE>;

// A model that keeps what it is told and answers control reads with a fixed text.
class RecordingModel : public ISimDeviceModel {
 public:
  // The fixture's tests reach the device through this pointer inside OnBulkOut, so Attach has to
  // run before the first write. The model does not own the port.
  void Attach(ISimDevicePort* port) override { this->port = port; }
  // Keeps the setup packet of both directions but not the host's data; a test that wants those
  // bytes reads them from the transcript.
  DWORD OnControl(const UsbSetupPacket& setup, Bytes& data) override {
    controls.push_back(setup);
    // Bit 7 marks device to host: 0xC0 gets the prepared answer, while 0x40 leaves `data` holding
    // the host's bytes.
    if (setup.bmRequestType & 0x80) data = controlAnswer;
    return controlError;
  }
  // The answer is queued from inside the callback, before the host's write returns, so a read
  // issued right after the write finds it and completes at once.
  DWORD OnBulkOut(const BYTE* data, size_t size) override {
    written.insert(written.end(), data, data + size);
    if (!answerToWrite.empty()) port->QueueBulkIn(answerToWrite.data(), answerToWrite.size());
    return 0;
  }
  // Notes the size and queues nothing, which leaves the host's read pending until a test queues
  // data, cancels it or closes the handle.
  void OnBulkInRequest(size_t size) override { readRequests.push_back(size); }
  void OnPipeReset(DWORD pipe) override { resets.push_back(pipe); }

  ISimDevicePort* port = nullptr;
  std::vector<UsbSetupPacket> controls;
  Bytes controlAnswer;
  DWORD controlError = 0;
  Bytes written;
  // While this is empty a write gets no answer on bulk-in.
  Bytes answerToWrite;
  std::vector<size_t> readRequests;
  std::vector<DWORD> resets;
};

// Each test gets its own root, model and plugged-in device. The host side is driven through
// handles from Open, the device side through `device` and `model`, and the teardown releases
// whatever handles and events the helpers handed out.
class SimDeviceTest : public ::testing::Test {
 protected:
  // Initialisation follows the order of declaration: the root exists before the device, and the
  // device before the plug that makes it present.
  SimDeviceTest()
      : model(std::make_shared<RecordingModel>()), device(SimDevice::Create(L"SIMTEST01", model)), plug(device) {}
  // Handles go before events, because closing a handle ends its pending requests and those still
  // signal their events. The OVERLAPPED records are members, so they outlive both loops.
  ~SimDeviceTest() override {
    for (HANDLE h : handles) CloseHandle(h);
    for (HANDLE e : events) CloseHandle(e);
  }

  // A failed open is returned as INVALID_HANDLE_VALUE and not kept for teardown, and nothing is
  // called after the failure that would disturb GetLastError for the caller. The share flags allow
  // several opens at a time.
  HANDLE Open() {
    HANDLE h = CreateFileW(Path().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_SYSTEM, nullptr);
    if (h != INVALID_HANDLE_VALUE) handles.push_back(h);
    return h;
  }
  std::wstring Path() const { return platform::usb::DeviceInterfacePath(device->Identity()); }
  // The record must keep its address for as long as a request may use it. Adding to the end of a
  // deque does not move the elements already there, as a growing vector would.
  OVERLAPPED* NewOverlapped() {
    overlappeds.emplace_back();
    OVERLAPPED* ov = &overlappeds.back();
    std::memset(ov, 0, sizeof(*ov));
    // Manual reset, initially unsignalled: a completed wait does not consume the signal, so a test
    // can wait for the result and then still check the event.
    ov->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    events.push_back(ov->hEvent);
    return ov;
  }
  void Queue(const Bytes& bytes) { device->QueueBulkIn(bytes.data(), bytes.size()); }

  // A read that completes at once; its bytes, or the error as a one-line failure.
  Bytes ReadNow(HANDLE h, DWORD size) {
    // The buffer is local, so data must be queued before the call: a read that went pending would
    // outlive it.
    Bytes buffer(size);
    DWORD got = 0;
    OVERLAPPED* ov = NewOverlapped();
    EXPECT_TRUE(ReadFile(h, buffer.data(), size, &got, ov)) << GetLastError();
    // Cut to what arrived, so that comparing the result checks the length as well as the bytes. A
    // failed read leaves `got` at 0 and gives an empty vector.
    buffer.resize(got);
    return buffer;
  }

  // Sends a control code whose input is one pipe number, and folds the outcome into a single
  // value: 0 for success, otherwise the last error.
  DWORD Pipe(HANDLE h, DWORD code, DWORD pipe) {
    DWORD returned = 0;
    OVERLAPPED* ov = NewOverlapped();
    BOOL ok = DeviceIoControl(h, code, &pipe, sizeof(pipe), nullptr, 0, &returned, ov);
    return ok ? 0 : GetLastError();
  }

  // Declared first, so it is destroyed last, after the plug and the device.
  testing::TempRoot root;
  std::shared_ptr<RecordingModel> model;
  std::shared_ptr<SimDevice> device;
  SimInProcessPlug plug;
  std::vector<HANDLE> handles;
  std::vector<HANDLE> events;
  std::deque<OVERLAPPED> overlappeds;
};

// `reads` and `got` are matched by index and must have the same length.
struct ReadCase {
  const char* name;
  std::vector<size_t> queued;  // sizes of the device's transfers, bytes numbered from 0
  std::vector<DWORD> reads;    // sizes of the host's reads
  std::vector<size_t> got;     // bytes each read returns
};

// In the second case one transfer of 10 bytes meets reads of 4 and 10: the first returns bytes 0
// to 3, the second bytes 4 to 9. In the third, a read of 16 stops after 3 bytes although 5 more
// are queued.
TEST_F(SimDeviceTest, BulkInReadTakesAtMostItsSizeAndEndsAtTheDeviceTransfersEnd) {
  const ReadCase cases[] = {
      {"exact", {8}, {8}, {8}},
      {"smaller read leaves the rest", {10}, {4, 10}, {4, 6}},
      {"never joins two transfers", {3, 5}, {16, 16}, {3, 5}},
      {"large transfer in pieces", {1024}, {512, 512}, {512, 512}},
  };
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Numbering runs on across transfers and `expected` runs on across reads, so a lost, repeated
    // or reordered byte shows up. Both counters wrap after 255, which keeps them in step for the
    // 1024-byte case.
    BYTE next = 0;
    for (size_t size : c.queued) {
      Bytes transfer(size);
      for (BYTE& b : transfer) b = next++;
      Queue(transfer);
    }
    BYTE expected = 0;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      Bytes got = ReadNow(h, c.reads[i]);
      ASSERT_EQ(got.size(), c.got[i]);
      for (BYTE b : got) EXPECT_EQ(b, expected++);
    }
    // An empty queue here also means that the next case, on the same handle, starts without
    // leftovers.
    EXPECT_EQ(device->QueuedBulkInBytes(), 0u);
  }
}

TEST_F(SimDeviceTest, ReadWithNothingQueuedPendsUntilTheDeviceSends) {
  HANDLE h = Open();
  Bytes buffer(64);
  DWORD got = 0;
  OVERLAPPED* ov = NewOverlapped();
  // FALSE with ERROR_IO_PENDING is the normal answer of an overlapped read that has to wait, not a
  // failure.
  ASSERT_FALSE(ReadFile(h, buffer.data(), 64, &got, ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(model->readRequests, std::vector<size_t>{64});
  // Without waiting, the result of an unfinished request is ERROR_IO_INCOMPLETE.
  EXPECT_FALSE(GetOverlappedResult(h, ov, &got, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

  // The data comes from a second thread, either before or during the wait below; both orders must
  // deliver the same three bytes.
  std::thread sender([&] { Queue({1, 2, 3}); });
  ASSERT_TRUE(GetOverlappedResult(h, ov, &got, TRUE));
  sender.join();
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(WaitForSingleObject(ov->hEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{1, 2, 3}));
}

TEST_F(SimDeviceTest, ResetOfTheReadPipeDiscardsWhatTheDeviceQueued) {
  HANDLE h = Open();
  Queue({1, 2, 3});
  // Resetting the write pipe must leave the bulk-in queue alone; the three bytes go only with the
  // reset of the read pipe. The model hears of both, in order.
  EXPECT_EQ(Pipe(h, IOCTL_RESET_PIPE, WRITE_DATA_PIPE), 0u);
  EXPECT_EQ(device->QueuedBulkInBytes(), 3u);
  EXPECT_EQ(Pipe(h, IOCTL_RESET_PIPE, READ_DATA_PIPE), 0u);
  EXPECT_EQ(device->QueuedBulkInBytes(), 0u);
  EXPECT_EQ(model->resets, (std::vector<DWORD>{WRITE_DATA_PIPE, READ_DATA_PIPE}));
}

TEST_F(SimDeviceTest, CancelEndsPendingRequestsWithOperationAborted) {
  // Gives the three ways of cancelling one signature, so that the same checks run on each.
  struct Case {
    const char* name;
    std::function<BOOL(HANDLE, OVERLAPPED*)> cancel;
  };
  const Case cases[] = {
      {"CancelIo", [](HANDLE h, OVERLAPPED*) { return CancelIo(h); }},
      {"CancelIoEx of the record", [](HANDLE h, OVERLAPPED* ov) { return CancelIoEx(h, ov); }},
      {"cancel of the read pipe",
       [](HANDLE h, OVERLAPPED*) {
         DWORD pipe = READ_DATA_PIPE, returned = 0;
         // The cancel request has a record of its own; sharing the pending read's record would
         // overwrite the outcome that the test checks.
         OVERLAPPED ov{};
         return DeviceIoControl(h, IOCTL_CANCEL_IO, &pipe, sizeof(pipe), nullptr, 0, &returned, &ov);
       }},
  };
  HANDLE h = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer(16);
    OVERLAPPED* ov = NewOverlapped();
    ASSERT_FALSE(ReadFile(h, buffer.data(), 16, nullptr, ov));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_TRUE(c.cancel(h, ov));
    // Starts at a value no result gives, so the 0 checked below must have been written by the
    // call.
    DWORD got = 99;
    // Waits, so the test does not depend on the cancel having finished by the time it returns.
    EXPECT_FALSE(GetOverlappedResult(h, ov, &got, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(device->PendingRequests(SimOperation::BulkIn), 0u);
    // Transfers are recorded as they complete, so the cancelled read is the last entry.
    EXPECT_EQ(device->Transcript().back().error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  }
}

TEST_F(SimDeviceTest, CancelOfTheWritePipeLeavesAPendingReadAlone) {
  HANDLE h = Open();
  Bytes buffer(16);
  OVERLAPPED* ov = NewOverlapped();
  ASSERT_FALSE(ReadFile(h, buffer.data(), 16, nullptr, ov));
  // The cancel succeeds with nothing pending on that pipe, and the read on the other pipe lives on
  // to take the byte queued next.
  EXPECT_EQ(Pipe(h, IOCTL_CANCEL_IO, WRITE_DATA_PIPE), 0u);
  EXPECT_EQ(device->PendingRequests(SimOperation::BulkIn), 1u);
  Queue({7});
  DWORD got = 0;
  EXPECT_TRUE(GetOverlappedResult(h, ov, &got, TRUE));
  EXPECT_EQ(got, 1u);
}

TEST_F(SimDeviceTest, EventsReachTheWaitForEventRequestInOrderOnAnyHandle) {
  HANDLE commands = Open();
  HANDLE buttons = Open();
  ASSERT_NE(buttons, INVALID_HANDLE_VALUE);
  BYTE record[16] = {};
  DWORD got = 0;
  OVERLAPPED* ov = NewOverlapped();
  // The wait is placed on one handle while the other goes on reading bulk data; neither blocks the
  // other.
  ASSERT_FALSE(DeviceIoControl(buttons, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, record, 16, &got, ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // The command handle works beside the pending wait.
  Queue({5});
  EXPECT_EQ(ReadNow(commands, 4), Bytes{5});

  // The two records differ in byte 6 (7 and 8), which shows below which of them arrived.
  const BYTE first[16] = {0xC2, 2, 3, 0, 0, 0, 7};
  const BYTE second[16] = {0x02, 0, 0, 0, 0, 0, 8};
  device->SendEvent(first, 16);
  // The first event has used up the only pending wait, so this one finds no request to complete.
  device->SendEvent(second, 16);
  ASSERT_TRUE(GetOverlappedResult(buttons, ov, &got, TRUE));
  EXPECT_EQ(got, 16u);
  EXPECT_EQ(std::memcmp(record, first, 16), 0);
  // The second event was kept for the next request.
  OVERLAPPED* next = NewOverlapped();
  // Returns TRUE at once because an event is already waiting.
  EXPECT_TRUE(DeviceIoControl(buttons, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, record, 16, &got, next));
  EXPECT_EQ(record[6], 8);
}

TEST_F(SimDeviceTest, VendorRequestCarriesItsSetupPacketAndData) {
  HANDLE h = Open();
  BYTE command[12] = {0x12, 0, 0, 0, 0x24};
  IO_BLOCK_EX block{};
  // Zeroed, so fTransferDirectionIn starts as host to device. uLength is what reaches the model as
  // wLength, 12 here.
  block.uLength = 12;
  block.pbyData = command;
  block.bRequest = 4;
  block.bmRequestType = 0x40;
  DWORD returned = 0;
  OVERLAPPED* ov = NewOverlapped();
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_SEND_USB_REQUEST, &block, sizeof(block), command, 12, &returned, ov));
  ASSERT_EQ(model->controls.size(), 1u);
  EXPECT_EQ(model->controls[0].bmRequestType, 0x40);
  EXPECT_EQ(model->controls[0].bRequest, 4);
  EXPECT_EQ(model->controls[0].wLength, 12);
  const SimTransfer t = device->Transcript().back();
  EXPECT_EQ(t.operation, SimOperation::Control);
  EXPECT_EQ(t.data, Bytes(command, command + 12));

  // Device to host: the answer arrives in the output buffer, cut to the requested length.
  model->controlAnswer = {1, 2, 3, 4, 5, 6};
  // The direction is stated twice, in this flag and in bit 7 of bmRequestType, and both are
  // changed together.
  block.fTransferDirectionIn = 1;
  block.bmRequestType = 0xC0;
  // The model answers six bytes, the host asks for four: bytes 1 to 4 arrive and `returned` is 4.
  block.uLength = 4;
  BYTE answer[4] = {};
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_SEND_USB_REQUEST, &block, sizeof(block), answer, 4, &returned, ov));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(Bytes(answer, answer + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(SimDeviceTest, TranscriptHoldsWritesAndTheReadsThatAnswerThem) {
  HANDLE h = Open();
  // Makes the write below produce the data for the read, with no separate Queue call.
  model->answerToWrite = {0, 0, 0};
  const Bytes command = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0};
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, command.data(), 10, &written, NewOverlapped()));
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(ReadNow(h, 3).size(), 3u);
  std::vector<SimTransfer> t = device->Transcript();
  ASSERT_EQ(t.size(), 3u);  // the open, the write, the read
  EXPECT_EQ(t[0].operation, SimOperation::Open);
  EXPECT_EQ(t[1].operation, SimOperation::BulkOut);
  EXPECT_EQ(t[1].data, command);
  EXPECT_EQ(t[2].operation, SimOperation::BulkIn);
  EXPECT_EQ(t[2].requested, 3u);
  // Equal channels tie the read to the same open as the write.
  EXPECT_EQ(t[1].channel, t[2].channel);
}

TEST_F(SimDeviceTest, QueuedBytesCountOnlyWhatNoReadTookYet) {
  HANDLE h = Open();
  Queue(Bytes(10, 7));
  Queue(Bytes(5, 9));
  EXPECT_EQ(ReadNow(h, 4), Bytes(4, 7));
  // 10 + 5 queued minus the 4 taken leaves 11: 6 of the first transfer and 5 of the second.
  EXPECT_EQ(device->QueuedBulkInBytes(), 11u);
  device->MoveBulkIn(Bytes(3, 1));
  // Each read asks for 64 but stops at the end of one transfer, so the rest comes as 6, 5 and 3
  // bytes. The moved block takes its place behind those already queued.
  EXPECT_EQ(ReadNow(h, 64), Bytes(6, 7));
  EXPECT_EQ(ReadNow(h, 64), Bytes(5, 9));
  EXPECT_EQ(ReadNow(h, 64), Bytes(3, 1));
  EXPECT_EQ(device->QueuedBulkInBytes(), 0u);
}

TEST_F(SimDeviceTest, LongRunKeepsOnlyTheNewestTransfers) {
  device->SetTranscriptLimit(8, SimDevice::kDefaultTranscriptBytes);
  HANDLE h = Open();
  model->answerToWrite = {1, 2, 3};
  size_t most = 0;
  for (unsigned i = 0; i < 500; ++i) {
    // The index is split over two bytes to make each command unique: 496 gives 1 and 240.
    const Bytes command = {BYTE(i >> 8), BYTE(i), 0, 0, 0, 0, 0, 0, 0, 0};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, command.data(), 10, &written, NewOverlapped()));
    ASSERT_EQ(ReadNow(h, 3), model->answerToWrite);
    most = std::max(most, device->Transcript().size());
  }
  // Sampled after every cycle, the size reaches the limit and does not pass it. A cycle records
  // two transfers, so eight entries are four cycles.
  EXPECT_EQ(most, 8u);
  const std::vector<SimTransfer> t = device->Transcript();
  ASSERT_EQ(t.size(), 8u);
  // The last four cycles, oldest first: write of command 496, its read, ..., the read of 499.
  for (unsigned k = 0; k < 4; ++k) {
    const unsigned i = 496 + k;
    EXPECT_EQ(t[2 * k].operation, SimOperation::BulkOut);
    EXPECT_EQ(t[2 * k].data, (Bytes{BYTE(i >> 8), BYTE(i), 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t[2 * k + 1].operation, SimOperation::BulkIn);
    EXPECT_EQ(t[2 * k + 1].data, model->answerToWrite);
  }
}

TEST_F(SimDeviceTest, TranscriptDataBytesAreBoundedButTheNewestTransferStays) {
  // The entry limit is far above what this test records, which leaves the 100-byte bound to
  // decide.
  device->SetTranscriptLimit(1000, 100);
  HANDLE h = Open();
  for (BYTE i = 0; i < 50; ++i) {
    Queue(Bytes(40, i));
    ASSERT_EQ(ReadNow(h, 64), Bytes(40, i));
  }
  std::vector<SimTransfer> t = device->Transcript();
  ASSERT_EQ(t.size(), 2u);  // 80 bytes; a third read would make 120
  EXPECT_EQ(t[0].data, Bytes(40, 48));
  EXPECT_EQ(t[1].data, Bytes(40, 49));

  // 500 bytes exceed the bound on their own: the two older reads are dropped and this one stays
  // alone.
  Queue(Bytes(500, 0xAB));
  ASSERT_EQ(ReadNow(h, 500).size(), 500u);
  t = device->Transcript();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].data, Bytes(500, 0xAB));
}

TEST_F(SimDeviceTest, TranscriptSwitchedOffKeepsNothingAndTheDataStillFlows) {
  HANDLE h = Open();
  for (BYTE i = 0; i < 5; ++i) Queue(Bytes(16, i));
  for (BYTE i = 0; i < 3; ++i) ASSERT_EQ(ReadNow(h, 16), Bytes(16, i));
  ASSERT_EQ(device->Transcript().size(), 4u);  // the open and three reads
  // Of the open and the reads of 0, 1 and 2, the two oldest go, leaving the reads of 1 and 2.
  device->SetTranscriptLimit(2, SimDevice::kDefaultTranscriptBytes);
  std::vector<SimTransfer> t = device->Transcript();
  ASSERT_EQ(t.size(), 2u);  // a lower limit drops the oldest of what was kept
  EXPECT_EQ(t[0].data, Bytes(16, 1));
  EXPECT_EQ(t[1].data, Bytes(16, 2));

  // The last two queued transfers are read after this, showing that delivery does not depend on
  // recording.
  device->SetTranscriptLimit(0, 0);
  EXPECT_TRUE(device->Transcript().empty());
  EXPECT_EQ(ReadNow(h, 16), Bytes(16, 3));
  EXPECT_EQ(ReadNow(h, 16), Bytes(16, 4));
  EXPECT_TRUE(device->Transcript().empty());
}

// One fault and what a write of ten bytes must show under it. An `error` of 0 means the write
// succeeds in the end.
struct FaultCase {
  const char* name;
  SimFault fault;
  bool pendsFirst;   // the call answers ERROR_IO_PENDING
  bool cancelToEnd;  // only a cancel ends it
  DWORD error;       // final outcome
  DWORD bytes;       // bytes the write moved
};

TEST_F(SimDeviceTest, FaultsOfAWrite) {
  const FaultCase cases[] = {
      {"immediate error", {SimOperation::BulkOut, SimFaultAction::Fail, ERROR_GEN_FAILURE}, false, false,
       ERROR_GEN_FAILURE, 0},
      {"pending then completed", {SimOperation::BulkOut, SimFaultAction::PendThenComplete}, true, false, 0, 10},
      {"pending until cancelled", {SimOperation::BulkOut, SimFaultAction::PendForever}, true, true,
       ERROR_OPERATION_ABORTED, 0},
      {"short", {SimOperation::BulkOut, SimFaultAction::Short, 0, 4}, false, false, 0, 4},
      {"second write fails", {SimOperation::BulkOut, SimFaultAction::Fail, ERROR_ACCESS_DENIED, 0, 1}, false, false,
       0, 10},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = Open();
    model->written.clear();
    // Faults left from the previous case are removed before the new one is added, so the cases do
    // not affect each other.
    device->ClearFaults();
    device->InjectFault(c.fault);
    const Bytes data(10, 0x5A);
    DWORD written = 0;
    OVERLAPPED* ov = NewOverlapped();
    BOOL ok = WriteFile(h, data.data(), 10, &written, ov);
    if (c.pendsFirst) {
      ASSERT_FALSE(ok);
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
      if (c.cancelToEnd) {
        // The event is still unsignalled, so it is the cancel below that ends the request.
        EXPECT_EQ(WaitForSingleObject(ov->hEvent, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CancelIo(h));
      }
      ok = GetOverlappedResult(h, ov, &written, TRUE);
    }
    EXPECT_EQ(ok != FALSE, c.error == 0);
    // The last error is compared on failure alone, since a successful call need not set it.
    if (!ok) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(written, c.bytes);
    // The model sees exactly the bytes that moved: 4 for the short write, none for a failed or
    // cancelled one.
    EXPECT_EQ(model->written.size(), c.bytes);
  }
}

TEST_F(SimDeviceTest, ShortReadFaultCutsOneRead) {
  HANDLE h = Open();
  // The fault fires once and limits the read to 2 bytes; the other three stay queued for the next
  // read.
  device->InjectFault({SimOperation::BulkIn, SimFaultAction::Short, 0, 2});
  Queue({1, 2, 3, 4, 5});
  EXPECT_EQ(ReadNow(h, 5), (Bytes{1, 2}));
  EXPECT_EQ(ReadNow(h, 5), (Bytes{3, 4, 5}));
}

TEST_F(SimDeviceTest, DisconnectFailsEveryHandleUntilReplugged) {
  HANDLE a = Open();
  HANDLE b = Open();
  Bytes buffer(8);
  OVERLAPPED* pendingOnB = NewOverlapped();
  // A request already pending on another handle, to show that the disconnect reaches it too.
  ASSERT_FALSE(ReadFile(b, buffer.data(), 8, nullptr, pendingOnB));
  // The write on `a` sets off the fault, but it takes the whole device away, not just that handle.
  device->InjectFault({SimOperation::BulkOut, SimFaultAction::Disconnect});
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(a, buffer.data(), 8, &written, NewOverlapped()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  DWORD got = 0;
  EXPECT_FALSE(GetOverlappedResult(b, pendingOnB, &got, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  device->Replug();
  EXPECT_FALSE(WriteFile(a, buffer.data(), 8, &written, NewOverlapped()));  // old handles stay dead
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  HANDLE fresh = Open();
  ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(fresh, buffer.data(), 8, &written, NewOverlapped()));
}

TEST_F(SimDeviceTest, OpenFailureIsTheDevicesRefusal) {
  // The default count of 1 lets the second open succeed.
  device->InjectFault({SimOperation::Open, SimFaultAction::Fail, ERROR_ACCESS_DENIED});
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_NE(Open(), INVALID_HANDLE_VALUE);
}

TEST_F(SimDeviceTest, ClosingAHandleCancelsAndAwaitsItsPendingRequests) {
  HANDLE h = Open();
  Bytes buffer(8);
  OVERLAPPED* ov = NewOverlapped();
  ASSERT_FALSE(ReadFile(h, buffer.data(), 8, nullptr, ov));
  // Taken off the teardown list first, so that the fixture does not close the same handle again.
  handles.clear();
  EXPECT_TRUE(CloseHandle(h));
  // CloseHandle returns after the pending read has ended, so the counts are checked without
  // waiting.
  EXPECT_EQ(device->OpenChannels(), 0u);
  EXPECT_EQ(device->PendingRequests(SimOperation::BulkIn), 0u);
  // The handle is gone, so the outcome is read from the record itself instead of through
  // GetOverlappedResult.
  EXPECT_EQ(platform::ErrorFromOverlappedStatus(ov->Internal), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(WaitForSingleObject(ov->hEvent, 0), WAIT_OBJECT_0);
}

TEST(SimInProcessPlugTest, AnUnpluggedDeviceCannotBeOpened) {
  testing::TempRoot root;
  auto device = SimDevice::Create(L"SIMTEST02", std::make_shared<NullSimDeviceModel>());
  // The path comes from the device's identity, so it can be built before the device is plugged in
  // and used after it is gone.
  std::wstring path = platform::usb::DeviceInterfacePath(device->Identity());
  {
    SimInProcessPlug plug(device);
    ASSERT_TRUE(plug.Plugged());
    // The same device is already plugged in, so the second plug gets no token, and the open below
    // still works through the first.
    SimInProcessPlug twice(device);
    EXPECT_FALSE(twice.Plugged());
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(SimDevice::Create(L"bad#serial", std::make_shared<NullSimDeviceModel>()), nullptr);
}

}  // namespace
}  // namespace lmn45::sim
