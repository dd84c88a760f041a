#include "tools/scan/ScanJob.h"

#include "lld/driver/DriverCodes.h"
#include "lld/driver/NamedObjectNames.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/base/Handle.h"
#include "platform/base/Utf.h"
#include "platform/io/FileApi.h"
#include "platform/sync/Sync.h"
#include "tools/scan/SettingsChanges.h"
#include "tools/scan/SettingsEdit.h"
#include "tools/scan/StopSignals.h"

namespace lmn45::tools {
namespace {

// Blocks in a row without data after which the driver is taken to be stuck.
constexpr unsigned kMaxEmptyBlocks = 64;

// The power-on event that the HAL service creates signalled for a scanner that is on; the driver
// opens a device only while it is. An event that exists already keeps its state.
class PowerOnEvent {
 public:
  explicit PowerOnEvent(const std::wstring& devicePath)
      : m_event(CreateEventW(nullptr, TRUE, TRUE, PowerOnEventName(devicePath).c_str())) {}
  ~PowerOnEvent() {
    if (m_event != nullptr) CloseHandle(m_event);
  }
  PowerOnEvent(const PowerOnEvent&) = delete;
  PowerOnEvent& operator=(const PowerOnEvent&) = delete;

 private:
  HANDLE m_event;
};

// Whether the device at the path is there but not open to this process's user.
bool DeviceOfAnotherUser(const std::wstring& devicePath) {
  HANDLE device = CreateFileW(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
  return device == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace

ScanJob::ScanJob(DriverClient& client, const ScanOptions& options, std::ostream& out, std::ostream& err)
    : m_client(client), m_options(options), m_pages(options, out, err) {}

int ScanJob::DriverFailure(const std::string& what, const DriverResult& result) {
  Err() << "lmn45scan: " << what << " failed: " << platform::ToUtf8(result.description) << " (driver code "
        << result.code << ")\n";
  return kExitDeviceFailure;
}

int ScanJob::Run() {
  std::vector<std::wstring> paths;
  DriverResult r = m_client.GetScanners(paths);
  if (!r.ok) return DriverFailure("listing the scanners", r);
  if (!m_options.scanner.empty())
    std::erase_if(paths, [&](const std::wstring& path) { return !PathHasSerial(path, m_options.scanner); });
  if (paths.empty()) {
    Err() << "lmn45scan: " << NoScannerText(m_options) << "\n";
    return kExitDeviceFailure;
  }
  const std::wstring& path = paths.front();
  Out() << "scanner: " << platform::ToUtf8(path) << "\n";
  PowerOnEvent powerOn(path);
  r = m_client.Open(path);
  if (!r.ok && r.code == LLD_ERR_CANNOT_CONNECT && DeviceOfAnotherUser(path)) {
    Err() << "lmn45scan: the scanner's device belongs to another user: scan through the HAL service (--stack hal, "
             "the default), or get access to the device\n";
    return kExitDeviceFailure;
  }
  if (!r.ok) return DriverFailure("opening the scanner", r);
  int code = Session();
  // Unlock and close whatever happened; their failures only matter after a good scan.
  if (m_client.IsLocked()) {
    r = m_client.Unlock();
    if (!r.ok && code == kExitScanned) code = DriverFailure("unlocking the scanner", r);
  }
  r = m_client.Close();
  if (!r.ok && code == kExitScanned) code = DriverFailure("closing the scanner", r);
  return code;
}

int ScanJob::Session() {
  DriverResult r = m_client.Lock(kLockTimeoutMs);
  if (!r.ok) return DriverFailure("locking the scanner", r);
  const DriverResult current = m_client.GetCurrent();
  if (!current.ok) return DriverFailure("reading the current settings", current);
  const DriverResult supported = m_client.GetSupported();
  if (!supported.ok) return DriverFailure("reading the supported settings", supported);
  std::wstring settings;
  std::string error;
  if (!BuildScanSettings(current.out, supported.out, m_options, settings, error)) {
    Err() << "lmn45scan: cannot set up the scan: " << error << "\n";
    return kExitUsage;
  }
  if (int code = SetSettings(settings); code != kExitScanned) return code;
  if (int code = m_pages.MakeFolder(); code != kExitScanned) return code;
  const int code = ReadJob();
  m_pages.LeaveFolder();
  return code;
}

// 0x800C: the driver took the settings but moved values to ones the scanner allows; each moved
// value is named with what was asked and what is set now.
int ScanJob::SetSettings(const std::wstring& settings) {
  const DriverResult r = m_client.SetCurrent(settings);
  if (r.ok) return kExitScanned;
  if (r.code != LLD_ERR_SETTINGS_ADJUSTED) return DriverFailure("setting the scan settings", r);
  const DriverResult after = m_client.GetCurrent();
  if (!after.ok) return DriverFailure("reading the adjusted settings", after);
  WriteAdjustedSettings(Err(), "driver code " + std::to_string(r.code), CompareSettings(settings, after.out));
  return kExitScanned;
}

int ScanJob::ReadJob() {
  std::vector<BYTE> buffer(m_firstBuffer);
  unsigned emptyBlocks = 0;
  for (;;) {
    // A stop asked for between two reads: the job is cancelled, then unlocked and closed.
    if (const int signal = StopSignal(); signal != 0) {
      if (const DriverResult r = m_client.Cancel(); !r.ok) DriverFailure("cancelling the job", r);
      return m_pages.Stopped(signal);
    }
    ReadBlock block = m_client.Read(buffer.data(), buffer.size());
    if (!block.result.ok) {
      // 77: the next block is larger than the buffer; nothing was read, the call may be repeated.
      if (block.result.code == LLD_ERR_READ_BUFFER_TOO_SMALL && buffer.size() < kMaxBuffer) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      // 0x800B: the lamp warms up; the driver takes the same read again once it is ready.
      if (block.result.code == LLD_ERR_LAMP_WARMING_UP && m_lamp.Again(Err())) continue;
      return DriverFailure("reading page " + std::to_string(m_pages.PagesDone() + 1), block.result);
    }
    m_lamp.Done();
    BlockMeta meta;
    std::string error;
    if (!ParseBlockMeta(block.result.out, meta, error)) {
      Err() << "lmn45scan: " << error << "\n";
      return kExitDeviceFailure;
    }
    m_pages.AddData(meta, buffer.data(), block.size);
    m_pages.AddDocument(meta.side, block.result.out);
    m_pages.ShowProgress(meta, block.boundary != ZELLLD_BOUNDARY_DATA);

    emptyBlocks = block.size == 0 && block.boundary == ZELLLD_BOUNDARY_DATA ? emptyBlocks + 1 : 0;
    if (emptyBlocks > kMaxEmptyBlocks) {
      Err() << "lmn45scan: the driver delivers blocks without data\n";
      return kExitDeviceFailure;
    }
    if (block.boundary == ZELLLD_BOUNDARY_DATA) continue;
    if (block.boundary == ZELLLD_BOUNDARY_END_OF_SIDE) {
      if (int code = m_pages.EndSide(meta.side); code != kExitScanned) return code;
      continue;
    }
    // The end of a page (3), or of the job (6) with its last page.
    if (int code = m_pages.EndPage(); code != kExitScanned) return code;
    if (block.boundary != ZELLLD_BOUNDARY_END_OF_PAGE) break;
    if (m_options.pages != 0 && m_pages.PagesDone() >= m_options.pages) {
      // Enough pages: the next one is prepared already; the job is cancelled.
      const DriverResult r = m_client.Cancel();
      if (!r.ok) return DriverFailure("cancelling the job", r);
      break;
    }
  }
  Out() << m_pages.PagesDone() << (m_pages.PagesDone() == 1 ? " page" : " pages") << " scanned\n";
  return kExitScanned;
}

}  // namespace lmn45::tools
