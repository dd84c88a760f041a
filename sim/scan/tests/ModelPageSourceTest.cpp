// The page source plugged into the simulated scanner, driven over the New framing as the host
// drives it: SET WINDOW, the JPEG tables, image reads.
#include "sim/scan/ModelPageSource.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "platform/testing/TempRoot.h"
#include "sim/scan/TestPattern.h"

namespace lmn45::sim {
namespace {

using Bytes = std::vector<BYTE>;

// Keeps each bulk-in transfer as a separate entry, in the order queued, so a test can take the
// data phase without the status that follows it.
class Port : public ISimDevicePort {
 public:
  void QueueBulkIn(const BYTE* data, size_t size) override { transfers.emplace_back(data, data + size); }
  void SendEvent(const BYTE*, size_t) override {}
  size_t QueuedBulkInBytes() const override { return 0; }
  std::deque<Bytes> transfers;
};

// Writes the value high byte first, the order the command and window blocks use here: 0x01020304
// becomes 01 02 03 04.
void Put32(BYTE* at, DWORD value) {
  for (int i = 0; i < 4; ++i) at[i] = BYTE(value >> (24 - 8 * i));
}

class ModelPageSourceTest : public ::testing::Test {
 protected:
  // The model takes ownership of the source, so its address is saved before the move; m_source
  // only borrows it. The feeder starts with one sheet.
  ModelPageSourceTest() {
    m_model.Attach(&m_port);
    auto source = std::make_unique<ModelPageSource>(m_model, 1);
    m_source = source.get();
    m_model.SetPageSource(std::move(source));
  }

  // Pads the block to 12 bytes to match the length in the setup packet. A failed ASSERT returns
  // from this helper only; the calling test goes on.
  void Command(Bytes block, const Bytes& dataOut = {}) {
    block.resize(12);
    ASSERT_EQ(m_model.OnControl(UsbSetupPacket{0x40, 4, 0, 0, 12}, block), 0u);
    if (!dataOut.empty()) {
      ASSERT_EQ(m_model.OnBulkOut(dataOut.data(), dataOut.size()), 0u);
    }
  }

  // New SET WINDOW: pixels, lines (of the window), bytes per line, image kind, side, compression.
  void SetWindow(DWORD pixels, DWORD lines, DWORD bytesPerLine, DWORD kind, WORD side, BYTE compression,
                 BYTE sampling) {
    // The four 32-bit values fill bytes 27 to 42 and the side takes two bytes from 43. Byte 10 of
    // the command carries the block's length, 96.
    Bytes block(96, 0);
    block[2] = 2;
    block[4] = 96;
    Put32(&block[27], pixels);
    Put32(&block[31], lines);
    Put32(&block[35], bytesPerLine);
    Put32(&block[39], kind);
    block[43] = BYTE(side >> 8);
    block[44] = BYTE(side);
    block[45] = compression;
    block[46] = sampling;
    Command({0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 96}, block);
  }

  // READ image data; the data phase (the status that follows is dropped).
  Bytes ReadImage(DWORD length) {
    // Older transfers have to go first, or front() would return an earlier command's data.
    m_port.transfers.clear();
    Bytes block(12, 0);
    block[0] = 0xA8;
    Put32(&block[7], length);
    Command(block);
    return m_port.transfers.empty() ? Bytes{} : m_port.transfers.front();
  }

  // MEDIA CHECK in the New framing: the status byte.
  BYTE MediaStatus() {
    m_port.transfers.clear();
    Command({0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5});
    // 0xEE marks a missing or short answer and cannot be mistaken for the 0x00 or 0x01 that the
    // tests expect.
    return m_port.transfers.empty() || m_port.transfers.front().size() < 5 ? 0xEE : m_port.transfers.front()[4];
  }

  lmn45::testing::TempRoot m_root;
  // Declared before m_model, so it is destroyed after the model that was given its address.
  Port m_port;
  ScannerModel m_model;
  ModelPageSource* m_source = nullptr;
};

TEST_F(ModelPageSourceTest, BackgroundWindowFeedsNoSheet) {
  EXPECT_EQ(MediaStatus(), 0x01);
  SetWindow(64, 1, 64, 16, 4, 0, 0);
  EXPECT_EQ(ReadImage(64), Bytes(64, ModelPageSource::kBackgroundLevel));
  EXPECT_EQ(ReadImage(64), Bytes(64, ModelPageSource::kBackgroundLevel)) << "the back side's line";
  EXPECT_TRUE(m_source->PaperPresent());
  SetWindow(64, 8, 64, 16, 1, 0, 0);
  const Bytes page = ReadImage(64 * 8);
  ASSERT_EQ(page.size(), 64u * 8);
  for (DWORD line = 0; line < 8; ++line) EXPECT_EQ(page[line * 64 + 3], BYTE(line));
  EXPECT_FALSE(m_source->PaperPresent()) << "the one sheet was fed";
  EXPECT_EQ(MediaStatus(), 0x00);
  m_source->SetSheets(3);
  EXPECT_EQ(MediaStatus(), 0x01);
}

TEST_F(ModelPageSourceTest, JpegSidesUseTheTablesTheHostSent) {
  // Four header bytes and 128 table bytes make the 132 (0x84) that byte 10 of the command
  // announces.
  Bytes tables = {0, 0, 0x64, 0x84};
  for (int i = 0; i < 128; ++i) tables.push_back(BYTE(2 + i % 7));
  Command({0xAA, 0, 0, 0x00, 0x8B, 0, 0, 0, 0, 0, 132}, tables);
  m_model.SetDuplexTransferMode(5, 0);  // whole sides
  SetWindow(48, 64, 144, 128, 4, 3, 2);   // colour 4:2:2, duplex: 32 lines a side
  const Bytes front = ReadImage(1 << 20);
  const ScanSetup& setup = m_source->Pages().Setup();
  EXPECT_TRUE(setup.jpeg);
  EXPECT_EQ(setup.colour, ScanColour::Colour);
  EXPECT_EQ(setup.samplingType, 2);
  EXPECT_EQ(setup.linesPerSide, 32u);
  EXPECT_EQ(setup.pixelsPerLine, 48u);
  EXPECT_EQ(setup.order, SideOrder::WholeSides);
  EXPECT_EQ(Bytes(setup.tables.begin(), setup.tables.end()), Bytes(tables.begin() + 4, tables.end()));
  ASSERT_EQ(m_source->Pages().JpegIntervals(0).size(), 1u);
  EXPECT_EQ(front, m_source->Pages().JpegIntervals(0)[0]);
  EXPECT_EQ(ReadImage(1 << 20), m_source->Pages().JpegIntervals(1)[0]);
}

}  // namespace
}  // namespace lmn45::sim
