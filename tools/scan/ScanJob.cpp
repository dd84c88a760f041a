#include "tools/scan/ScanJob.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "lld/driver/DriverCodes.h"
#include "lld/driver/NamedObjectNames.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/base/Handle.h"
#include "platform/base/Utf.h"
#include "platform/sync/Sync.h"
#include "tools/scan/ImageWriters.h"
#include "tools/scan/SettingsChanges.h"
#include "tools/scan/SettingsEdit.h"

namespace lmn45::tools {
namespace {

constexpr DWORD kBoundaryData = 1;
constexpr DWORD kBoundaryEndOfSide = 2;
constexpr DWORD kBoundaryEndOfPage = 3;
// Blocks in a row without data after which the driver is taken to be stuck.
constexpr unsigned kMaxEmptyBlocks = 64;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

const char* KindName(PixelKind kind) {
  switch (kind) {
    case PixelKind::LineArt:
      return "line art";
    case PixelKind::Grey:
      return "grey";
    case PixelKind::Colour:
      break;
  }
  return "colour";
}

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

}  // namespace

ScanJob::ScanJob(DriverClient& client, const ScanOptions& options, std::ostream& out, std::ostream& err)
    : m_client(client), m_options(options), m_out(out), m_err(err), m_progress(err, false) {}

std::ostream& ScanJob::Err() {
  m_progress.Break();
  return m_err;
}

std::ostream& ScanJob::Out() {
  m_progress.Break();
  return m_out;
}

int ScanJob::DriverFailure(const std::string& what, const DriverResult& result) {
  Err() << "lmn45scan: " << what << " failed: " << platform::ToUtf8(result.description) << " (driver code "
        << result.code << ")\n";
  return kExitDeviceFailure;
}

int ScanJob::LocalFailure(const std::string& text) {
  Err() << "lmn45scan: " << text << "\n";
  return kExitLocalFailure;
}

int ScanJob::Run() {
  std::vector<std::wstring> paths;
  DriverResult r = m_client.GetScanners(paths);
  if (!r.ok) return DriverFailure("listing the scanners", r);
  if (paths.empty()) {
    Err() << "lmn45scan: no LMN45 scanner is attached\n";
    return kExitDeviceFailure;
  }
  const std::wstring& path = paths.front();
  Out() << "scanner: " << platform::ToUtf8(path) << "\n";
  PowerOnEvent powerOn(path);
  r = m_client.Open(path);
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
  std::error_code ec;
  std::filesystem::create_directories(m_options.outDir, ec);
  if (ec) return LocalFailure("cannot make the folder " + m_options.outDir + ": " + ec.message());
  return ReadJob();
}

// 0x800C: the driver took the settings but moved values to ones the scanner allows; each moved
// value is named with what was asked and what is set now.
int ScanJob::SetSettings(const std::wstring& settings) {
  const DriverResult r = m_client.SetCurrent(settings);
  if (r.ok) return kExitScanned;
  if (r.code != LLD_ERR_SETTINGS_ADJUSTED) return DriverFailure("setting the scan settings", r);
  const DriverResult after = m_client.GetCurrent();
  if (!after.ok) return DriverFailure("reading the adjusted settings", after);
  const std::vector<SettingChange> changes = CompareSettings(settings, after.out);
  Err() << "lmn45scan: the driver adjusted the settings to values the scanner allows (driver code " << r.code
        << "); asked -> set:\n";
  for (const SettingChange& change : changes) Err() << "  " << DescribeChange(change) << "\n";
  if (changes.empty()) Err() << "  (no value asked for differs from the current settings)\n";
  return kExitScanned;
}

void ScanJob::ShowProgress(const BlockMeta& meta, const Side& side, bool ended) {
  SideProgress p;
  p.page = m_pagesDone + 1;
  p.side = meta.side == "Both" ? "both sides" : Lower(meta.side);
  p.bytes = side.data.size();
  p.jpeg = meta.IsJpeg();
  p.ended = ended;
  if (p.jpeg) {
    p.lines = ended ? meta.length : 0;
  } else {
    p.lines = meta.bytesPerLine != 0 ? side.data.size() / meta.bytesPerLine : 0;
    p.expected = meta.side == "Both" ? size_t(2) * meta.estimateLength : meta.estimateLength;
  }
  m_progress.Update(p);
}

int ScanJob::ReadJob() {
  std::vector<BYTE> buffer(m_firstBuffer);
  unsigned emptyBlocks = 0;
  for (;;) {
    ReadBlock block = m_client.Read(buffer.data(), buffer.size());
    if (!block.result.ok) {
      // 77: the next block is larger than the buffer; nothing was read, the call may be repeated.
      if (block.result.code == LLD_ERR_READ_BUFFER_TOO_SMALL && buffer.size() < kMaxBuffer) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      return DriverFailure("reading page " + std::to_string(m_pagesDone + 1), block.result);
    }
    BlockMeta meta;
    std::string error;
    if (!ParseBlockMeta(block.result.out, meta, error)) {
      Err() << "lmn45scan: " << error << "\n";
      return kExitDeviceFailure;
    }
    Side& side = m_page[meta.side];
    if (side.documents.empty()) side.first = meta;
    side.last = meta;
    side.documents.push_back(block.result.out);
    side.data.insert(side.data.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(block.size));

    ShowProgress(meta, side, block.boundary != kBoundaryData);

    emptyBlocks = block.size == 0 && block.boundary == kBoundaryData ? emptyBlocks + 1 : 0;
    if (emptyBlocks > kMaxEmptyBlocks) {
      Err() << "lmn45scan: the driver delivers blocks without data\n";
      return kExitDeviceFailure;
    }
    if (block.boundary == kBoundaryData) continue;
    if (block.boundary == kBoundaryEndOfSide) {
      if (meta.side != "Both" && !side.written) {
        if (int code = FinishSide(meta.side, side); code != kExitScanned) return code;
      }
      continue;
    }
    // The end of a page (3), or of the job (6) with its last page.
    if (int code = FinishPage(); code != kExitScanned) return code;
    if (block.boundary != kBoundaryEndOfPage) break;
    if (m_options.pages != 0 && m_pagesDone >= m_options.pages) {
      // Enough pages: the next one is prepared already; the job is cancelled.
      const DriverResult r = m_client.Cancel();
      if (!r.ok) return DriverFailure("cancelling the job", r);
      break;
    }
  }
  Out() << m_pagesDone << (m_pagesDone == 1 ? " page" : " pages") << " scanned\n";
  return kExitScanned;
}

int ScanJob::FinishPage() {
  bool anyData = false;
  for (auto& [name, side] : m_page) anyData = anyData || !side.data.empty();
  if (!anyData) {
    m_page.clear();
    return kExitScanned;
  }
  if (auto both = m_page.find("Both"); both != m_page.end()) {
    if (int code = SplitInterleaved(both->second); code != kExitScanned) return code;
    m_page.erase("Both");
  }
  // Front before back, whatever order the blocks came in.
  for (const char* name : {"Front", "Back"}) {
    auto it = m_page.find(name);
    if (it == m_page.end() || it->second.written) continue;
    if (int code = FinishSide(name, it->second); code != kExitScanned) return code;
  }
  m_page.clear();
  ++m_pagesDone;
  return kExitScanned;
}

int ScanJob::SplitInterleaved(Side& both) {
  // One stream of both sides: chunks of LinesPerSide lines of the front, then of the back.
  const BlockMeta& meta = both.last;
  const size_t bytesPerLine = meta.bytesPerLine;
  const size_t chunk = bytesPerLine * (meta.linesPerSide != 0 ? meta.linesPerSide : 1);
  if (bytesPerLine == 0) {
    Err() << "lmn45scan: interleaved sides without a line length\n";
    return kExitDeviceFailure;
  }
  Side& front = m_page["Front"];
  Side& back = m_page["Back"];
  for (size_t at = 0, n = 0; at < both.data.size(); at += chunk, ++n) {
    const size_t size = std::min(chunk, both.data.size() - at);
    std::vector<BYTE>& target = n % 2 == 0 ? front.data : back.data;
    target.insert(target.end(), both.data.begin() + static_cast<std::ptrdiff_t>(at),
                  both.data.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  for (Side* side : {&front, &back}) {
    side->documents = both.documents;
    side->first = both.first;
    side->last = both.last;
  }
  return kExitScanned;
}

std::string ScanJob::FileStem(const std::string& sideName) const {
  char stem[32];
  std::snprintf(stem, sizeof stem, "page-%03u-%s", m_pagesDone + 1, Lower(sideName).c_str());
  return (std::filesystem::path(m_options.outDir) / stem).string();
}

int ScanJob::FinishSide(const std::string& name, Side& side) {
  side.written = true;
  const BlockMeta& meta = side.last;
  const std::string stem = FileStem(name);
  std::string error;
  std::string imagePath;
  std::string description;
  if (meta.IsJpeg()) {
    imagePath = stem + ".jpg";
    if (!WriteBytes(imagePath, side.data, error)) return LocalFailure(error);
    description = std::to_string(meta.width) + "x" + std::to_string(meta.length) + " JPEG";
  } else {
    RasterImage image;
    image.kind = meta.bitsPerPixel == 1 ? PixelKind::LineArt
                 : meta.bitsPerPixel == 8 ? PixelKind::Grey
                                          : PixelKind::Colour;
    if (meta.bitsPerPixel != 1 && meta.bitsPerPixel != 8 && meta.bitsPerPixel != 24) {
      Err() << "lmn45scan: page " << m_pagesDone + 1 << " " << Lower(name) << ": " << meta.bitsPerPixel
            << " bits per pixel cannot be written\n";
      return kExitDeviceFailure;
    }
    image.stride = meta.bytesPerLine;
    const unsigned lineWidth = static_cast<unsigned>(image.stride * 8 / meta.bitsPerPixel);
    image.width = meta.width != 0 && meta.width <= lineWidth ? meta.width : lineWidth;
    image.height = image.stride != 0 ? static_cast<unsigned>(side.data.size() / image.stride) : 0;
    image.data = side.data.data();
    image.bgr = meta.pixels == "BGR";
    image.whiteIsZero = meta.pixelGender == "WhiteIsZero";
    image.resolution = meta.resolutionX;
    if (image.stride != 0 && side.data.size() % image.stride != 0)
      Out() << "warning: page " << m_pagesDone + 1 << " " << Lower(name) << ": "
            << side.data.size() % image.stride << " bytes of a part line dropped\n";
    imagePath = stem + ".png";
    if (!WritePng(imagePath, image, error)) return LocalFailure(error);
    description = std::to_string(image.width) + "x" + std::to_string(image.height) + " " + KindName(image.kind);
  }
  m_files.push_back(imagePath);
  const std::string xmlPath = stem + ".xml";
  if (!WriteMetadataXml(xmlPath, side.documents, error)) return LocalFailure(error);
  m_files.push_back(xmlPath);
  Out() << "page " << m_pagesDone + 1 << ": " << Lower(name) << " " << description << (meta.blank ? " (blank)" : "")
        << " written to " << imagePath << "\n";
  return kExitScanned;
}

}  // namespace lmn45::tools
