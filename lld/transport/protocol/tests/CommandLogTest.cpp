// The command layer's log lines and its command dumps on the data channel.
#include <algorithm>
#include <string>
#include <vector>

#include "common/log/testing/FakeLog.h"
#include "lld/transport/protocol/tests/ProtocolFixture.h"

namespace lmn45::protocol::testing {
namespace {

class CommandLogTest : public ProtocolFixture {
 protected:
  // The dumps go to the separate ".Data" channel and are written only when its information bit is
  // set, so both channels need their flags before a command runs.
  CommandLogTest() {
    log.SetFlags(L"Avision Device", LEC_ERROR | LEC_WARNING | LEC_INFO);
    log.SetFlags(L"Avision Device.Data", LEC_INFO);
  }
  // Compares whole entries, so an expected text must include its line breaks and the "(...)" mark
  // exactly as logged.
  bool Logged(const std::wstring& text) const {
    const auto texts = log.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  ::lmn45::testing::FakeLog log;
  ::lmn45::testing::PublishedLog published{&log};
};

// A write is dumped before it is sent, so its bytes are in the log even though the command fails.
TEST_F(CommandLogTest, FailedWriteCommandIsDumpedAndExplained) {
  sim::SenseInjection injection;
  injection.opcode = 0xAA;
  injection.sense = sim::SenseCondition{0x03, 0x80, 0x05};
  model->InjectSense(injection);
  EXPECT_FALSE(scanner.SendLEDNumNew(7));
  EXPECT_TRUE(Logged(L"DoSCSICommand Entered."));
  // Both blocks hold 12 bytes, but a dump lists the first ten and ends with "(...)". The LED
  // number 7 is the fifth data byte.
  EXPECT_TRUE(Logged(L"Before Sending Command:\n(Write Data)\n"
                     L"Cmd [12]: 0xAA,0x00,0x00,0x00,0xA4,0x00,0x00,0x00,0x00,0x00 (...)\n"
                     L"Data [12]:0x00,0x00,0x02,0x0C,0x07,0x00,0x00,0x00,0x00,0x00 (...)\n"));
  EXPECT_TRUE(Logged(L"Received a check condition status byte."));
  EXPECT_TRUE(Logged(L"Calling GetLastError(): Multiple pages were fed through the ADF at one time."));
  EXPECT_TRUE(Logged(L"DoSCSICommand Exit. [FALSE]"));
}

// Read data exists only after the transfer, hence the dump afterwards. Five bytes fit in full, so
// no "(...)" follows them, and the last one is the lamp status reported below.
TEST_F(CommandLogTest, SuccessfulReadIsDumpedAfterwards) {
  BYTE status = 0;
  ASSERT_TRUE(scanner.ReadLampStatusNew(&status));
  EXPECT_TRUE(Logged(L"Actual bytes transferred = 5"));
  EXPECT_TRUE(Logged(L"Status Byte: 00"));
  EXPECT_TRUE(Logged(L"After Sending Command:\n(Read Data)\n"
                     L"Cmd [12]: 0xA8,0x00,0x00,0x00,0xA0,0x00,0x00,0x00,0x00,0x00 (...)\n"
                     L"Data [5]: 0x00,0x00,0x02,0x05,0x01"));
  EXPECT_TRUE(Logged(L"Lamp Status: 0x01"));
}

// The call still fails and keeps its code, but the explaining line is left out for this code. The
// loop searches within each entry because Logged would miss the prefix followed by some other
// text.
TEST_F(CommandLogTest, NoSenseIsNotExplained) {
  sim::SenseInjection injection;
  injection.opcode = 0xE6;
  injection.sense = sim::SenseCondition{0x00, 0x00, 0x00};
  model->InjectSense(injection);
  EXPECT_FALSE(scanner.ReserveUnitNew(0));
  EXPECT_EQ(scanner.m_dwLastError, DWORD(LLD_ERR_NO_SENSE));
  for (const std::wstring& text : log.Texts()) EXPECT_EQ(text.find(L"Calling GetLastError()"), std::wstring::npos);
}

// A write direction with a null buffer and zero length is not an error: the command layer logs the
// mismatch, drops the direction and runs the command without a data phase.
TEST_F(CommandLogTest, MissingDataWithADirectionIsCorrected) {
  const BYTE block[12] = {0xE7};
  EXPECT_TRUE(scanner.DoSCSICommand(block, 12, nullptr, 0, AV_DIR_WRITE));
  EXPECT_TRUE(Logged(L"Detected no data condition and incorrect direction flag, correcting"));
}

}  // namespace
}  // namespace lmn45::protocol::testing
