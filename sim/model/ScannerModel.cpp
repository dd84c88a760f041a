/*
 * Answers the host's commands as the scanner would. A command block comes in through OnControl in
 * the New framing or OnBulkOut in the classic one; Decode finds its direction and length, and
 * Start either waits for its data or goes on to Finish. Finish applies injected conditions, lets
 * Execute do the work and queues data before status. A failure becomes the pending sense, which
 * REQUEST SENSE returns. The entry points take one recursive mutex, because some are called again
 * while it is held; helpers such as Finish and Persist rely on their caller for it.
 */
#include "sim/model/ScannerModel.h"

#include <algorithm>
#include <cstring>

#include "sim/model/BigEndian.h"
#include "sim/model/ImageSense.h"
#include "sim/model/WindowSetup.h"

namespace lmn45::sim {

namespace {

constexpr BYTE kStatusGood = 0x00;
constexpr BYTE kStatusCheckCondition = 0x02;
constexpr BYTE kSetWindowClassic = 0x24;
constexpr BYTE kSetWindowNew = 0xE4;
constexpr int kJpegTables = 0x8B;
constexpr size_t kClassicWindowHeader = 8;
// The most image data one read carries, whatever length the host asks for: more than any page
// of the device, and a bound on what a request can make the simulator allocate.
constexpr DWORD kMaxImageRead = 64u << 20;


// Illegal request: invalid operation code, invalid field in the command block, parameter list length.
SenseCondition InvalidOpcode() { return SenseCondition{0x05, 0x20, 0x00}; }
SenseCondition InvalidField() { return SenseCondition{0x05, 0x24, 0x00}; }
SenseCondition BadListLength() { return SenseCondition{0x05, 0x1A, 0x00}; }
// Not ready: no documents in the feeder.
SenseCondition NoPaper() { return SenseCondition{0x02, 0x80, 0x03}; }

// A New answer: bytes 0-1 zero, byte 2 the format byte 2, byte 3 the total length, then the body.
std::vector<BYTE> NewAnswer(std::initializer_list<BYTE> body) {
  // The length is a single byte, so the body may hold at most 251 bytes; a body of two gives a
  // length of 6.
  std::vector<BYTE> answer = {0, 0, 2, BYTE(4 + body.size())};
  answer.insert(answer.end(), body);
  return answer;
}

}  // namespace

ScannerModel::ScannerModel(std::string statePath) : m_statePath(std::move(statePath)) {
  if (!m_statePath.empty() && LoadState(m_statePath, m_state, m_stateProblem) == StateLoad::Refused) {
    // Without a path Persist writes nothing, so a file that did not read is not overwritten;
    // m_stateProblem stays set and makes Save answer false. A missing file keeps its path, and the
    // first Persist or Save creates it.
    m_statePath.clear();
  }
  SetPageSource(std::make_unique<GeneratedPageSource>());
}

ScannerModel::~ScannerModel() = default;

void ScannerModel::Attach(ISimDevicePort* port) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_port = port;
}

void ScannerModel::SetNewFraming(bool bNew) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_bNewFraming = bNew;
}

bool ScannerModel::Save() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_stateProblem.empty()) return false;  // the refused file is left as it is
  // Without a path there is nothing to write, and that counts as success.
  return m_statePath.empty() || SaveState(m_statePath, m_state);
}

void ScannerModel::Persist() {
  if (!m_statePath.empty()) SaveState(m_statePath, m_state);
}

void ScannerModel::CountFeederEvent(FeederEvent event) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  ModelNVM& nvm = m_state.nvm;
  switch (event) {
    case FeederEvent::SimplexSheet:
    case FeederEvent::DuplexSheet:
      // A sheet counts once in padScanCount and rollerCount whatever its mode, and once in the
      // counter of its mode. The defaults fit this: 1210 simplex and 310 duplex sheets make 1520.
      ++nvm.padScanCount;
      ++nvm.rollerCount;
      ++(event == FeederEvent::DuplexSheet ? nvm.adfDuplexModeScanCount : nvm.adfSingleModeScanCount);
      break;
    case FeederEvent::Jam:
      ++nvm.jamCount;
      break;
    case FeederEvent::Multifeed:
      ++nvm.multifeedCount;
      break;
  }
  Persist();
}

void ScannerModel::InjectSense(const SenseInjection& injection) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_injections.push_back(injection);
}

void ScannerModel::SetUnitCondition(unsigned count, const SenseCondition& sense) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_unitConditionCount = count;
  m_unitCondition = sense;
}

void ScannerModel::HoldUnitCondition(const SenseCondition& sense, bool untilRelease) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_heldCondition = sense;
  m_heldUntilRelease = untilRelease;
  // A new condition has not been seen by the host yet. RELEASE UNIT drops it only after
  // TakeUnitCondition has handed it out at least once, and only when untilRelease is set.
  m_heldReported = false;
}

void ScannerModel::ClearHeldCondition() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_heldCondition.reset();
}

void ScannerModel::SetLampWarmingUp(unsigned reads, BYTE status) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Each read of data type 0xA0 uses up one of these: with reads = 2, two reads answer the given
  // status and the third answers the normal lamp status.
  m_lampWarmReads = reads;
  m_lampWarmStatus = status;
}

void ScannerModel::PressButton(BYTE index, BYTE function, bool longPress) {
  std::array<BYTE, 16> record{};
  // A short press gives 0x81 here, a long one 0xC1.
  record[0] = BYTE(0x80 | (longPress ? 0x40 : 0x00) | 1);
  record[1] = index;
  record[6] = function;
  ISimDevicePort* port = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_buttonStatus = record;
    port = m_port;
  }
  // The event goes out after the lock is released, so the port can take locks of its own without
  // holding up the model. The record is stored before that, so a host that reads data type 0xA1 on
  // the event finds this press.
  if (port != nullptr) port->SendEvent(record.data(), record.size());
}

BYTE ScannerModel::DisplayedFunction() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_buttonStatus[6];
}

void ScannerModel::Hold(const std::function<void()>& change) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Changes made together in here reach the command handlers as one step. The mutex is recursive,
  // so the function may call the model's own methods.
  change();
}

std::optional<SenseCondition> ScannerModel::TakeUnitCondition() {
  // The counted condition goes first and hides a held one until its count is used up. The held one
  // is marked as reported only when it is really handed out, which the release in Execute depends
  // on.
  if (m_unitConditionCount > 0) {
    --m_unitConditionCount;
    return m_unitCondition;
  }
  if (m_heldCondition) m_heldReported = true;
  return m_heldCondition;
}

void ScannerModel::SetRawResponse(BYTE opcode, int dataType, std::vector<BYTE> bytes) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_rawResponses[{opcode, dataType}] = std::move(bytes);
}

void ScannerModel::SetDuplexTransferMode(BYTE mode, WORD linesPerChunk) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_duplexMode = mode;
  m_duplexLines = linesPerChunk;
  m_setupChanged = true;
}

void ScannerModel::SetPageSource(std::unique_ptr<IPageSource> source) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_pageSource = std::move(source);
  // m_scanSource points into the object that m_pageSource owns, so the two must be replaced
  // together. It is null for a plain page source, and that is how ReadImage chooses its path.
  m_scanSource = dynamic_cast<IScanPageSource*>(m_pageSource.get());
  m_setupChanged = true;
}

ScanSetup ScannerModel::CurrentSetup() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  ScanSetup setup;
  // Classic and New data are kept under their own opcodes, so a host may have left one of each;
  // the opcode remembered last decides which counts. With no window sent, the setup keeps its
  // defaults.
  if (auto window = m_lastSent.find({m_lastWindowOpcode, kAnyDataType}); window != m_lastSent.end()) {
    const std::vector<BYTE>& d = window->second;
    if (m_lastWindowOpcode == kSetWindowNew) {
      ApplyNewWindowBlock(d.data(), d.size(), setup);
    } else if (d.size() > kClassicWindowHeader) {
      ApplyWindowDescriptor(d.data() + kClassicWindowHeader, d.size() - kClassicWindowHeader, setup);
    }
  }
  if (auto tables = m_lastSent.find({m_lastTablesOpcode, kJpegTables}); tables != m_lastSent.end()) {
    ApplyQuantizationTables(tables->second, setup);
  }
  // Has to follow the window step, which is where the setup learns whether the page is duplex.
  if (setup.duplex) ApplyDuplexTransferMode(m_duplexMode, m_duplexLines, setup);
  return setup;
}

void ScannerModel::ConfigureScan() {
  // With a plain source the changed flag stays set; SetPageSource sets it anyway, so a later scan
  // source is configured before its first image read.
  if (m_scanSource == nullptr) return;
  m_scanSource->Configure(CurrentSetup());
  m_setupChanged = false;
}

std::optional<std::vector<BYTE>> ScannerModel::LastSent(BYTE opcode, int dataType) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  auto it = m_lastSent.find({opcode, dataType});
  if (it == m_lastSent.end()) return std::nullopt;
  return it->second;
}

DWORD ScannerModel::OnControl(const UsbSetupPacket& setup, std::vector<BYTE>& data) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Only the command request of the New framing is known; anything else stalls.
  if (!m_bNewFraming || setup.bmRequestType != 0x40 || setup.bRequest != 4 || data.size() != 12) {
    return 31;  // ERROR_GEN_FAILURE
  }
  // A new command ends the wait of an earlier one for its data; that one is dropped without
  // running and gets no status.
  m_dataOutCommand.reset();
  Start(Decode(data.data(), true));
  return 0;
}

DWORD ScannerModel::OnBulkOut(const BYTE* data, size_t size) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_dataOutCommand) {
    // Bytes beyond the announced length are dropped: with a length of 300, packets of 256 and 64
    // bytes give 256 and then 44. The difference cannot go below zero, because the command is
    // finished as soon as the length is reached.
    const size_t wanted = m_dataOutCommand->length - m_dataOut.size();
    m_dataOut.insert(m_dataOut.end(), data, data + std::min(size, wanted));
    if (m_dataOut.size() >= m_dataOutCommand->length) {
      // Copied first, because the reset destroys the stored command that Finish still needs.
      Command command = *m_dataOutCommand;
      m_dataOutCommand.reset();
      Finish(command, m_dataOut);
    }
    return 0;
  }
  if (m_bNewFraming || size < 10) return 31;  // no command travels here in the New framing
  Start(Decode(data, false));
  return 0;
}

void ScannerModel::OnPipeReset(DWORD pipe) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // A reset of the bulk-out pipe (or of all) drops a command that waited for its data.
  if (pipe == 2 || pipe == 3) m_dataOutCommand.reset();
}

ScannerModel::Command ScannerModel::Decode(const BYTE* block, bool bNew) const {
  Command c;
  // The classic block has 10 bytes, the New one 12. The classic read and send carry an 8-bit data
  // type and a 24-bit length, so length bytes 00 02 00 mean 512; their New forms carry 16 and 32
  // bits. An opcode not listed below has no data phase and goes straight to Execute, which accepts
  // or refuses it.
  std::copy_n(block, bNew ? 12 : 10, c.block.begin());
  const BYTE* b = c.block.data();
  c.opcode = b[0];
  switch (c.opcode) {
    case 0x03: case 0x12: c.dataIn = true; c.length = b[4]; break;    // REQUEST SENSE, INQUIRY
    case 0x08: c.dataIn = true; c.length = b[4]; break;               // MEDIA CHECK
    case 0x24: c.dataOut = true; c.length = b[8]; break;              // SET WINDOW
    case 0x28: c.dataIn = true; c.dataType = b[2]; c.length = Get24(&b[6]); break;
    case 0x2A: c.dataOut = true; c.dataType = b[2]; c.length = Get24(&b[6]); break;
    case 0xA8: c.dataIn = true; c.dataType = Get16(&b[3]); c.length = Get32(&b[7]); break;
    case 0xAA: c.dataOut = true; c.dataType = Get16(&b[3]); c.length = Get32(&b[7]); break;
    case 0xE2: case 0xE3: case 0xE8: c.dataIn = true; c.length = b[10]; break;
    case 0xE4: c.dataOut = true; c.length = b[10]; break;
    default: break;
  }
  return c;
}

void ScannerModel::Start(const Command& command) {
  // A data-out command of length 0 has nothing to wait for and would never be finished by
  // OnBulkOut, so it runs at once with empty data.
  if (command.dataOut && command.length > 0) {
    m_dataOutCommand = command;
    m_dataOut.clear();
    return;
  }
  Finish(command, {});
}

std::optional<SenseCondition> ScannerModel::TakeInjection(const Command& command, DWORD& dataBytes) {
  for (auto it = m_injections.begin(); it != m_injections.end(); ++it) {
    if (it->opcode != command.opcode) continue;
    if (it->dataType != kAnyDataType && it->dataType != command.dataType) continue;
    // The first entry that matches decides alone: while it still skips, later entries for the same
    // command neither fire nor count down.
    if (it->skip > 0) {
      --it->skip;
      return std::nullopt;
    }
    // The sense and the byte limit are copied out before the entry may be erased.
    SenseCondition sense = it->sense;
    dataBytes = it->dataBytes;
    if (--it->count == 0) m_injections.erase(it);
    return sense;
  }
  return std::nullopt;
}

void ScannerModel::Finish(const Command& command, const std::vector<BYTE>& dataOut) {
  // This start value sets no limit. An injection can shorten the data phase: an answer of 44 bytes
  // with dataBytes 10 sends 10.
  DWORD injectedBytes = 0xFFFFFFFFu;
  std::optional<SenseCondition> injected = TakeInjection(command, injectedBytes);
  Outcome outcome;
  if (injected && command.dataOut) {
    outcome.failure = injected;  // the data were consumed; nothing is done with them
  } else {
    // A command without data from the host runs even when a sense is injected, so its effects
    // remain: an image read moves the page on although it ends with CHECK CONDITION.
    outcome = Execute(command, dataOut);
    if (injected) outcome.failure = injected;
  }
  if (outcome.unplugged) return;  // pulled out during the command: nothing more reaches the host
  if (command.dataIn && command.length > 0 && m_port != nullptr) {
    std::vector<BYTE> data = std::move(outcome.data);  // image blocks are large: moved, not copied
    auto raw = m_rawResponses.find({command.opcode, command.dataType});
    if (raw != m_rawResponses.end()) {
      // A given answer replaces the generated one, with GOOD status unless a sense was asked for.
      data = raw->second;
      outcome.failure = injected;
    }
    // The host never gets more than it asked for, and a shorter answer is not padded: 44 bytes
    // stay 44 when 255 were asked for.
    size_t count = std::min<size_t>(data.size(), command.length);
    if (injected) count = std::min<size_t>(count, injectedBytes);
    // A data phase always carries at least one byte, so that the status travels on its own.
    if (count == 0) data.assign(1, 0), count = 1;
    data.resize(count);
    // A short block of a large read would keep the whole read's buffer while queued.
    if (data.capacity() / 2 > data.size()) data.shrink_to_fit();
    m_port->MoveBulkIn(std::move(data));
  }
  if (outcome.failure) {
    // Stays until a REQUEST SENSE takes it or a later failure replaces it; a command that ends
    // well does not clear it.
    m_pendingSense = *outcome.failure;
    QueueStatus(kStatusCheckCondition);
  } else {
    QueueStatus(kStatusGood);
  }
}

void ScannerModel::QueueStatus(BYTE status) {
  if (m_port == nullptr) return;
  if (m_bNewFraming) {
    const BYTE bytes[3] = {0, 0, status};
    m_port->QueueBulkIn(bytes, 3);
  } else {
    m_port->QueueBulkIn(&status, 1);
  }
}

ScannerModel::Outcome ScannerModel::Execute(const Command& command, const std::vector<BYTE>& dataOut) {
  Outcome outcome;
  const BYTE* b = command.block.data();
  switch (command.opcode) {
    case 0x00:  // TEST UNIT READY, or the unit reset with byte 5 = 1
      if (b[5] == 1) {
        m_dataOutCommand.reset();
      } else {
        outcome.failure = TakeUnitCondition();
      }
      break;
    case 0x03: {  // classic REQUEST SENSE: the sense of the last CHECK CONDITION
      auto bytes = ClassicSenseBytes(WithAsByte(m_pendingSense));
      outcome.data.assign(bytes.begin(), bytes.end());
      m_pendingSense = SenseCondition{};
      break;
    }
    case 0xE3: {  // New REQUEST SENSE; byte 11 = 1 is the TEST UNIT READY form
      SenseCondition sense;
      if (b[11] == 1) {
        // This form reports the unit condition inside its data instead of failing the command, and
        // leaves the pending sense for a later request. With no condition the sense fields are all
        // zero.
        if (auto condition = TakeUnitCondition()) sense = *condition;
      } else {
        sense = WithAsByte(m_pendingSense);
        m_pendingSense = SenseCondition{};
      }
      auto bytes = NewSenseBytes(sense);
      outcome.data.assign(bytes.begin(), bytes.end());
      break;
    }
    case 0x08:
      outcome.data = {m_mediaStatus};
      break;
    case 0xE8:
      outcome.data = NewAnswer({0, m_mediaStatus});
      // NewAnswer made six bytes with the status last; the lines from here cut that to five: 0, 0,
      // 2, 5, status.
      outcome.data.resize(5);
      outcome.data[3] = 5;
      outcome.data[4] = m_mediaStatus;
      break;
    case 0x12:
      outcome.data = ClassicInquiryBytes(m_inquiry);
      break;
    case 0xE2:
      outcome.data = NewInquiryBytes(m_inquiry);
      break;
    case 0x1B:  // SCAN: the page starts with what the host sent last
      // Duplex mode, JPEG tables or the page source may have changed since the window was sent.
      if (m_setupChanged) ConfigureScan();
      break;
    case 0x17: case 0xE7:  // RELEASE UNIT ends a condition held until the host has seen it
      if (m_heldCondition && m_heldUntilRelease && m_heldReported) m_heldCondition.reset();
      break;
    case 0x16: case 0x31: case 0xE6: case 0xFF:
      break;  // reserve, object position, firmware reset: accepted
    case 0x24: case 0xE4:
      TakeWindow(command, dataOut);
      break;
    case 0x28: case 0xA8:
      outcome = ExecuteRead(command);
      break;
    case 0x2A: case 0xAA:
      outcome = ExecuteSend(command, dataOut);
      break;
    default:
      outcome.failure = InvalidOpcode();
      break;
  }
  return outcome;
}

void ScannerModel::TakeWindow(const Command& command, const std::vector<BYTE>& d) {
  // Stored before ConfigureScan below, because CurrentSetup reads the window back from here.
  m_lastSent[{command.opcode, kAnyDataType}] = d;
  PageWindow window;
  // The last field read ends at byte 44, hence 45 bytes; the classic descriptor needs 61 behind
  // its 8-byte header. A shorter window leaves the fields at zero, which GeneratedPageSource
  // replaces with its own sizes.
  if (command.opcode == 0xE4 && d.size() >= 45) {
    window.lines = Get32(&d[31]);
    window.bytesPerLine = Get32(&d[35]);
    window.duplex = Get16(&d[43]) == 4;
  } else if (command.opcode == 0x24 && d.size() >= 8 + 61) {
    const BYTE* desc = d.data() + 8;
    // The descriptor splits the value into a high byte and a 16-bit low part: 1 and 0x0010 make
    // 65552.
    window.bytesPerLine = DWORD(desc[59]) * 65536 + Get16(&desc[45]);
    window.lines = DWORD(desc[60]) * 65536 + Get16(&desc[47]);
    window.duplex = (desc[57] & 0x10) != 0;
  }
  m_window = window;
  m_lastWindowOpcode = command.opcode;
  // The source learns the new setup before its page starts, and the opcode above must be set by
  // then, since CurrentSetup looks the window up by it.
  ConfigureScan();
  m_pageSource->StartPage(m_window);
}

ScannerModel::Outcome ScannerModel::ExecuteRead(const Command& command) {
  Outcome outcome;
  const bool bNew = command.opcode == 0xA8;
  auto& data = outcome.data;
  switch (command.dataType) {
    case 0x00:
      return ReadImage(command);
    case 0x60: {
      BYTE format[32] = {};
      // Converts 1/300 inch to pixels: 2550 * 600 / 300 = 5100. The DWORD keeps the product from
      // being cut to 16 bits.
      Put16(&format[0], DWORD(m_inquiry.adfMaxWidth) * m_inquiry.opticalDpi / 300);
      format[2] = 2;
      format[3] = 1;
      format[6] = format[7] = format[8] = 0x80;
      if (bNew) data = {0, 0, 2, 36};
      data.insert(data.end(), format, format + 32);
      break;
    }
    case 0x69: {
      const auto nvm = NVMBytes(m_state.nvm);
      // The total, 5 + 128 = 133, takes two bytes here, so the data start at byte 5.
      if (bNew) data = {0, 0, 2, 0, 133};
      data.insert(data.end(), nvm.begin(), nvm.end());
      break;
    }
    case 0x9B:
      data.assign(std::min(command.length, kMaxImageRead), 0xE0);
      break;
    case 0xA0: {
      BYTE status = m_lampStatus;
      if (m_lampWarmReads > 0) {
        --m_lampWarmReads;
        status = m_lampWarmStatus;
      }
      data = bNew ? std::vector<BYTE>{0, 0, 2, 5, status} : std::vector<BYTE>{status};
      break;
    }
    case 0xA1:
      if (bNew) data = {0, 0, 2, 20};
      data.insert(data.end(), m_buttonStatus.begin(), m_buttonStatus.end());
      break;
    case 0xB2:
      if (!bNew) return {{}, InvalidField()};
      data = {0, 0, 2, 7, m_duplexMode, BYTE(m_duplexLines >> 8), BYTE(m_duplexLines)};
      break;
    case 0xE0:
      if (!bNew) return {{}, InvalidField()};
      data.assign(20, 0);
      data[2] = 2;
      data[3] = 20;
      Put32(&data[4], m_state.lcdLanguage);
      Put16(&data[8], DWORD(m_state.lcdRecords.size()));
      break;
    case 0xE2: {
      if (!bNew) return {{}, InvalidField()};
      // Seven header bytes with a 32-bit length at byte 3, then the records in the order of their
      // ids: two records make 527.
      const DWORD total = 7 + 260 * DWORD(m_state.lcdRecords.size());
      data = {0, 0, 2, 0, 0, 0, 0};
      Put32(&data[3], total);
      for (const auto& entry : m_state.lcdRecords) data.insert(data.end(), entry.second.begin(), entry.second.end());
      break;
    }
    default:
      outcome.failure = InvalidField();
      break;
  }
  return outcome;
}

SenseCondition ScannerModel::WithAsByte(SenseCondition sense) const {
  // A value set in the condition itself wins; only a zero is filled in, with the width of the side
  // that the last image read belonged to.
  if (sense.asByte == 0 && m_scanSource != nullptr) sense.asByte = m_scanSource->BytesPerLineOf(m_lastImageSide);
  return sense;
}

ScannerModel::Outcome ScannerModel::ReadScanImage(const Command& command) {
  Outcome outcome;
  if (m_setupChanged) ConfigureScan();
  // A finished page is followed by the next one without another SCAN. This has to precede the
  // read, which would otherwise find nothing left.
  if (m_scanSource->PageDone()) m_scanSource->StartPage(m_window);
  outcome.data.resize(std::min(command.length, kMaxImageRead));
  BlockEnd end;
  const size_t count = m_scanSource->ReadBlock(outcome.data.data(), outcome.data.size(), end);
  outcome.data.resize(count);
  // Kept for WithAsByte, as the REQUEST SENSE that asks for the width comes in a later command.
  m_lastImageSide = end.side;
  // The order of these tests matters. A pulled device answers nothing at all, and a sense from the
  // source goes ahead of the paper test. An empty feeder counts only when the read brought no
  // bytes and ended neither a side nor an interval; everything else is left to ImageReadSense.
  if (end.unplugged) {
    m_dataOutCommand.reset();
    outcome.unplugged = true;
  } else if (end.failure) {
    outcome.failure = end.failure;
  } else if (count == 0 && !end.sideEnded && !end.intervalEnded && !m_scanSource->PaperPresent()) {
    outcome.failure = NoPaper();
  } else {
    outcome.failure = ImageReadSense(end, DWORD(count), m_scanSource->BytesPerLineOf(end.side));
  }
  return outcome;
}

ScannerModel::Outcome ScannerModel::ReadImage(const Command& command) {
  if (m_scanSource != nullptr) return ReadScanImage(command);
  Outcome outcome;
  if (m_pageSource->PageDone()) m_pageSource->StartPage(m_window);
  outcome.data.resize(std::min(command.length, kMaxImageRead));
  BlockEnd end;
  // A plain source reports only the end of a side, so the other fields of end keep their defaults.
  const size_t count = m_pageSource->Read(outcome.data.data(), outcome.data.size(), end.sideEnded);
  outcome.data.resize(count);
  outcome.failure = ImageReadSense(end, DWORD(count), m_window.bytesPerLine);
  return outcome;
}

ScannerModel::Outcome ScannerModel::ExecuteSend(const Command& command, const std::vector<BYTE>& d) {
  Outcome outcome;
  const bool bNew = command.opcode == 0xAA;
  // Kept before the checks below, so LastSent also shows data that the command then refuses.
  m_lastSent[{command.opcode, command.dataType}] = d;
  switch (command.dataType) {
    case kJpegTables:
      m_lastTablesOpcode = command.opcode;
      // Only marked here: the next SCAN, image read or window passes the tables on to the scan
      // source.
      m_setupChanged = true;
      break;
    case 0x81: case 0x83: case 0x95: case 0x96: case 0x98:
      break;  // tables and parameters: kept for the scan
    case 0x85:
      // The classic form is the bare 128-byte record. The New form puts 7 bytes before it, and its
      // length field must name the total, 135.
      if (!bNew && d.size() >= 128) {
        m_state.nvm = ParseNVM(d.data());
      } else if (bNew && d.size() >= 135 && Get16(&d[3]) == 135) {
        m_state.nvm = ParseNVM(d.data() + 7);
      } else {
        return {{}, BadListLength()};
      }
      Persist();
      break;
    case 0x86:
      if (!bNew) {
        m_state.flash.insert(m_state.flash.end(), d.begin(), d.end());
      } else if (d.size() >= 9) {
        // Takes the smaller of the announced length and what really follows the 9 header bytes, so
        // the copy stays inside the data. Each send is appended to the flash memory, so pieces
        // must come in order.
        const size_t n = std::min<size_t>(Get32(&d[3]), d.size() - 9);
        m_state.flash.insert(m_state.flash.end(), d.begin() + 9, d.begin() + 9 + n);
      } else {
        return {{}, BadListLength()};
      }
      Persist();
      break;
    case 0xA0:
      if (d.empty()) return {{}, BadListLength()};
      m_lampOn = d[0] != 0;
      break;
    case 0xA4:
      if (d.size() < (bNew ? 5u : 1u)) return {{}, BadListLength()};
      m_ledValue = bNew ? d[4] : d[0];
      break;
    case 0xA2: case 0xA9: case 0x0105: case 0x0106: {
      // The New form puts 4 bytes before the 16-bit value, so it needs 6 bytes where the classic
      // one needs 2.
      const size_t at = bNew ? 4 : 0;
      if (d.size() < at + 2) return {{}, BadListLength()};
      const WORD value = Get16(&d[at]);
      if (command.dataType == 0xA2 || command.dataType == 0x0105) {
        m_state.nvm.powerSavingTime = value;
      } else {
        m_state.nvm.powerOffTime = value;
      }
      Persist();
      break;
    }
    case 0xE0:
      if (!bNew || d.size() < 8) return {{}, BadListLength()};
      m_state.lcdLanguage = Get32(&d[4]);
      Persist();
      break;
    case 0xE2: {
      if (!bNew || d.size() < 265) return {{}, BadListLength()};
      std::array<BYTE, 260> record;
      std::copy_n(d.begin() + 5, 260, record.begin());
      // Bytes 5 and 6 are the record's own first two bytes, so the map key and the id inside the
      // record agree. LoadState refuses a file where they differ. A second record with the same id
      // replaces the first.
      m_state.lcdRecords[Get16(&d[5])] = record;
      Persist();
      break;
    }
    default:
      outcome.failure = InvalidField();
      break;
  }
  return outcome;
}

}  // namespace lmn45::sim
