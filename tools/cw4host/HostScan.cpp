/*
 * Runs one scan job through the module and turns its outcome into the exit code of the program.
 * ScanJob prepares the output folder and hands over to Job, which sends CONFIG once and then, for
 * each page, START, SCAN until a read brings no bytes, and FINISH after the page is written. One
 * info record travels through all these commands: it carries the request in and the page's facts
 * and the end of the job out. The loop ends on FINISH's answer, the page limit, a stop signal or a
 * failure.
 */
#include "tools/cw4host/HostScan.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/cw4host/PageFile.h"
#include "tools/scan/OutFolder.h"
#include "tools/scan/StopSignals.h"

namespace cw4host {
namespace {

// A letter-size window at the resolution, in pixels.
_CWSCANWINDOW LetterWindow(LONG resolution) { return _CWSCANWINDOW{0, 0, resolution * 85 / 10, resolution * 11}; }

std::string SizeText(LONG width, LONG lines) { return std::to_string(width) + "x" + std::to_string(lines); }

// What the page was asked as, and what the source set: each difference said once while it holds.
class Adjustments {
 public:
  explicit Adjustments(const ScanRequest& request) : m_request(request) {}

  // After START: the record holds the page's image information.
  void Compare(const _CWSCANINFO& page) {
    // The low 16 bits hold the kind of compression and the high 16 the JPEG quality, so the
    // quality is masked off before comparing.
    const bool jpeg = (page.Compression & 0xFFFF) == 1;
    Say(0, page.Xresolution != m_request.resolution,
        "resolution: " + std::to_string(m_request.resolution) + " -> " + std::to_string(page.Xresolution) + " dpi");
    Say(1, page.DataType != m_request.mode,
        std::string("mode: ") + ModeName(m_request.mode) + " -> " + ModeName(page.DataType));
    Say(2, jpeg != m_request.jpegQuality.has_value(),
        std::string("transfer: ") + (m_request.jpegQuality ? "JPEG -> raw data" : "raw data -> JPEG"));
    // The page size against the letter window at the resolution the source scans at.
    const _CWSCANWINDOW window = LetterWindow(page.Xresolution);
    // The window is recomputed at the source's own resolution so that a changed resolution is not
    // reported a second time as a changed size. If 300 dpi was asked and 200 set, a page of
    // 1700x2200 matches the letter window at 200 and gives no message.
    Say(3, page.WidthPixels != window.xExtent || page.Lines != window.yExtent,
        "page size: " + SizeText(window.xExtent, window.yExtent) + " -> " + SizeText(page.WidthPixels, page.Lines) +
            " pixels");
  }

 private:
  // Each kind remembers its last message. If pages 1, 2 and 4 come at 200 dpi and page 3 as asked,
  // the message appears at page 1, is silent at 2, is forgotten at 3 and appears again at 4.
  void Say(int kind, bool adjusted, const std::string& text) {
    std::string& said = m_said[kind];
    if (!adjusted) {
      said.clear();
      return;
    }
    if (said == text) return;
    said = text;
    std::fprintf(stderr, "cw4host: the source adjusted the %s\n", text.c_str());
  }

  // Held by reference, so the request has to outlive this object.
  const ScanRequest& m_request;
  // Indexed by the kind numbers 0 to 3 that Compare passes; another kind needs a larger array.
  std::string m_said[4];
};

// The failure of a scan command; 0 when it succeeded.
DWORD Failure(HRESULT hr, LONG written, _CWSCANCOMMAND cmd) {
  if (SUCCEEDED(hr)) return 0;
  // CONFIG answers E_FAIL with its status in written; the other commands answer the status.
  return cmd == CWSCAN_CONFIG ? static_cast<DWORD>(written) : static_cast<DWORD>(hr);
}

// Page 0 stands for a command that belongs to no page. The returned 3 is the exit code, which lets
// callers report and return in one statement.
int Failed(const char* what, int page, DWORD status) {
  if (page > 0)
    std::fprintf(stderr, "cw4host: %s of page %d failed: %s (0x%08X)\n", what, page, StatusName(status),
                 static_cast<unsigned>(status));
  else
    std::fprintf(stderr, "cw4host: %s failed: %s (0x%08X)\n", what, StatusName(status), static_cast<unsigned>(status));
  return 3;
}

}  // namespace

// The names are string literals, so the pointer stays valid. A status outside the table gives
// "UNKNOWN", and Failed prints the number beside it.
const char* StatusName(DWORD status) {
  static const struct {
    DWORD status;
    const char* name;
  } names[] = {
      {CWHARDWARE_STATUS_OK, "OK"}, {CWHARDWARE_STATUS_FAIL, "FAIL"}, {CWHARDWARE_STATUS_ADF_EMPTY, "ADF_EMPTY"},
      {CWHARDWARE_STATUS_USERCANCEL, "USERCANCEL"}, {CWHARDWARE_STATUS_DOCSKEW, "DOCSKEW"},
      {CWHARDWARE_STATUS_NOTSUPPORTED, "NOTSUPPORTED"}, {CWHARDWARE_STATUS_DOUBLE_FEED, "DOUBLE_FEED"},
      {CWHARDWARE_STATUS_DRIVERBUSY, "DRIVERBUSY"}, {CWHARDWARE_STATUS_PAPERJAM, "PAPERJAM"},
      {CWHARDWARE_STATUS_LIDOPEN, "LIDOPEN"}, {CWHARDWARE_STATUS_NOTFOUND, "NOTFOUND"},
      {CWHARDWARE_STATUS_SHIPLOCK, "SHIPLOCK"}, {CWHARDWARE_STATUS_OUT_OF_MEMORY, "OUT_OF_MEMORY"},
      {CWHARDWARE_STATUS_BLANK_PAGE, "BLANK_PAGE"},
  };
  for (const auto& n : names)
    if (n.status == status) return n.name;
  return "UNKNOWN";
}

// The job in a folder made and checked.
static int Job(IHardwareInterface* hardware, _CWSCANINFO& info, const ScanRequest& request) {
  // Fields not set here keep what the caller's record held.
  info.Xresolution = info.Yresolution = request.resolution;
  info.Window = LetterWindow(request.resolution);
  info.DataType = request.mode;
  info.Duplex = request.duplex ? 1 : 0;
  // Quality 80 gives 0x00500001: 80 in the high half, 1 for JPEG in the low half. Quality 0 still
  // gives 1, which is JPEG and not raw data.
  info.Compression = request.jpegQuality ? (*request.jpegQuality << 16) | 1 : 0;
  info.Value = request.options.empty() ? 0 : static_cast<LONG>(reinterpret_cast<ULONG_PTR>(request.options.c_str()));
  LONG written = 0;
  HRESULT hr = hardware->raw_Scan(CWSCAN_CONFIG, &info, 0, nullptr, &written);
  if (DWORD failure = Failure(hr, written, CWSCAN_CONFIG)) return Failed("CONFIG", 0, failure);
  // The option text is no block for the page information.
  info.Value = 0;
  Adjustments adjustments(request);
  // Sized after CONFIG, when the module has had the record in hand; a size of zero or less falls
  // back to 64000 bytes.
  std::vector<BYTE> buffer(info.MaxBufferSize > 0 ? static_cast<size_t>(info.MaxBufferSize) : 64000);
  const LONG size = static_cast<LONG>(buffer.size());
  for (int page = 1;; ++page) {
    // Tested before START so that no further page begins. With a limit of 2 the cancel comes when
    // page is 3. If the job ends on exactly that page, FINISH reports it first and nothing is
    // cancelled.
    if (request.pages > 0 && page > request.pages) {
      _CWSTATUS status = CWHARDWARE_STATUS_OK;
      hardware->raw_ScanCommand(CWSCAN_CANCELSCAN, &info, &status);
      std::printf("cancelled after %d pages\n", request.pages);
      return 0;
    }
    // A page is gathered whole in memory and written at its end, so a stop halfway leaves no file
    // for it.
    std::vector<BYTE> data;
    _CWSCANCOMMAND cmd = CWSCAN_START;
    for (int reads = 0;; ++reads) {
      // A stop asked for between two reads: the job is cancelled; the pages written stay.
      if (const int signal = lmn45::tools::StopSignal(); signal != 0) {
        // The page under way is not counted: page - 1 are written, and page == 2 therefore picks
        // the singular. Reads above 0 mean this page had begun and is lost.
        _CWSTATUS status = CWHARDWARE_STATUS_OK;
        hardware->raw_ScanCommand(CWSCAN_CANCELSCAN, &info, &status);
        std::fprintf(stderr, "cw4host: stopped by %s: the job is cancelled; %d page%s written%s\n",
                     lmn45::tools::StopSignalName(signal), page - 1, page == 2 ? "" : "s",
                     reads > 0 ? (", the unfinished page " + std::to_string(page) + " dropped").c_str() : "");
        return lmn45::tools::kExitStopped;
      }
      // Cleared before each call so that a count from the previous read cannot be taken for new
      // data.
      written = 0;
      hr = hardware->raw_Scan(cmd, &info, size, buffer.data(), &written);
      if (DWORD failure = Failure(hr, written, cmd)) return Failed(cmd == CWSCAN_START ? "START" : "SCAN", page, failure);
      if (cmd == CWSCAN_START) adjustments.Compare(info);
      if (written > 0) data.insert(data.end(), buffer.begin(), buffer.begin() + written);
      // START may answer without bytes and the page still goes on; an empty answer ends the page
      // only when it comes from SCAN.
      if (written <= 0 && cmd == CWSCAN_SCAN) break;
      // A bound on the reads of one page, for a module that keeps sending data without an end.
      if (reads > 10000000) {
        std::fprintf(stderr, "cw4host: page %d does not end\n", page);
        return 3;
      }
      cmd = CWSCAN_SCAN;
    }
    std::string path, error;
    // Written before FINISH hands the record back to the module, while info still describes this
    // page.
    switch (WritePage(request.out, page, info, data, &path, &error)) {
      case PageWrite::Written: break;
      case PageWrite::NoData:
        std::fprintf(stderr, "cw4host: page %d came without image data (%zu bytes); no file written\n", page,
                     data.size());
        return 3;
      case PageWrite::Failed:
        std::fprintf(stderr, "cw4host: page %d: %s\n", page, error.c_str());
        return 3;
    }
    std::printf("page: %d file: %s bytes: %zu sheet: %ld side: %ld\n", page, path.c_str(), data.size(),
                static_cast<long>(info.PagesScanned), static_cast<long>(info.ActiveSide));
    hr = hardware->raw_Scan(CWSCAN_FINISH, &info, 0, nullptr, &written);
    if (DWORD failure = Failure(hr, written, CWSCAN_FINISH)) return Failed("FINISH", page, failure);
    // Value was cleared after CONFIG, so a 1 here is the module's word that the job is over; any
    // other value leads to another START.
    if (info.Value == 1) {
      std::printf("scanned: %d pages\n", page);
      return 0;
    }
  }
}

int ScanJob(IHardwareInterface* hardware, _CWSCANINFO& info, const ScanRequest& request) {
  // The folder takes the pages, and holds none of another job, before a sheet is fed; made
  // here, it is removed again when the job leaves it empty.
  lmn45::tools::OutFolder folder;
  size_t replaced = 0;
  // Make answers with the reason for a refusal, and an empty text means the folder is ready. The
  // folder object stays alive until Job has returned, so its clean-up sees the final contents.
  if (const std::string refused = folder.Make(request.out, {PageFileNames(), request.replace}, &replaced);
      !refused.empty()) {
    std::fprintf(stderr, "cw4host: %s\n", refused.c_str());
    return 3;
  }
  if (replaced != 0)
    std::fprintf(stderr, "cw4host: the earlier job's %zu page file%s in %s removed\n", replaced, replaced == 1 ? "" : "s",
                 request.out.c_str());
  return Job(hardware, info, request);
}

}  // namespace cw4host
