// Status and sense handling, the pipe recovery after each failed phase, time-outs and the
// unit-ready wait, on the simulated scanner.
#include <functional>
#include <thread>
#include <vector>

#include "lld/transport/protocol/tests/ProtocolFixture.h"

namespace lmn45::protocol::testing {
namespace {

using Bytes = std::vector<BYTE>;

// Builds a one-command failure for the simulated scanner: opcode and data type select the command,
// and key, asc and ascq are the sense that it then reports. The button-status test is the one that
// passes dataBytes; its 10 comes back in the sense record's CommandInfo.
sim::SenseInjection Inject(BYTE opcode, int dataType, BYTE key, BYTE asc, BYTE ascq, DWORD dataBytes = 0xFFFFFFFFu) {
  sim::SenseInjection injection;
  injection.opcode = opcode;
  injection.dataType = dataType;
  injection.sense = sim::SenseCondition{key, asc, ascq};
  injection.dataBytes = dataBytes;
  return injection;
}

class CommandLayerTest : public ProtocolFixture {};

// bNew picks the framing and bLongSense the longer classic sense request. senseBlock is the sense
// command expected on the wire, where trailing zeros may be left out.
struct SenseFormCase {
  const char* name;
  bool bNew;
  bool bLongSense;
  Bytes senseBlock;
};

class AutomaticSenseTest : public ProtocolFixture, public ::testing::WithParamInterface<SenseFormCase> {};

// The caller issues one read, yet two commands must appear: the read and the sense request that
// the scanner object sends by itself after a check condition. The error code, status byte and
// sense record must all stay readable after the call.
TEST_P(AutomaticSenseTest, CheckConditionFetchesTheSenseInTheFramingsForm) {
  const SenseFormCase& c = GetParam();
  UseFraming(c.bNew);
  scanner.m_bLongSense = c.bLongSense;
  // A button-status read delivers 10 of its bytes and then reports a multifeed.
  model->InjectSense(Inject(c.bNew ? 0xA8 : 0x28, 0xA1, 0x03, 0x80, 0x05, 10));
  AvisionButtonStatus status;
  EXPECT_FALSE(c.bNew ? scanner.ReadButtonStatusNew(&status) : scanner.ReadButtonStatus(&status));
  EXPECT_EQ(+scanner.m_dwLastError, DWORD(LLD_ERR_MULTIFEED));
  EXPECT_EQ(+scanner.m_byStatus, SCSI_STATUS_CHECK_CONDITION);
  EXPECT_EQ(+scanner.m_SenseData.SenseKey, 0x03);
  EXPECT_EQ(+scanner.m_SenseData.ASCQ, 0x05);
  EXPECT_EQ(+scanner.m_SenseData.CommandInfo, 10u);
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 2u);
  Bytes expected = c.senseBlock;
  // Pads the expected block with zeros to the command length of the framing: the six classic bytes
  // grow to 10, while the New block already has its 12.
  expected.resize(c.bNew ? 12 : 10);
  EXPECT_EQ(commands[1], expected);
}

// The classic cases differ in byte 4, the allocation length of REQUEST SENSE: 22 for the short
// form and 32 for the long one. Case names become part of the test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Forms, AutomaticSenseTest,
    ::testing::Values(SenseFormCase{"New", true, false, {0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0}},
                      SenseFormCase{"ClassicShort", false, false, {0x03, 0, 0, 0, 22, 0}},
                      SenseFormCase{"ClassicLong", false, true, {0x03, 0, 0, 0, 32, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A sense triple without a mapping must not leave the code at LLD_ERR_OK, since a caller would
// then see a failed call with no error.
TEST_F(CommandLayerTest, UnitAttentionWithoutAMappedPairStillFailsWithACode) {
  model->InjectSense(Inject(0xE6, sim::kAnyDataType, 0x06, 0x3F, 0x01));
  EXPECT_FALSE(scanner.ReserveUnitNew(0));
  EXPECT_NE(+scanner.m_dwLastError, DWORD(LLD_ERR_OK));
  EXPECT_EQ(+scanner.m_dwLastError, DWORD(LLD_ERR_UNKNOWN));
}

// Both the command and the sense request that follows it end in a check condition. Two commands in
// total prove that the handling does not recurse, and m_bInSense must be down again when the call
// returns.
TEST_F(CommandLayerTest, CheckConditionOnTheSenseItselfStartsNoSecondSense) {
  model->InjectSense(Inject(0xE7, sim::kAnyDataType, 0x02, 0x80, 0x03));
  sim::SenseInjection onSense = Inject(0xE3, sim::kAnyDataType, 0x05, 0x24, 0x00);
  model->InjectSense(onSense);
  EXPECT_FALSE(scanner.ReleaseUnitNew(0));
  EXPECT_EQ(Commands().size(), 2u);
  EXPECT_FALSE(scanner.m_bInSense);
}

// The first call leaves CHECK CONDITION in m_byStatus. The second never reaches its status phase,
// so that old value must not be taken for a new answer and trigger a sense request.
TEST_F(CommandLayerTest, TransportFailureAfterACheckConditionRunsNoSense) {
  model->InjectSense(Inject(0xE6, sim::kAnyDataType, 0x02, 0x00, 0x00));
  EXPECT_FALSE(scanner.ReserveUnitNew(0));
  ASSERT_EQ(+scanner.m_byStatus, SCSI_STATUS_CHECK_CONDITION);
  // Drops the first call's command and its sense request, so the count below covers the second
  // call alone.
  device->ClearTranscript();
  device->InjectFault({SimOperation::Control, sim::SimFaultAction::Fail, ERROR_DEVICE_NOT_CONNECTED});
  EXPECT_FALSE(scanner.ReserveUnitNew(0));
  EXPECT_EQ(+scanner.m_dwLastError, DWORD(LLD_ERR_CANNOT_CONNECT));
  EXPECT_EQ(Commands().size(), 1u);  // the failed command only: no REQUEST SENSE was sent
}

// A null buffer outweighs both the length of 64 and the read direction. Two transfers remain, the
// command and the 3-byte status read; a data phase would wait for bytes that this command does not
// send.
TEST_F(CommandLayerTest, NoDataButReadDirectionHasNoDataPhase) {
  ASSERT_TRUE(scanner.DoSCSICommand(Bytes{0xE6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}.data(), 12, nullptr, 64, AV_DIR_READ));
  const auto t = Transfers();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].requested, 3u);
}

// The status byte decides success, not the number of bytes. A caller that needs the whole record
// has to compare m_dwTransferred, here 6, with what it expects.
TEST_F(CommandLayerTest, ShortReadWithGoodStatusSucceeds) {
  model->SetRawResponse(0xA8, 0xA1, Bytes(6, 0x11));
  AvisionButtonStatus status;
  EXPECT_TRUE(scanner.ReadButtonStatusNew(&status));
  EXPECT_EQ(+scanner.m_dwTransferred, 6u);
  EXPECT_EQ(+status.Status, 0x11);
  EXPECT_EQ(+status.Index[1], 0);  // bytes that did not arrive stay zero
}

// One transport fault, the command that runs into it, the error code it must give and the pipes
// that must be reset, in that order. An empty resets list means that no pipe is touched.
struct PhaseFaultCase {
  const char* name;
  sim::SimFault fault;
  std::function<bool(CAvisionInterface&)> run;
  DWORD error;
  std::vector<DWORD> resets;
};

class PhaseFaultTest : public ProtocolFixture, public ::testing::WithParamInterface<PhaseFaultCase> {};

// The fault is used up by the first command, so the closing ReserveUnitNew shows that the recovery
// left the channel usable and that no stale bytes are read as its status.
TEST_P(PhaseFaultTest, FailedPhaseGivesItsCodeAndResetsThePipesInOrder) {
  const PhaseFaultCase& c = GetParam();
  device->InjectFault(c.fault);
  EXPECT_FALSE(c.run(scanner));
  EXPECT_EQ(+scanner.m_dwLastError, c.error);
  EXPECT_EQ(ResetPipes(), c.resets);
  EXPECT_EQ(Commands().size(), 1u);  // no REQUEST SENSE after a transport failure
  // The pipes are clean: the next command works.
  device->ClearTranscript();
  EXPECT_TRUE(scanner.ReserveUnitNew(0));
}

// These three choose which phase a fault lands in. kRead has a bulk-in data phase before its
// status, kWrite a bulk-out one, and kNone has no data, so its first bulk-in transfer is already
// the status.
const auto kRead = [](CAvisionInterface& s) { BYTE b; return s.ReadLampStatusNew(&b); };
const auto kWrite = [](CAvisionInterface& s) { return s.SendLEDNumNew(3); };
const auto kNone = [](CAvisionInterface& s) { return s.ReleaseUnitNew(0); };

// The pipe that failed is reset first and the other one after it; a failed command phase runs on
// the control pipe and resets neither. In StatusPhase the last value, 1, lets the data read of
// kRead pass, so the fault hits the second bulk-in transfer. StatusPhaseShort delivers 2 of the 3
// status bytes, which counts as a failure, unlike a short data read. ERROR_GEN_FAILURE maps to
// cannot-connect, while ERROR_INVALID_PARAMETER maps to unknown.
INSTANTIATE_TEST_SUITE_P(
    Phases, PhaseFaultTest,
    ::testing::Values(
        PhaseFaultCase{"CommandPhase", {SimOperation::Control, sim::SimFaultAction::Fail, ERROR_GEN_FAILURE}, kNone,
                       LLD_ERR_CANNOT_CONNECT, {}},
        PhaseFaultCase{"CommandPhaseUnknownError", {SimOperation::Control, sim::SimFaultAction::Fail, ERROR_INVALID_PARAMETER},
                       kNone, LLD_ERR_UNKNOWN, {}},
        PhaseFaultCase{"WriteDataPhase", {SimOperation::BulkOut, sim::SimFaultAction::Fail, ERROR_GEN_FAILURE}, kWrite,
                       LLD_ERR_CANNOT_CONNECT, {WRITE_DATA_PIPE, READ_DATA_PIPE}},
        PhaseFaultCase{"ReadDataPhase", {SimOperation::BulkIn, sim::SimFaultAction::Fail, ERROR_GEN_FAILURE}, kRead,
                       LLD_ERR_CANNOT_CONNECT, {READ_DATA_PIPE, WRITE_DATA_PIPE}},
        PhaseFaultCase{"ReadDataPhaseTimeout", {SimOperation::BulkIn, sim::SimFaultAction::PendForever}, kRead,
                       LLD_ERR_TIMEOUT, {READ_DATA_PIPE, WRITE_DATA_PIPE}},
        PhaseFaultCase{"StatusPhase", {SimOperation::BulkIn, sim::SimFaultAction::Fail, ERROR_GEN_FAILURE, 0, 1}, kRead,
                       LLD_ERR_CANNOT_CONNECT, {READ_DATA_PIPE, WRITE_DATA_PIPE}},
        PhaseFaultCase{"StatusPhaseShort", {SimOperation::BulkIn, sim::SimFaultAction::Short, 0, 2}, kNone,
                       LLD_ERR_UNKNOWN, {READ_DATA_PIPE, WRITE_DATA_PIPE}},
        PhaseFaultCase{"StatusPhaseTimeout", {SimOperation::BulkIn, sim::SimFaultAction::PendForever}, kNone,
                       LLD_ERR_TIMEOUT, {READ_DATA_PIPE, WRITE_DATA_PIPE}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandLayerTest, ClosedChannelGivesCannotConnect) {
  channel.Close();
  EXPECT_FALSE(scanner.ReleaseUnitNew(0));
  EXPECT_EQ(+scanner.m_dwLastError, DWORD(LLD_ERR_CANNOT_CONNECT));
}

// The simulated clock advances by exactly the time-out in use, so a difference of 2500 proves that
// m_dwCommandTimeout reached the channel unchanged.
TEST_F(CommandLayerTest, CommandTimeoutGoesToTheChannel) {
  scanner.m_dwCommandTimeout = 2500;
  const ULONGLONG start = clock.Now();
  device->InjectFault({SimOperation::BulkIn, sim::SimFaultAction::PendForever});
  EXPECT_FALSE(scanner.ReleaseUnitNew(0));
  EXPECT_EQ(clock.Now() - start, 2500u);
}

// Twelve not-ready answers outlast the ten tries, so the wait gives up and returns the code of the
// sense. Ten commands for ten tries means that no separate sense request follows a try in this
// framing. The caller's time-out of 7777 must be back afterwards.
TEST_F(CommandLayerTest, NewUnitReadyWaitTriesTenTimesThenGivesTheSense) {
  sim::SenseCondition notReady{0x02, 0x00, 0x00};
  model->SetUnitCondition(12, notReady);
  scanner.m_dwCommandTimeout = 7777;
  EXPECT_EQ(scanner.WaitForUnitReady(), DWORD(LLD_ERR_NOT_READY));
  EXPECT_EQ(Commands().size(), 10u);
  EXPECT_EQ(+scanner.m_dwCommandTimeout, 7777u);
}

// Four not-ready answers and one ready answer make five commands; the wait must not use up its
// remaining tries.
TEST_F(CommandLayerTest, NewUnitReadyWaitEndsAtTheFirstReadyAnswer) {
  model->SetUnitCondition(4, sim::SenseCondition{0x02, 0x00, 0x00});
  EXPECT_EQ(scanner.WaitForUnitReady(), DWORD(LLD_ERR_OK));
  EXPECT_EQ(Commands().size(), 5u);
  EXPECT_EQ(+scanner.m_dwCommandTimeout, 5000u);
}

// The final 10 in the fault repeats it for all ten tries. The result is cannot-connect, not the
// time-out code of a single try.
TEST_F(CommandLayerTest, NewUnitReadyWaitKeepsTryingAfterTimeouts) {
  device->InjectFault({SimOperation::Control, sim::SimFaultAction::PendForever, 0, 0, 0, 10});
  EXPECT_EQ(scanner.WaitForUnitReady(), DWORD(LLD_ERR_CANNOT_CONNECT));
  EXPECT_EQ(+scanner.m_dwCommandTimeout, 5000u);
}

// Unlike the New wait, the classic one returns at the first time-out. It runs with its own limit
// of 1000 and then puts the 5000 back.
TEST_F(CommandLayerTest, ClassicUnitReadyWaitStopsAtATimeout) {
  UseFraming(false);
  const ULONGLONG start = clock.Now();
  device->InjectFault({SimOperation::BulkIn, sim::SimFaultAction::PendForever});
  EXPECT_EQ(scanner.WaitForUnitReady(), DWORD(LLD_ERR_TIMEOUT));
  EXPECT_EQ(Commands().size(), 1u);
  EXPECT_EQ(clock.Now() - start, 1000u);  // the wait's own command time-out
  EXPECT_EQ(+scanner.m_dwCommandTimeout, 5000u);
}

TEST_F(CommandLayerTest, ClassicUnitReadyWaitRetriesNotReady) {
  UseFraming(false);
  model->SetUnitCondition(4, sim::SenseCondition{0x02, 0x80, 0x03});
  EXPECT_EQ(scanner.WaitForUnitReady(), DWORD(LLD_ERR_OK));
  // Four failed tries with their automatic sense, then the fifth.
  EXPECT_EQ(Commands().size(), 9u);
}

// error is compared only when status is 0, because a nonzero media status gives the answer without
// a sense.
struct MediaCase {
  const char* name;
  BYTE status;
  BYTE senseKey;
  bool result;
  DWORD error;
};

class MediaCheckNewTest : public ProtocolFixture, public ::testing::WithParamInterface<MediaCase> {};

// A unit condition is set in each case, but it matters only for an empty status. PaperPresent
// succeeds although the unit would report not ready; with status 0 the sense key decides, and
// no-sense still counts as success.
TEST_P(MediaCheckNewTest, EmptyStatusAsksTheSense) {
  const MediaCase& c = GetParam();
  model->SetMediaStatus(c.status);
  model->SetUnitCondition(1, sim::SenseCondition{c.senseKey, 0, 0});
  // Starts at a value that no case expects, so the comparison below proves that the call wrote it.
  BYTE status = 0xFF;
  EXPECT_EQ(scanner.MediaCheckNew(&status), c.result);
  EXPECT_EQ(status, c.status);
  if (c.status == 0) {
    EXPECT_EQ(+scanner.m_dwLastError, c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(States, MediaCheckNewTest,
                         ::testing::Values(MediaCase{"PaperPresent", 0x01, 0x02, true, 0},
                                           MediaCase{"EmptyNoSense", 0x00, 0x00, true, LLD_ERR_NO_SENSE},
                                           MediaCase{"EmptyNotReady", 0x00, 0x02, false, LLD_ERR_NOT_READY}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record supplied by the caller replaces the inquiry: its fields land in m_InquiryData and the
// bus stays silent.
TEST_F(CommandLayerTest, SetDeviceWithACachedRecordSendsNothing) {
  AvisionInq cached{};
  cached.ProductQualifier = 6;
  cached.ADFMaxWidth = 1234;
  EXPECT_TRUE(scanner.SetDevice(&channel, &cached, 10000));
  EXPECT_EQ(+scanner.m_InquiryData.ADFMaxWidth, 1234);
  EXPECT_TRUE(Transfers().empty());
}

// Device type 3 is refused, so the inquiry is tried a second time and then given up: 1 + 2 * 2 = 5
// commands. The caller's time-out of 4000 must survive the failure.
TEST_F(CommandLayerTest, SetDeviceProbesOnceAndInquiresAtMostTwice) {
  model->Inquiry().deviceType = 3;
  scanner.m_dwCommandTimeout = 4000;
  EXPECT_FALSE(scanner.SetDevice(&channel, nullptr, 10000));
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 1u + 2u * 2u);  // TEST UNIT READY, two INQUIRYs of two reads each
  EXPECT_EQ(commands[0][11], 1);
  EXPECT_EQ(+scanner.m_dwCommandTimeout, 4000u);
  device->ClearTranscript();
  model->Inquiry().deviceType = 6;
  EXPECT_TRUE(scanner.SetDevice(&channel, nullptr, 0));
  // Type 6 is accepted at the first inquiry, whose two reads account for both commands; with 0 as
  // the last argument no unit-ready probe precedes them.
  EXPECT_EQ(Commands().size(), 2u);
}

// SetDevice and SetDeviceObject differ here: the first refuses a SCSI device, the second binds it,
// but commands on it fail without a transfer. The refused kind 7 must leave no USB pointer behind.
TEST_F(CommandLayerTest, SetDeviceRefusesAnythingButAUsbChannel) {
  CSCSIDevice scsi;
  EXPECT_FALSE(scanner.SetDevice(&scsi, nullptr, 0));
  EXPECT_FALSE(scanner.SetDeviceObject(&channel, 7));
  EXPECT_EQ(+scanner.m_pUSBDevice, nullptr);
  EXPECT_TRUE(scanner.SetDeviceObject(&scsi, SCANNER_DEVICE_SCSI));
  EXPECT_FALSE(scanner.ReleaseUnitNew(0));  // a SCSI device is never sent to
  EXPECT_TRUE(Transfers().empty());
}

// Two command objects on two channels of one scanner, each on its own thread: the phases of
// their commands never interleave on the bus.
TEST_F(CommandLayerTest, TwoThreadsNeverInterleaveTheirCommands) {
  CUSBDevice second;
  // The shared unique name makes the second channel open the same simulated scanner, so both
  // threads compete for one bus.
  second.SetUniqueName(channel.GetUniqueName());
  ASSERT_TRUE(second.Open());
  CAvisionInterface other;
  other.m_bNewProtocol = true;
  other.SetDeviceObject(&second, SCANNER_DEVICE_USB);
  device->ClearTranscript();
  auto work = [](CAvisionInterface* s) {
    for (int i = 0; i < 60; ++i) {
      BYTE lamp;
      s->ReadLampStatusNew(&lamp);
      s->SendLEDNumNew(BYTE(i));
    }
  };
  std::thread a(work, &scanner), b(work, &other);
  a.join();
  b.join();
  const auto t = Transfers();
  // Two threads run 60 rounds of two commands, each command with three transfers: 2 * 60 * 6 =
  // 720. A missing transfer would also shift the groups of three checked below.
  ASSERT_EQ(t.size(), 2u * 60u * 6u);
  // Each command is three transfers on one channel: control, data, status.
  for (size_t i = 0; i < t.size(); i += 3) {
    // If another thread got in between two phases, a group would mix channels or start with
    // something other than a control transfer.
    EXPECT_EQ(t[i].operation, SimOperation::Control);
    EXPECT_EQ(t[i + 1].channel, t[i].channel);
    EXPECT_EQ(t[i + 2].channel, t[i].channel);
    EXPECT_EQ(t[i + 2].requested, 3u);
  }
}

}  // namespace
}  // namespace lmn45::protocol::testing
