/*
 * Runs one scan job through the in-process HAL, from finding the scanner to the finished pages.
 * Run sets up COM, waits for the scanner's installation and creates the HAL; Bound opens and
 * closes the scanner around Session, which prepares settings and raster blocks and holds the
 * scanner's lock around ReadJob. ReadJob repeats reads and hands their data to m_pages. The steps
 * answer exit codes, with kExitScanned meaning "go on", and what was acquired is given back in
 * reverse order even when a later step fails.
 */
#include "tools/scan/HostScanJob.h"

#include <cstdlib>

#include "interfaces/ZelControlCodes.h"
#include "lld/driver/DriverCodes.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/base/Utf.h"
#include "platform/services/Services.h"
#include "platform/thread/TestPoint.h"
#include "platform/thread/Thread.h"
#include "tools/scan/ComThread.h"
#include "tools/scan/HalResultText.h"
#include "tools/scan/RootState.h"
#include "tools/scan/SettingsChanges.h"
#include "tools/scan/SettingsEdit.h"
#include "tools/scan/StopSignals.h"
#include "tools/scan/XmlTree.h"

namespace lmn45::tools {
namespace {

// The session boundaries IZELHAL::Read answers, as the driver's Read does.
constexpr LONG kHalBoundaryData = LONG(ZELLLD_BOUNDARY_DATA);
constexpr LONG kHalBoundaryEndOfSide = LONG(ZELLLD_BOUNDARY_END_OF_SIDE);
// The order of the values matters: ReadJob takes this one and anything above it as the end of a
// page.
constexpr LONG kHalBoundaryEndOfPage = LONG(ZELLLD_BOUNDARY_END_OF_PAGE);
constexpr LONG kHalBoundaryEndOfJob = LONG(ZELLLD_BOUNDARY_END_OF_JOB);
// Reads in a row that deliver nothing after which the stack is taken to be stuck.
constexpr unsigned kMaxEmptyReads = 16;

}  // namespace

HostScanJob::HostScanJob(const ScanOptions& options, std::ostream& out, std::ostream& err)
    : m_options(options), m_pages(options, out, err) {}

// Answers the exit code along with writing the message, so that a caller can return the call
// itself.
int HostScanJob::HalFailure(const std::string& what, HRESULT hr, const std::string& call) {
  Err() << "lmn45scan: " << what << " failed: " << HalResultWords(hr, call) << " (" << HalResultCode(hr) << ")\n";
  return kExitDeviceFailure;
}

HRESULT HostScanJob::Control(LONG code, const wchar_t* xml, std::wstring* output) {
  return HalControl(m_hal.GetInterfacePtr(), code, xml, output);
}

int HostScanJob::Run() {
  ComThread com;
  if (FAILED(com.Result())) return m_pages.LocalFailure("COM cannot be initialised (" + HresultText(com.Result()) + ")");
  HalScanner scanner;
  if (!FindScanner(scanner)) {
    Err() << "lmn45scan: " << NoScannerText(m_options) << "; " << ManagerStateText() << "\n";
    return kExitDeviceFailure;
  }
  Out() << "scanner: " << platform::ToUtf8(scanner.symbolicName) << "\n";
  m_serviceName = platform::ToUtf8(scanner.serviceName);
  // The wait may fill scanner anew, so the class id must be read from it only afterwards.
  if (int code = AwaitInstallation(scanner); code != kExitScanned) return code;
  CLSID inproc{};
  HRESULT hr = CLSIDFromString(scanner.inprocClsid.c_str(), &inproc);
  if (SUCCEEDED(hr)) hr = m_hal.CreateInstance(inproc, nullptr, CLSCTX_INPROC_SERVER);
  if (FAILED(hr)) {
    return m_pages.LocalFailure("cannot create the in-process HAL " + platform::ToUtf8(scanner.inprocClsid) + " (" +
                                HresultText(hr) + "); is lmn45halinproc registered?");
  }
  // Two more interfaces of the same HAL object; a pointer stays null when the object does not
  // offer that interface, which is checked below.
  m_module = _com_ptr_t<IZELModule>(m_hal);
  m_memory = _com_ptr_t<IZELMemMgr>(m_hal);
  int code = kExitLocalFailure;
  if (!m_module || !m_memory) {
    code = m_pages.LocalFailure("the in-process HAL offers no image-source module or memory manager");
  } else {
    code = Bound(scanner);
  }
  // These are members and would outlive com, so they are let go while it is still in scope. The
  // raster goes first, as it holds mappings and objects of its own.
  m_raster = HostRaster();
  m_memory = nullptr;
  m_module = nullptr;
  m_hal = nullptr;
  return code;
}

// Without a scanner option the first present device is taken, otherwise the first whose path has
// the wanted serial. When none fits, scanner is left as it was.
bool HostScanJob::FindScanner(HalScanner& scanner) const {
  std::vector<HalScanner> scanners = PresentHalScanners();
  if (!m_options.scanner.empty())
    std::erase_if(scanners, [&](const HalScanner& s) { return !PathHasSerial(s.symbolicName, m_options.scanner); });
  if (scanners.empty()) return false;
  scanner = scanners.front();
  return true;
}

// A scanner just plugged in: the service manager's device installation registers its service
// instance's classes in its device key and starts the instance, which takes a moment.
int HostScanJob::AwaitInstallation(HalScanner& scanner) {
  // Both lambdas refer to the caller's scanner, so after FindScanner has filled it again in the
  // wait they judge the new registry values, not those from the start.
  auto registered = [&] { return !scanner.inprocClsid.empty() && !scanner.halClsid.empty(); };
  auto installed = [&] { return registered() && ServiceState(scanner.serviceName) == SERVICE_RUNNING; };
  if (installed()) return kExitScanned;
  if (!ServiceManagerRuns()) {
    // Without the manager nothing installs the scanner; a registered instance that runs on its
    // own still serves.
    if (registered()) return kExitScanned;
    Err() << "lmn45scan: the scanner's HAL service instance " << m_serviceName << " is not installed: "
          << StartManagerText() << "\n";
    return kExitDeviceFailure;
  }
  // A registered instance goes on to the wait in two cases, when it is still starting or when its
  // state is 0, which is no Win32 service state.
  const DWORD state = ServiceState(scanner.serviceName);
  // Registered and stopped: no installation is under way; the open below says so.
  if (registered() && state != 0 && state != SERVICE_START_PENDING) return kExitScanned;
  Err() << "lmn45scan: the scanner's installation is under way (its HAL service instance " << m_serviceName
        << " is not " << (registered() ? "running" : "installed") << " yet); waiting for it (up to "
        << InstallWait::Seconds() << " s)\n";
  // Each test looks the devices up again, because the class ids appear in the device key only as
  // the installation proceeds. A scanner that is absent for a moment just counts as not installed
  // yet.
  const bool done = InstallWait::Until([&] { return FindScanner(scanner) && installed(); },
                                       [] { return StopSignal() != 0; });
  // Asked before the result of the wait, so a stop signal wins even if the installation finished
  // at the same time.
  if (StopSignal() != 0) return m_pages.Stopped(StopSignal());
  // Registered but not running after the wait: the open below says what to do.
  if (done || registered()) return kExitScanned;
  Err() << "lmn45scan: the scanner's HAL service instance " << m_serviceName << " is still not installed after "
        << InstallWait::Seconds()
        << " s: see what lmn45scm said about its device installation, then unplug the scanner and plug it in "
           "again\n";
  return kExitDeviceFailure;
}

// Only an S_OK from the open leads to a session, and from then on the close is always sent. The
// failures are sorted by who answered: busy and the two open failures come from a service that was
// reached, and the remaining results are reported as a service that is not running.
int HostScanJob::Bound(const HalScanner& scanner) {
  const std::wstring binding = BindingDocument(scanner.halClsid);
  HRESULT hr = Control(ZELHAL_CC_OPEN, binding.c_str());
  if (hr == ZELHAL_RESULT_BUSY) return HalFailure("opening the scanner", hr);
  if (hr == E_FAIL || hr == ZELHAL_RESULT_LLD_FAILED) {
    Err() << "lmn45scan: the HAL service " << m_serviceName << " could not open the scanner (" << HalResultCode(hr)
          << ")\n";
    return kExitDeviceFailure;
  }
  if (hr != S_OK) {
    const std::string todo = !ServiceManagerRuns()
                                 ? StartManagerText()
                                 : "start it (build/plain/tools/sc/lmn45sc start " + m_serviceName + ")";
    Err() << "lmn45scan: the HAL service " << m_serviceName << " of the scanner is not running ("
          << HalResultWords(hr, "open") << ", " << HalResultCode(hr) << "): " << todo << "\n";
    return kExitDeviceFailure;
  }
  Out() << "HAL service: " << m_serviceName << "\n";
  int code = Session();
  // Close whatever happened; its failure only matters after a good scan.
  hr = Control(ZELHAL_CC_CLOSE, nullptr);
  // An earlier failure keeps its own exit code; the close can only turn a good scan into a failed
  // one.
  if (hr != S_OK && code == kExitScanned) code = HalFailure("closing the scanner", hr);
  return code;
}

// The order is fixed by what each step needs: the settings are built from the current and
// supported ones, the service opens the raster buffer by the name that Create gave it, and reading
// needs both the settings and the lock. The current settings are kept for Configure, which
// compares against them.
int HostScanJob::Session() {
  std::wstring current, supported;
  if (HRESULT hr = Control(ZELHAL_CC_GET_CURRENT, nullptr, &current); hr != S_OK)
    return HalFailure("reading the current settings", hr);
  if (HRESULT hr = Control(ZELHAL_CC_GET_SUPPORTED, nullptr, &supported); hr != S_OK)
    return HalFailure("reading the supported settings", hr);
  std::wstring settings;
  std::string error;
  if (!BuildScanSettings(current, supported, m_options, settings, error)) {
    Err() << "lmn45scan: cannot set up the scan: " << error << "\n";
    return kExitUsage;
  }
  if (HRESULT hr = m_raster.Create(m_blockSize, m_blockCount); FAILED(hr))
    return m_pages.LocalFailure("cannot make the raster blocks (" + HresultText(hr) +
                                "); is the raster memory manager installed?");
  CComBSTR name(m_raster.Name().c_str());
  // From here on the service holds the buffer, so the paths below run on to raw_ReleaseMMFile
  // instead of returning early.
  if (HRESULT hr = m_memory->raw_CreateMMFile(name, static_cast<LONG>(m_raster.Size())); hr != S_OK)
    return HalFailure("opening the raster blocks in the HAL service", hr);
  int code = Configure(settings, current);
  if (code == kExitScanned) {
    LONG status = 0;
    HRESULT hr = m_hal->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, kLockTimeoutMs);
    if (hr != S_OK) {
      code = HalFailure("locking the scanner", hr);
    } else {
      code = m_pages.MakeFolder();
      if (code == kExitScanned) code = ReadJob();
      // Runs whatever ReadJob or MakeFolder answered, as does the unlock after it; a return
      // between the lock and here would leave the scanner locked.
      m_pages.LeaveFolder();
      hr = m_hal->raw_UnlockScanner(&status);
      if (hr != S_OK && code == kExitScanned) code = HalFailure("unlocking the scanner", hr);
    }
  }
  HRESULT hr = m_memory->raw_ReleaseMMFile(name);
  if (hr != S_OK && code == kExitScanned) code = HalFailure("letting the HAL service go of the raster blocks", hr);
  return code;
}

// Code 12 from the settings step: the driver took the settings with values moved to allowed
// ones, or refused them. What the scanner holds now tells the two apart.
int HostScanJob::Configure(const std::wstring& settings, const std::wstring& before) {
  CComBSTR text(settings.c_str());
  HRESULT hr = m_module->raw_Configure(0, nullptr, 0, nullptr, text);
  if (hr == S_OK) return kExitScanned;
  if (hr != ZELHAL_RESULT_LLD_FAILED) return HalFailure("setting the scan settings", hr);
  std::wstring after;
  if (HRESULT read = Control(ZELHAL_CC_GET_CURRENT, nullptr, &after); read != S_OK)
    return HalFailure("reading the adjusted settings", read);
  const std::vector<SettingChange> changes = CompareSettings(settings, after);
  // Suppose 200 dpi was set and 300 is asked for. If the scanner still holds exactly the old
  // settings, they were refused; if it now holds 240, the driver adjusted them, and the scan goes
  // on with the change reported.
  if (!changes.empty() && after == before) return HalFailure("setting the scan settings", hr);
  WriteAdjustedSettings(Err(), "HAL result 12", changes);
  return kExitScanned;
}

// Sorts the read's results into side documents, recognised by their Address, and a failure,
// recognised by its ErrorCode. Without a failure entry the two outputs are not touched, so the
// caller must set them first. Metadata that yields no root element changes nothing.
void HostScanJob::TakeMetadata(DWORD* failureCode, std::wstring* failureText) {
  xml::Doc doc = xml::Parse(m_raster.Metadata());
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root) return;
  // A side may occur more than once in one read: m_pages gets each document, but only the last one
  // supplies the side's notes.
  std::map<std::string, std::wstring> last;
  for (xmlNode* result : xml::Children(root, "Result")) {
    if (xmlNode* address = xml::Child(result, "Address")) {
      const std::string side = xml::Text(xml::Child(address, "Side"));
      last[side] = xml::ToText(result);
      m_pages.AddDocument(side, last[side]);
    } else if (xmlNode* error = xml::Child(result, "ErrorCode")) {
      *failureCode = static_cast<DWORD>(std::strtoul(xml::Text(error).c_str(), nullptr, 10));
      *failureText = platform::FromUtf8(xml::Text(xml::Child(result, "Description")));
    }
  }
  // What the descriptors do not carry: the lines a side should have, a blank page.
  for (const auto& [side, document] : last) {
    // A document that cannot be parsed leaves the side's earlier notes in place.
    BlockMeta meta;
    std::string error;
    if (ParseBlockMeta(document, meta, error)) m_sideNotes[side] = meta;
  }
}

// Each round clears the blocks, has the HAL fill them, takes the metadata and backgrounds, and
// walks the blocks; only then is the read's own result judged. A page may take several rounds, and
// the loop ends at the end of the job, at the wanted number of pages, on a stop signal or on a
// failure.
int HostScanJob::ReadJob() {
  unsigned emptyReads = 0;
  for (;;) {
    // A stop asked for between two reads: the job is cancelled in the driver, and the scanner
    // is unlocked and closed as after any job.
    if (const int signal = StopSignal(); signal != 0) {
      if (HRESULT hr = Control(ZELHAL_CC_CANCEL_OPERATION, nullptr); hr != S_OK) HalFailure("cancelling the job", hr);
      return m_pages.Stopped(signal);
    }
    // Without this, blocks filled by the previous read would be walked again as new data.
    if (HRESULT hr = m_raster.Reset(); FAILED(hr))
      return m_pages.LocalFailure("cannot clear the raster blocks (" + HresultText(hr) + ")");
    platform::TestPoint("HostScanJob.Produce");
    // The result is not tested yet: a failed read may still have delivered blocks, and the code
    // that explains the failure comes from the metadata or a block's descriptor.
    const HRESULT read = m_module->raw_Produce(m_raster.Blocks());
    DWORD failureCode = 0;
    std::wstring failureText;
    // Must come before the walk, which looks up the side notes that this call stores.
    TakeMetadata(&failureCode, &failureText);
    for (bool front : {true, false}) {
      std::vector<BYTE> background = m_raster.Background(front);
      if (!background.empty()) m_pages.SetBackground(front ? "Front" : "Back", std::move(background));
    }
    LONG boundary = -1;
    bool delivered = false;
    int code = kExitScanned;
    HRESULT walked = m_raster.Walk([&](const RasterBlockView& block) {
      if (block.size != 0) {
        delivered = true;
        BlockMeta meta = block.meta;
        // The notes are keyed by the Side text of the metadata, so they are found only where the
        // descriptor's text for the side is the same.
        if (auto note = m_sideNotes.find(meta.side); note != m_sideNotes.end()) {
          meta.estimateLength = note->second.estimateLength;
          meta.blank = note->second.blank;
        }
        m_pages.AddData(meta, block.data, block.size);
        m_pages.ShowProgress(meta, block.boundary != kHalBoundaryData);
      }
      // The metadata's code goes first, as it comes with a description; otherwise the first block
      // with an error counts.
      if (block.errorCode != 0 && failureCode == 0) failureCode = static_cast<DWORD>(block.errorCode);
      boundary = block.boundary;
      if (boundary == kHalBoundaryEndOfSide) code = m_pages.EndSide(block.meta.side);
      // Stops the walk at the block that ends the page, or when closing a side failed.
      return code == kExitScanned && boundary < kHalBoundaryEndOfPage;
    });
    if (code != kExitScanned) return code;
    const std::string page = "reading page " + std::to_string(m_pages.PagesDone() + 1);
    if (read != S_OK) {
      // 0x800B: the lamp warms up; the page is read again once it is ready.
      if (failureCode == LLD_ERR_LAMP_WARMING_UP && m_lamp.Again(Err())) continue;
      if (failureCode != 0) {
        // The descriptor carries the code alone when the read's metadata did not reach the host.
        if (failureText.empty()) failureText = DeviceErrorText(failureCode);
        Err() << "lmn45scan: " << page << " failed: " << platform::ToUtf8(failureText) << " (driver code "
              << failureCode << ")\n";
        return kExitDeviceFailure;
      }
      return HalFailure(page, read, "read");
    }
    m_lamp.Done();
    // Checked after the read's result, so that a failed read is reported with its own cause and
    // not as trouble with the blocks.
    if (FAILED(walked)) return m_pages.LocalFailure("cannot read the raster blocks (" + HresultText(walked) + ")");
    if (boundary >= kHalBoundaryEndOfPage) {
      if (code = m_pages.EndPage(); code != kExitScanned) return code;
      // Tested before the page limit, so no cancel is sent to a job that has ended by itself.
      if (boundary == kHalBoundaryEndOfJob) break;
      // A limit of 0 means no limit. With a limit of 2, the job is cancelled once the second page
      // is done, unless that page also ended the job.
      if (boundary == kHalBoundaryEndOfPage && m_options.pages != 0 && m_pages.PagesDone() >= m_options.pages) {
        // Enough pages: the next one is prepared already; the job is cancelled.
        if (HRESULT hr = Control(ZELHAL_CC_CANCEL_OPERATION, nullptr); hr != S_OK)
          return HalFailure("cancelling the job", hr);
        break;
      }
      emptyReads = 0;
      continue;
    }
    // The raster blocks are full before the page ended: the next read goes on with the page.
    emptyReads = delivered ? 0 : emptyReads + 1;
    // Sixteen empty reads in a row are let pass and the seventeenth gives up. A read repeated for
    // the lamp does not count, since it goes round the loop before this point.
    if (emptyReads > kMaxEmptyReads) {
      Err() << "lmn45scan: the HAL delivers reads without data\n";
      return kExitDeviceFailure;
    }
  }
  // Reached from both breaks, so a job cut short at the page limit counts as a good scan.
  Out() << m_pages.PagesDone() << (m_pages.PagesDone() == 1 ? " page" : " pages") << " scanned\n";
  return kExitScanned;
}

}  // namespace lmn45::tools
