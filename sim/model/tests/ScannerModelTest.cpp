// The device model from the bus side: framing, data phases bounded by the length asked for,
// separate status transfers, injected sense, data-out consumed on failure, persistent state.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/testing/TempRoot.h"
#include "sim/model/ScannerModel.h"

namespace lmn45::sim {
namespace {

// Collects what the model queues on bulk-in, one entry per transfer.
class FakePort : public ISimDevicePort {
 public:
  void QueueBulkIn(const BYTE* data, size_t size) override { transfers.emplace_back(data, data + size); }
  void SendEvent(const BYTE* data, size_t size) override { events.emplace_back(data, data + size); }
  size_t QueuedBulkInBytes() const override { return 0; }
  std::vector<BYTE> Take() {
    if (transfers.empty()) return {};
    std::vector<BYTE> front = transfers.front();
    transfers.pop_front();
    return front;
  }
  std::deque<std::vector<BYTE>> transfers;
  std::vector<std::vector<BYTE>> events;
};

class ScannerModelTest : public ::testing::Test {
 protected:
  ScannerModelTest() { model.Attach(&port); }
  DWORD SendNew(std::vector<BYTE> block) {
    block.resize(12);
    return model.OnControl(UsbSetupPacket{0x40, 4, 0, 0, 12}, block);
  }
  testing::TempRoot root;
  FakePort port;
  ScannerModel model;
};

TEST_F(ScannerModelTest, NewInquiryHeaderIsBoundedAndStatusIsSeparate) {
  ASSERT_EQ(SendNew({0xE2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0}), 0u);
  ASSERT_EQ(port.transfers.size(), 2u);
  std::vector<BYTE> header = port.Take();
  ASSERT_EQ(header.size(), 5u);
  const size_t total = size_t(header[3] << 8 | header[4]);
  EXPECT_GT(total, 112u);
  EXPECT_EQ(port.Take(), (std::vector<BYTE>{0, 0, 0}));
  ASSERT_EQ(SendNew({0xE2, 0, 0, 0, 0, 0, 0, 0, 0, 0, BYTE(total), 0}), 0u);
  std::vector<BYTE> response = port.Take();
  ASSERT_EQ(response.size(), total);
  EXPECT_EQ(response[5], 6);  // a scanner
  EXPECT_EQ(std::string(response.begin() + (response[8] << 8 | response[9]),
                        response.begin() + (response[8] << 8 | response[9]) + 8),
            "KESTREL ");
}

TEST_F(ScannerModelTest, FramingIsChosenAndTheOtherOneStalls) {
  // New framing: a bulk-out command is refused.
  const BYTE classicTur[10] = {};
  EXPECT_EQ(model.OnBulkOut(classicTur, 10), 31u);
  model.SetNewFraming(false);
  std::vector<BYTE> block(12, 0);
  EXPECT_EQ(model.OnControl(UsbSetupPacket{0x40, 4, 0, 0, 12}, block), 31u);
  EXPECT_EQ(model.OnBulkOut(classicTur, 10), 0u);
  EXPECT_EQ(port.Take(), (std::vector<BYTE>{0}));  // one status byte, GOOD
}

TEST_F(ScannerModelTest, InjectedSenseFailsAfterConsumingDataAndIsReported) {
  SenseInjection injection;
  injection.opcode = 0xAA;
  injection.dataType = 0xA4;
  injection.sense = SenseCondition{0x03, 0x80, 0x01};
  model.InjectSense(injection);
  ASSERT_EQ(SendNew({0xAA, 0, 0, 0x00, 0xA4, 0, 0, 0, 0, 0, 12, 0}), 0u);
  EXPECT_TRUE(port.transfers.empty());  // waits for its data
  const BYTE data[12] = {0, 0, 2, 12, 7};
  ASSERT_EQ(model.OnBulkOut(data, sizeof data), 0u);
  EXPECT_EQ(port.Take(), (std::vector<BYTE>{0, 0, 2}));
  EXPECT_EQ(model.LedValue(), 0);  // the failed command changed nothing
  ASSERT_EQ(SendNew({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 0}), 0u);
  std::vector<BYTE> sense = port.Take();
  ASSERT_EQ(sense.size(), 44u);
  EXPECT_EQ(sense[5], 0x03);
  EXPECT_EQ(sense[7], 0x80);
  EXPECT_EQ(sense[8], 0x01);
  EXPECT_EQ(port.Take(), (std::vector<BYTE>{0, 0, 0}));
  // The sense was taken: the next one is empty.
  SendNew({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 0});
  EXPECT_EQ(port.Take()[5], 0);
}

TEST_F(ScannerModelTest, FailedReadStillHasAOneByteDataPhase) {
  ASSERT_EQ(SendNew({0xA8, 0, 0, 0x77, 0x77, 0, 0, 0, 0, 0, 16, 0}), 0u);  // unknown data type
  EXPECT_EQ(port.Take().size(), 1u);
  EXPECT_EQ(port.Take(), (std::vector<BYTE>{0, 0, 2}));
}

struct PressCase {
  BYTE index;
  BYTE function;
  bool longPress;
  BYTE flags;
};

TEST_F(ScannerModelTest, APressGoesOutAsAnEventAndShowsInTheButtonStatus) {
  const PressCase cases[] = {{2, 1, false, 0x81}, {3, 9, true, 0xC1}, {2, 0, true, 0xC1}};
  for (const PressCase& c : cases) {
    SCOPED_TRACE(int(c.index) * 100 + c.function);
    port.events.clear();
    model.PressButton(c.index, c.function, c.longPress);
    std::vector<BYTE> record(16, 0);
    record[0] = c.flags;
    record[1] = c.index;
    record[6] = c.function;
    ASSERT_EQ(port.events.size(), 1u);
    EXPECT_EQ(port.events[0], record);
    EXPECT_EQ(model.DisplayedFunction(), c.function);
    // READ BUTTON STATUS (New form): a 4-byte header, then the record.
    ASSERT_EQ(SendNew({0xA8, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0, 20, 0}), 0u);
    std::vector<BYTE> status = port.Take();
    ASSERT_EQ(status.size(), 20u);
    EXPECT_EQ(std::vector<BYTE>(status.begin() + 4, status.end()), record);
    EXPECT_EQ(port.Take(), (std::vector<BYTE>{0, 0, 0}));
  }
}

TEST_F(ScannerModelTest, NonVolatileDataAndLcdTextsPersistInTheRoot) {
  const std::string path = DefaultStatePath(L"PERSIST01");
  {
    ScannerModel first(path);
    first.Attach(&port);
    first.State().nvm.powerSavingTime = 60;
    std::vector<BYTE> block(12, 0);
    block[0] = 0xAA;
    block[3] = 0x01;
    block[4] = 0x06;  // data type 0x0106: power-off time
    block[10] = 6;
    first.OnControl(UsbSetupPacket{0x40, 4, 0, 0, 12}, block);
    const BYTE data[6] = {0, 0, 0, 6, 0x01, 0x2C};
    first.OnBulkOut(data, sizeof data);
  }
  ScannerModel second(path);
  EXPECT_EQ(second.State().nvm.powerOffTime, 300);
  EXPECT_EQ(second.State().nvm.powerSavingTime, 60);
  EXPECT_EQ(second.State().nvm.serialNumber, "LMN45SIM0001");
}

TEST_F(ScannerModelTest, FlashBlocksAndLcdRecordsPersist) {
  const std::string path = DefaultStatePath(L"PERSIST02");
  {
    ScannerModel first(path);
    first.Attach(&port);
    auto send = [&](WORD dataType, const std::vector<BYTE>& data) {
      std::vector<BYTE> block(12, 0);
      block[0] = 0xAA;
      block[3] = BYTE(dataType >> 8);
      block[4] = BYTE(dataType);
      block[9] = BYTE(data.size() >> 8);
      block[10] = BYTE(data.size());
      first.OnControl(UsbSetupPacket{0x40, 4, 0, 0, 12}, block);
      first.OnBulkOut(data.data(), data.size());
    };
    send(0x86, {0, 0, 2, 0, 0, 0, 2, 0, 2, 0xDE, 0xAD});
    std::vector<BYTE> record(265, 0);
    record[2] = 2;
    record[3] = 1;
    record[4] = 9;
    record[5] = 0x0F;
    record[6] = 0xA1;  // id 4001
    record[11] = 0;
    record[12] = 'T';
    send(0xE2, record);
    send(0xE0, {0, 0, 2, 20, 0, 0, 0x04, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }
  ScannerModel second(path);
  EXPECT_EQ(second.State().flash, (std::vector<BYTE>{0xDE, 0xAD}));
  ASSERT_EQ(second.State().lcdRecords.count(4001), 1u);
  EXPECT_EQ(second.State().lcdRecords.at(4001)[7], 'T');
  EXPECT_EQ(second.State().lcdLanguage, 0x0407u);
}

// The generated page ends each side with the end sense: a duplex window counts the lines of both
// sides, so each side carries half of them.
TEST_F(ScannerModelTest, GeneratedPageDeliversTheLinesEachSideOfTheWindowHas) {
  const struct {
    const char* name;
    BYTE side;  // of the New window block: 0 simplex, 4 both sides
    std::vector<DWORD> sideLines;
  } cases[] = {{"Simplex", 0, {8}}, {"Duplex", 4, {4, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> window(96, 0);
    window[2] = 2;
    window[4] = 96;
    window[34] = 8;   // lines of the window
    window[38] = 16;  // bytes per line
    window[42] = 16;  // grey
    window[44] = c.side;
    ASSERT_EQ(SendNew({0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 96}), 0u);
    ASSERT_EQ(model.OnBulkOut(window.data(), window.size()), 0u);
    port.transfers.clear();
    std::vector<DWORD> sideLines;
    for (DWORD side = 0; side < c.sideLines.size(); ++side) {
      // One read larger than any side: the data phase, the CHECK CONDITION, the end sense.
      ASSERT_EQ(SendNew({0xA8, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}), 0u);
      const std::vector<BYTE> data = port.Take();
      EXPECT_EQ(port.Take(), (std::vector<BYTE>{0, 0, 2}));
      ASSERT_EQ(SendNew({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44}), 0u);
      const std::vector<BYTE> sense = port.Take();
      port.Take();
      ASSERT_EQ(sense.size(), 44u);
      EXPECT_EQ(sense[5], 0x20) << "incorrect length, no sense key";
      EXPECT_EQ(sense[7], 0x80);
      EXPECT_EQ(sense[8], 0x04);
      const DWORD info = DWORD(sense[9]) << 24 | DWORD(sense[10]) << 16 | DWORD(sense[11]) << 8 | sense[12];
      EXPECT_EQ(info, data.size());
      ASSERT_FALSE(data.empty());
      EXPECT_EQ(data[0], side);
      sideLines.push_back(DWORD(data.size() / 16));
    }
    EXPECT_EQ(sideLines, c.sideLines);
  }
}

TEST_F(ScannerModelTest, AnImageReadOfAnyLengthCarriesOnlyTheSide) {
  // The longest length a New READ can ask for: the data phase is the side (16 lines of 64
  // bytes without a window), and the sense ends it.
  ASSERT_EQ(SendNew({0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), 0u);
  EXPECT_EQ(port.Take().size(), 16u * 64u);
  EXPECT_EQ(port.Take(), (std::vector<BYTE>{0, 0, 2}));
}

}  // namespace
}  // namespace lmn45::sim
