// The simulated LMN45 behind the simulator's transport: it takes command blocks in the classic
// framing (10 bytes on the bulk-out pipe, 1-byte status) or the New framing (12 bytes on the
// vendor control request, 3-byte status), answers every command of the engine's command set
// with a data phase of at most the bytes asked for and a separate status transfer, and raises
// CHECK CONDITION with a sense that tests choose.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/model/ModelRecords.h"
#include "sim/model/ModelSense.h"
#include "sim/model/ModelState.h"
#include "sim/model/PageSource.h"
#include "sim/model/ScanSetup.h"
#include "sim/transport/SimDeviceModel.h"

namespace lmn45::sim {

// Any data type (for commands without one, and as a wild card).
constexpr int kAnyDataType = -1;

// What the feeder did, as the scanner counts it in its non-volatile data.
enum class FeederEvent {
  SimplexSheet,  // a sheet fed in a simplex scan: the pad, the roller and the simplex counters
  DuplexSheet,   // a sheet fed in a duplex scan: the pad, the roller and the duplex counters
  Jam,           // a sheet jammed: the jam counter
  Multifeed,     // sheets fed double: the multifeed counter
};

// A CHECK CONDITION that a test asks for: it hits the commands of `opcode` (and, for READ and
// SEND, of `dataType`) after `skip` of them, `count` times. A command that reads data still
// delivers up to `dataBytes` of its answer first (at least one byte); a command that writes
// data consumes it first.
struct SenseInjection {
  BYTE opcode = 0;
  int dataType = kAnyDataType;
  SenseCondition sense;
  DWORD dataBytes = 0xFFFFFFFFu;
  unsigned skip = 0;
  unsigned count = 1;
};

class ScannerModel : public ISimDeviceModel {
 public:
  // statePath: the file that keeps the persistent state (empty: kept in memory only). An
  // existing file is loaded; a file that does not read is refused (see StateProblem).
  explicit ScannerModel(std::string statePath = {});
  ~ScannerModel() override;

  // ISimDeviceModel
  void Attach(ISimDevicePort* port) override;
  DWORD OnControl(const UsbSetupPacket& setup, std::vector<BYTE>& data) override;
  DWORD OnBulkOut(const BYTE* data, size_t size) override;
  void OnPipeReset(DWORD pipe) override;

  // Test controls. Change records between commands.
  void SetNewFraming(bool bNew);
  ModelInquiry& Inquiry() { return m_inquiry; }
  ModelPersistentState& State() { return m_state; }
  // Writes the persistent state to its file now.
  bool Save();
  // What is wrong with the state file when it was refused at construction, otherwise empty. A
  // refused file is never written: the model keeps its state in memory only.
  const std::string& StateProblem() const { return m_stateProblem; }
  void InjectSense(const SenseInjection& injection);
  // The next `count` TEST UNIT READY commands (either form) report this condition.
  void SetUnitCondition(unsigned count, const SenseCondition& sense);
  // Every TEST UNIT READY (either form) reports this condition until ClearHeldCondition, or,
  // with untilRelease, until the host releases the unit (RELEASE UNIT) after having seen it.
  void HoldUnitCondition(const SenseCondition& sense, bool untilRelease);
  void ClearHeldCondition();
  // READ LAMP STATUS answers `status` for the next `reads` reads, then the lamp status again.
  void SetLampWarmingUp(unsigned reads, BYTE status);
  // Replaces the generated answer of a data-in command (opcode, data type) by these bytes.
  void SetRawResponse(BYTE opcode, int dataType, std::vector<BYTE> bytes);
  void SetMediaStatus(BYTE status) { m_mediaStatus = status; }
  void SetLampStatus(BYTE status) { m_lampStatus = status; }
  void SetButtonStatus(const std::array<BYTE, 16>& status) { m_buttonStatus = status; }
  // A press of front-panel button `index` with `function` on the display: the button status
  // record reports it (byte 1 the index, byte 6 the function) and an event record goes out on
  // the event pipe (flags 0x81, with 0x40 for a long press; byte 1 the index; byte 6 the
  // function). Sent after the model's lock is let go, so any thread may press.
  void PressButton(BYTE index, BYTE function, bool longPress);
  // Counts what the feeder did in the non-volatile data and keeps it in the state file, as the
  // scanner's own counters do; a counter reset (SEND of the record) zeroes them again.
  void CountFeederEvent(FeederEvent event);
  // The function number the display shows (byte 6 of the button status record).
  BYTE DisplayedFunction() const;
  // Runs `change` with the model held still, so that no command of the host runs meanwhile:
  // for changes of the page source and its conditions from another thread. `change` must not
  // call the device, whose lock comes before the model's.
  void Hold(const std::function<void()>& change);
  // The mode READ DUPLEX TRANSFER MODE reports; a scan page source delivers duplex sides in its
  // order (0 and 7 alternate blocks, 3 chunk interleave, 5 whole sides, 6 alternate intervals).
  void SetDuplexTransferMode(BYTE mode, WORD linesPerChunk);
  // The source of image data. A scan page source (IScanPageSource) is configured from the
  // window, the JPEG tables and the duplex transfer mode, and its reads report side ends,
  // restart-interval ends and blank sides in the end sense; a plain source reports side ends.
  void SetPageSource(std::unique_ptr<IPageSource> source);

  // What the host sent: the last data-out of SEND (by data type) or SET WINDOW (kAnyDataType).
  std::optional<std::vector<BYTE>> LastSent(BYTE opcode, int dataType) const;
  BYTE LedValue() const { return m_ledValue; }
  bool LampOn() const { return m_lampOn; }
  PageWindow Window() const { return m_window; }
  // The scan setup that the host's window, tables and the duplex transfer mode give.
  ScanSetup CurrentSetup() const;

 private:
  struct Command {
    std::array<BYTE, 12> block{};
    BYTE opcode = 0;
    int dataType = kAnyDataType;
    bool dataIn = false;
    bool dataOut = false;
    DWORD length = 0;
  };
  struct Outcome {
    std::vector<BYTE> data;                 // data-in answer before the bound to the length
    std::optional<SenseCondition> failure;  // CHECK CONDITION
    bool unplugged = false;                 // the device is gone: no data phase, no status
  };

  Command Decode(const BYTE* block, bool bNew) const;
  void Start(const Command& command);
  void Finish(const Command& command, const std::vector<BYTE>& dataOut);
  Outcome Execute(const Command& command, const std::vector<BYTE>& dataOut);
  Outcome ExecuteRead(const Command& command);
  Outcome ExecuteSend(const Command& command, const std::vector<BYTE>& dataOut);
  Outcome ReadImage(const Command& command);
  Outcome ReadScanImage(const Command& command);
  void ConfigureScan();
  SenseCondition WithAsByte(SenseCondition sense) const;
  void TakeWindow(const Command& command, const std::vector<BYTE>& dataOut);
  std::optional<SenseCondition> TakeInjection(const Command& command, DWORD& dataBytes);
  std::optional<SenseCondition> TakeUnitCondition();
  void QueueStatus(BYTE status);
  void Persist();

  mutable std::recursive_mutex m_lock;
  ISimDevicePort* m_port = nullptr;
  std::string m_statePath;
  std::string m_stateProblem;
  bool m_bNewFraming = true;
  ModelInquiry m_inquiry;
  ModelPersistentState m_state;
  std::vector<SenseInjection> m_injections;
  unsigned m_unitConditionCount = 0;
  SenseCondition m_unitCondition;
  std::optional<SenseCondition> m_heldCondition;
  bool m_heldUntilRelease = false;
  bool m_heldReported = false;
  unsigned m_lampWarmReads = 0;
  BYTE m_lampWarmStatus = 2;
  SenseCondition m_pendingSense;
  std::map<std::pair<BYTE, int>, std::vector<BYTE>> m_rawResponses;
  std::map<std::pair<BYTE, int>, std::vector<BYTE>> m_lastSent;
  std::optional<Command> m_dataOutCommand;
  std::vector<BYTE> m_dataOut;
  BYTE m_mediaStatus = 0x01;
  BYTE m_lampStatus = 1;
  bool m_lampOn = false;
  BYTE m_ledValue = 0;
  std::array<BYTE, 16> m_buttonStatus{};
  BYTE m_duplexMode = 0;
  WORD m_duplexLines = 0;
  PageWindow m_window;
  std::unique_ptr<IPageSource> m_pageSource;
  IScanPageSource* m_scanSource = nullptr;  // m_pageSource when it is a scan page source
  BYTE m_lastWindowOpcode = 0;              // SET WINDOW of the last window (classic or New)
  BYTE m_lastTablesOpcode = 0;              // SEND of the last JPEG tables (classic or New)
  bool m_setupChanged = false;              // sent since the source was last configured
  DWORD m_lastImageSide = 0;                // the side the last image read belonged to
};

}  // namespace lmn45::sim
