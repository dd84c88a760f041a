// The command sets of the two framings: each command of a set sends what the command object's
// operation of that framing sends, and a command that the framing lacks sends nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lld/transport/protocol/AvisionCommandSet.h"
#include "lld/transport/protocol/tests/ProtocolFixture.h"

// Named, so that its names stay apart from those of the other tests built with it.
namespace lmn45::protocol::testing::command_sets {
namespace {

// What the host sent: the command and data blocks of the control and bulk-out transfers.
using Sent = std::vector<std::pair<SimOperation, std::vector<BYTE>>>;

using SetCall = std::function<bool(CAvisionCommandSet&)>;
using ObjectCall = std::function<bool(CAvisionInterface&)>;

// One operation in three forms: through the command set, and directly on the command object in
// each framing. The direct call serves as the reference for what the set has to send. An empty
// function marks an operation that the framing lacks, and the test then expects silence from the
// set.
struct PairCase {
  const char* name;
  SetCall viaSet;
  ObjectCall classic;  // null: the classic framing has no such command
  ObjectCall framedNew;  // null: the New framing has no such command
};

// Long enough for the largest of the blocks below, the two quantization tables (128 bytes).
const BYTE kBlock[128] = {1, 2, 3, 4, 5, 6, 7, 8};
// Shared by the set call and the direct calls, so a difference in the sent blocks can come only
// from the code under test.
const WORD kMatrix[9] = {0x100, 0, 0, 0, 0x100, 0, 0, 0, 0x100};

// Value-initialized first, so fields that are not named here are zero and two calls yield
// identical records. That matters because the test compares the sent bytes one by one, and an
// indeterminate field would make equal commands look different. Each call builds its own record,
// so a change that one command makes to it cannot reach the next.
AvisionWindowParams SampleWindow() {
  AvisionWindowParams params{};
  params.Data.Length = 62;
  params.Desc.XRes = 200;
  params.Desc.YRes = 200;
  params.Desc.Width = 2550 * 4;
  params.Desc.Length = 3300 * 4;
  params.Desc.ImageComp = 5;
  params.Desc.BitsPerChannel = 8;
  return params;
}

// Two nonzero fields of different size are enough to show that the record's content is sent; the
// rest stays zero, for the same reason as in SampleWindow.
AvisionNVMData SampleNVM() {
  AvisionNVMData nvm{};
  nvm.PowerSavingTime = 15;
  nvm.PadScanCount = 1234;
  return nvm;
}

// The table to extend when a command is added to the set: an operation without a row here is not
// compared by this test. Each lambda makes its own output buffers, so the calls share no results.
// The classic framing has no SendIP, ReleaseJob or ReserveJob, and the New one has no Scan or
// LampControl.
std::vector<PairCase> Cases() {
  // Some rows pair calls that are not spelled alike. In the New framing ResetUnit stands for
  // ResetFWNew, and the job commands are the unit commands with argument 2. SendLEDNum passes
  // 0x0307 to the set but 0x07 to the object, which shows the cut to the low byte. The gamma rows
  // pass kBlock at offsets 0, 1 and 2, so the three tables start with 1, 2 and 3 and a swapped
  // pair would change the sent data. SendTruncLen has a row for each value of its flag.
  return {
      {"Inquiry", [](CAvisionCommandSet& s) { AvisionInq inq{}; return s.Inquiry(&inq); },
       [](CAvisionInterface& o) { AvisionInq inq{}; return o.Inquiry(&inq); },
       [](CAvisionInterface& o) { AvisionInq inq{}; return o.InquiryNew(&inq); }},
      {"ReadNVRAM", [](CAvisionCommandSet& s) { AvisionNVMData nvm{}; return s.ReadNVRAM(&nvm); },
       [](CAvisionInterface& o) { AvisionNVMData nvm{}; return o.ReadNVRAM(&nvm); },
       [](CAvisionInterface& o) { AvisionNVMData nvm{}; return o.ReadNVRAMNew(&nvm); }},
      {"SendNVRAM", [](CAvisionCommandSet& s) { AvisionNVMData nvm = SampleNVM(); return s.SendNVRAM(&nvm); },
       [](CAvisionInterface& o) { AvisionNVMData nvm = SampleNVM(); return o.SendNVRAM(&nvm); },
       [](CAvisionInterface& o) { AvisionNVMData nvm = SampleNVM(); return o.SendNVRAMNew(&nvm); }},
      {"SetWindow", [](CAvisionCommandSet& s) { AvisionWindowParams p = SampleWindow(); return s.SetWindow(&p); },
       [](CAvisionInterface& o) { AvisionWindowParams p = SampleWindow(); return o.SetWindow(&p); },
       [](CAvisionInterface& o) { AvisionWindowParams p = SampleWindow(); return o.SetWindowNew(&p); }},
      {"ReadCalibrationFormat",
       [](CAvisionCommandSet& s) { AvisionCalibrationFormat f{}; return s.ReadCalibrationFormat(&f); },
       [](CAvisionInterface& o) { AvisionCalibrationFormat f{}; return o.ReadCalibrationFormat(&f); },
       [](CAvisionInterface& o) { AvisionCalibrationFormat f{}; return o.ReadCalibrationFormatNew(&f); }},
      {"SendMatrix", [](CAvisionCommandSet& s) { return s.SendMatrix(kMatrix); },
       [](CAvisionInterface& o) { return o.SendMatrix(kMatrix); },
       [](CAvisionInterface& o) { return o.SendMatrixNew(kMatrix); }},
      {"SendGammaTables", [](CAvisionCommandSet& s) { return s.SendGammaTables(kBlock, kBlock + 1, kBlock + 2, 8); },
       [](CAvisionInterface& o) { return o.SendGammaTables(kBlock, kBlock + 1, kBlock + 2, 8); },
       [](CAvisionInterface& o) { return o.SendGammaTablesNew(kBlock, kBlock + 1, kBlock + 2, 8); }},
      {"SendTruncLenHead", [](CAvisionCommandSet& s) { return s.SendTruncLen(true, 300); },
       [](CAvisionInterface& o) { return o.SendTruncLen(true, 300); },
       [](CAvisionInterface& o) { return o.SendTruncLenNew(true, 300); }},
      {"SendTruncLenTail", [](CAvisionCommandSet& s) { return s.SendTruncLen(false, 200); },
       [](CAvisionInterface& o) { return o.SendTruncLen(false, 200); },
       [](CAvisionInterface& o) { return o.SendTruncLenNew(false, 200); }},
      {"SendJPEGQuantizationTables", [](CAvisionCommandSet& s) { return s.SendJPEGQuantizationTables(kBlock); },
       [](CAvisionInterface& o) { return o.SendJPEGQuantizationTables(kBlock); },
       [](CAvisionInterface& o) { return o.SendJPEGQuantizationTablesNew(kBlock); }},
      {"ReadBackgroundRaster",
       [](CAvisionCommandSet& s) { std::vector<BYTE> b(64); return s.ReadBackgroundRaster(b.data(), 64); },
       [](CAvisionInterface& o) { std::vector<BYTE> b(64); return o.ReadBackgroundRaster(b.data(), 64); },
       [](CAvisionInterface& o) { std::vector<BYTE> b(64); return o.ReadBackgroundRasterNew(b.data(), 64); }},
      {"Scan", [](CAvisionCommandSet& s) { return s.Scan(); }, [](CAvisionInterface& o) { return o.Scan(); },
       nullptr},
      {"SendIP", [](CAvisionCommandSet& s) { return s.SendIP(kBlock); }, nullptr,
       [](CAvisionInterface& o) { return o.SendIPNew(kBlock); }},
      {"TestUnitReady", [](CAvisionCommandSet& s) { return s.TestUnitReady(); },
       [](CAvisionInterface& o) { return o.TestUnitReady(); },
       [](CAvisionInterface& o) { return o.TestUnitReadyNew(); }},
      {"MediaCheck", [](CAvisionCommandSet& s) { BYTE b = 0; return s.MediaCheck(&b); },
       [](CAvisionInterface& o) { BYTE b = 0; return o.MediaCheck(&b, 0); },
       [](CAvisionInterface& o) { BYTE b = 0; return o.MediaCheckNew(&b); }},
      {"ReleaseUnit", [](CAvisionCommandSet& s) { return s.ReleaseUnit(1); },
       [](CAvisionInterface& o) { return o.ReleaseUnit(1); },
       [](CAvisionInterface& o) { return o.ReleaseUnitNew(1); }},
      {"ReserveUnit", [](CAvisionCommandSet& s) { return s.ReserveUnit(0); },
       [](CAvisionInterface& o) { return o.ReserveUnit(0); },
       [](CAvisionInterface& o) { return o.ReserveUnitNew(0); }},
      {"ReleaseJob", [](CAvisionCommandSet& s) { return s.ReleaseJob(); }, nullptr,
       [](CAvisionInterface& o) { return o.ReleaseUnitNew(2); }},
      {"ReserveJob", [](CAvisionCommandSet& s) { return s.ReserveJob(); }, nullptr,
       [](CAvisionInterface& o) { return o.ReserveUnitNew(2); }},
      {"ResetUnit", [](CAvisionCommandSet& s) { return s.ResetUnit(); },
       [](CAvisionInterface& o) { return o.ResetUnit(); }, [](CAvisionInterface& o) { return o.ResetFWNew(); }},
      {"ObjectPosition", [](CAvisionCommandSet& s) { return s.ObjectPosition(); },
       [](CAvisionInterface& o) { return o.ObjectPosition(); },
       [](CAvisionInterface& o) { return o.ObjectPositionNew(); }},
      {"LampControl", [](CAvisionCommandSet& s) { return s.LampControl(true); },
       [](CAvisionInterface& o) { return o.LampControl(true); }, nullptr},
      {"ReadLampStatus", [](CAvisionCommandSet& s) { BYTE b = 0; return s.ReadLampStatus(&b); },
       [](CAvisionInterface& o) { BYTE b = 0; return o.ReadLampStatus(&b); },
       [](CAvisionInterface& o) { BYTE b = 0; return o.ReadLampStatusNew(&b); }},
      {"ReadButtonStatus", [](CAvisionCommandSet& s) { AvisionButtonStatus b{}; return s.ReadButtonStatus(&b); },
       [](CAvisionInterface& o) { AvisionButtonStatus b{}; return o.ReadButtonStatus(&b); },
       [](CAvisionInterface& o) { AvisionButtonStatus b{}; return o.ReadButtonStatusNew(&b); }},
      // Only the value's low byte reaches the classic command.
      {"SendLEDNum", [](CAvisionCommandSet& s) { return s.SendLEDNum(0x0307); },
       [](CAvisionInterface& o) { return o.SendLEDNum(0x07); },
       [](CAvisionInterface& o) { return o.SendLEDNumNew(0x07); }},
      {"SendPowerSavingTime", [](CAvisionCommandSet& s) { return s.SendPowerSavingTime(25); },
       [](CAvisionInterface& o) { return o.SendPowerSavingTime(25); },
       [](CAvisionInterface& o) { return o.SendPowerSavingTimeNew(25); }},
      {"SendPowerOffTime", [](CAvisionCommandSet& s) { return s.SendPowerOffTime(240); },
       [](CAvisionInterface& o) { return o.SendPowerOffTime(240); },
       [](CAvisionInterface& o) { return o.SendPowerOffTimeNew(240); }},
      {"SendFlashRAM", [](CAvisionCommandSet& s) { return s.SendFlashRAM(kBlock, sizeof kBlock); },
       [](CAvisionInterface& o) { return o.SendFlashRAM(kBlock, sizeof kBlock); },
       [](CAvisionInterface& o) { return o.SendFlashRAMNew(kBlock, sizeof kBlock); }},
  };
}

// bNew selects three things together: the framing of the fixture, the command set to build and the
// column of the table used as reference.
struct FramingCase {
  const char* name;
  bool bNew;
};

class CommandSetTest : public ProtocolFixture, public ::testing::WithParamInterface<FramingCase> {
 protected:
  // Returns the host's transfers since the last clear, in bus order, and empties the transcript so
  // that the next call starts from nothing. Bulk-in transfers are skipped: they carry the
  // scanner's answers, not what the host sent.
  Sent TakeSent() {
    Sent sent;
    for (const SimTransfer& t : device->Transcript()) {
      if (t.operation == SimOperation::Control || t.operation == SimOperation::BulkOut) {
        sent.emplace_back(t.operation, t.data);
      }
    }
    device->ClearTranscript();
    return sent;
  }
};

// Runs each row twice on the same scanner object, first through the set and then directly, and
// compares the transfers and the results. The return value is compared with that of the direct
// call and not with true, so a row also holds when the simulated scanner refuses a command, as
// long as both ways fail alike.
TEST_P(CommandSetTest, EachCommandSendsWhatTheFramingsOperationSends) {
  const bool bNew = GetParam().bNew;
  UseFraming(bNew);
  // The set works on the fixture's scanner by reference, so both ways share one channel and one
  // transcript.
  const std::unique_ptr<CAvisionCommandSet> set = bNew ? MakeNewCommandSet(scanner) : MakeClassicCommandSet(scanner);
  for (const PairCase& c : Cases()) {
    // Adds the row's name to a failure message; without it, a mismatch inside the loop would not
    // tell which command caused it.
    SCOPED_TRACE(c.name);
    const ObjectCall& direct = bNew ? c.framedNew : c.classic;
    // Discards anything left over from setup or from the row before, which would otherwise be
    // counted as sent by this command.
    device->ClearTranscript();
    const bool bViaSet = c.viaSet(*set);
    // Must be taken before the direct call, or the transfers of both would end up in one list.
    const Sent viaSet = TakeSent();
    // An operation that the framing lacks counts as done: the set answers true without a transfer,
    // so a caller can issue it in either framing.
    if (!direct) {
      EXPECT_TRUE(bViaSet);
      EXPECT_TRUE(viaSet.empty());
      continue;
    }
    const bool bDirect = direct(scanner);
    const Sent sentDirect = TakeSent();
    // Compares the kind, order and bytes of the transfers, so a different opcode, length or data
    // block fails here even if both calls return the same result.
    EXPECT_EQ(viaSet, sentDirect);
    EXPECT_EQ(bViaSet, bDirect);
  }
}

// Runs the whole table once per framing, each time with a new fixture, so no state passes from the
// classic run to the New one.
INSTANTIATE_TEST_SUITE_P(Framings, CommandSetTest,
                         ::testing::Values(FramingCase{"Classic", false}, FramingCase{"New", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmn45::protocol::testing::command_sets
