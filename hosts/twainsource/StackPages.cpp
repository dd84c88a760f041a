/*
 * Runs one scan job on the calling thread and appends its sides to the caller's vector. Control
 * goes inward through three stages: Bound creates the COM objects and binds the scanner, Session
 * makes the settings and takes the lock, and ReadJob loops over the reads. ReadJob gathers bytes
 * per side in m_page, and EndPage turns a finished page into StackSide entries. The first failure
 * noted on the way becomes the job's message and condition, and the outer stages then release what
 * they hold in reverse order.
 */
#include "hosts/twainsource/StackPages.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "interfaces/IZELHAL.h"
#include "interfaces/IZELMemMgr.h"
#include "interfaces/IZELModule.h"
#include "interfaces/ZelControlCodes.h"
#include "interfaces/ZelResults.h"
#include "lld/driver/DriverCodes.h"
#include "platform/base/Utf.h"
#include "platform/thread/Thread.h"
#include "tools/scan/BlockMeta.h"
#include "tools/scan/ComThread.h"
#include "tools/scan/HalScanner.h"
#include "tools/scan/HostRaster.h"
#include "tools/scan/SettingsEdit.h"
#include "tools/scan/XmlTree.h"

namespace {

using lmn45::tools::BlockMeta;
using lmn45::tools::HostRaster;
using lmn45::tools::RasterBlockView;

// The session boundaries IZELHAL::Read answers, as the driver's Read does.
constexpr LONG kBoundaryEndOfPage = LONG(ZELLLD_BOUNDARY_END_OF_PAGE);
// ReadJob compares boundaries by size, so this value must not be below the end-of-page one, or the
// last page would not be closed.
constexpr LONG kBoundaryEndOfJob = LONG(ZELLLD_BOUNDARY_END_OF_JOB);
constexpr DWORD kLockTimeoutMs = 5000;
// Reads in a row that deliver nothing after which the stack is taken to be stuck.
constexpr unsigned kMaxEmptyReads = 16;

// The driver's conditions that the source reports as its own.
TW_UINT16 ConditionOfDriverCode(DWORD code) {
  switch (code) {
    case 7: return TWCC_NOMEDIA;                                 // no document
    case 2: case 8: return TWCC_PAPERJAM;                        // paper jam, item jammed
    case 10: case 45: return TWCC_PAPERDOUBLEFEED;               // multifeed
    case 4: case 63: return TWCC_INTERLOCK;                      // a cover open
    // Code 0, when neither the metadata nor a block names a failure, ends here too.
    default: return TWCC_OPERATIONERROR;
  }
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// One side's bytes as the driver laid them out, and its last layout.
struct DriverSide {
  // Grows with every block of the side; ToSourceSide derives the number of lines from its size.
  std::vector<BYTE> data;
  BlockMeta meta;
};

// A side in the source's form: rows of BytesPerRow, RGB red first, bitonal 1 for black.
StackSide ToSourceSide(const DriverSide& side, TW_UINT16 pixelType) {
  // The requested pixelType counts for JPEG alone; for raw rows the type follows from the bits per
  // pixel in the metadata.
  StackSide out;
  const BlockMeta& meta = side.meta;
  out.resolution = meta.resolutionX;
  out.format.pixelType = meta.bitsPerPixel >= 24 ? TWPT_RGB : meta.bitsPerPixel == 8 ? TWPT_GRAY : TWPT_BW;
  if (meta.IsJpeg()) {
    out.jpeg = true;
    out.format.pixelType = pixelType;
    out.format.width = meta.width;
    out.format.lines = meta.length;
    out.bytes = side.data;
    return out;
  }
  const size_t stride = meta.bytesPerLine;
  // Both values are divisors below; without them the side comes back with no width, lines or
  // bytes.
  if (stride == 0 || meta.bitsPerPixel == 0) return out;
  const unsigned lineWidth = static_cast<unsigned>(stride * 8 / meta.bitsPerPixel);
  // The stated width is used if it fits the line. With 320 bytes per bitonal line, 2560 pixels
  // fit: a stated 2550 is kept, while 0 or 3000 gives 2560.
  out.format.width = meta.width != 0 && meta.width <= lineWidth ? meta.width : lineWidth;
  // An incomplete last line is dropped: 1000 bytes at 320 per line make 3 lines.
  out.format.lines = static_cast<TW_UINT32>(side.data.size() / stride);
  const size_t row = out.format.BytesPerRow();
  const size_t pixelBytes = (static_cast<size_t>(out.format.BitsPerPixel()) * out.format.width + 7) / 8;
  out.bytes.assign(row * out.format.lines, 0);
  const bool bgr = meta.pixels == "BGR";
  const bool invert = out.format.pixelType == TWPT_BW && meta.pixelGender == "BlackIsZero";
  for (size_t line = 0; line < out.format.lines; ++line) {
    const BYTE* from = side.data.data() + line * stride;
    BYTE* to = out.bytes.data() + line * row;
    // Source and target rows may differ in length, so just the pixel bytes are copied, bounded by
    // the driver's line; the rest of the target row stays 0 from the assign above.
    std::copy(from, from + std::min(pixelBytes, stride), to);
    if (bgr)
      for (size_t i = 0; i + 3 <= pixelBytes; i += 3) std::swap(to[i], to[i + 2]);
    // Turns 0 for black into 1 for black. Unused bits in the last pixel byte flip as well, the
    // padding after it does not.
    if (invert)
      for (size_t i = 0; i < pixelBytes; ++i) to[i] = static_cast<BYTE>(~to[i]);
  }
  return out;
}

class StackJob {
 public:
  // The request is copied, but the vector of sides is borrowed and has to outlive the job.
  StackJob(const StackJobRequest& request, std::vector<StackSide>* sides) : m_request(request), m_sides(sides) {}

  bool Run(TW_UINT16* condition, std::string* error) {
    m_condition = TWCC_OPERATIONERROR;
    bool done = Bound();
    if (!done) {
      *condition = m_condition;
      *error = m_error;
    }
    return done;
  }

 private:
  bool Fail(const std::string& what, TW_UINT16 condition = TWCC_OPERATIONERROR) {
    // The first failure wins, so a later one cannot hide the cause. The result is always false,
    // which lets callers return it directly.
    if (m_error.empty()) {
      m_error = what;
      m_condition = condition;
    }
    return false;
  }
  HRESULT Control(LONG code, const wchar_t* xml, std::wstring* output = nullptr) {
    return lmn45::tools::HalControl(m_hal.GetInterfacePtr(), code, xml, output);
  }

  bool Bound() {
    lmn45::tools::ComThread com;  // the application's thread may have COM already
    const std::vector<lmn45::tools::HalScanner> scanners = lmn45::tools::PresentHalScanners();
    if (scanners.empty()) return Fail("no scanner is attached", TWCC_CHECKDEVICEONLINE);
    // With several scanners attached, the first one listed is used.
    const lmn45::tools::HalScanner& scanner = scanners.front();
    CLSID inproc{};
    // A missing class id is treated like an unregistered class, so both end in the same failure
    // below.
    HRESULT hr = scanner.inprocClsid.empty() ? REGDB_E_CLASSNOTREG : CLSIDFromString(scanner.inprocClsid.c_str(), &inproc);
    if (SUCCEEDED(hr)) hr = m_hal.CreateInstance(inproc, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) return Fail("the in-process HAL cannot be created (" + Hex(hr) + ")", TWCC_CHECKDEVICEONLINE);
    m_module = _com_ptr_t<IZELModule>(m_hal);
    m_memory = _com_ptr_t<IZELMemMgr>(m_hal);
    bool done = false;
    if (!m_module || !m_memory) {
      Fail("the in-process HAL offers no image source");
    } else {
      hr = Control(ZELHAL_CC_OPEN, lmn45::tools::BindingDocument(scanner.halClsid).c_str());
      // Anything but S_OK counts as a failure here, other success codes included.
      if (hr != S_OK) {
        Fail("the HAL service cannot open the scanner (" + Hex(hr) + ")",
             hr == ZELHAL_RESULT_BUSY ? TWCC_DENIED : TWCC_CHECKDEVICEONLINE);
      } else {
        done = Session();
        Control(ZELHAL_CC_CLOSE, nullptr);
      }
    }
    // The interfaces are members and outlive the local ComThread, so they are let go here while it
    // still exists, not in the job's destructor.
    m_raster = HostRaster();
    m_memory = nullptr;
    m_module = nullptr;
    m_hal = nullptr;
    return done;
  }

  bool Session() {
    std::wstring current, supported;
    if (Control(ZELHAL_CC_GET_CURRENT, nullptr, &current) != S_OK ||
        Control(ZELHAL_CC_GET_SUPPORTED, nullptr, &supported) != S_OK)
      return Fail("the scanner's settings cannot be read");
    lmn45::tools::ScanOptions options;
    options.resolution = m_request.resolution;
    options.mode = m_request.pixelType == TWPT_RGB    ? lmn45::tools::ColourMode::Colour
                   : m_request.pixelType == TWPT_GRAY ? lmn45::tools::ColourMode::Grey
                                                      : lmn45::tools::ColourMode::LineArt;
    options.duplex = m_request.duplex;
    // Without JPEG the quality option keeps its default.
    if (m_request.jpeg) options.jpegQuality = m_request.jpegQuality;
    std::wstring settings;
    std::string error;
    if (!lmn45::tools::BuildScanSettings(current, supported, options, settings, error))
      return Fail("the settings cannot be made: " + error, TWCC_BADVALUE);
    if (HRESULT hr = m_raster.Create(); FAILED(hr)) return Fail("the raster blocks cannot be made (" + Hex(hr) + ")");
    // The service opens the blocks by this name, and the same name releases them at the end.
    CComBSTR name(m_raster.Name().c_str());
    if (HRESULT hr = m_memory->raw_CreateMMFile(name, static_cast<LONG>(m_raster.Size())); hr != S_OK)
      return Fail("the HAL service cannot open the raster blocks (" + Hex(hr) + ")");
    bool done = false;
    // Code 12: the driver took the settings with values moved to ones it allows.
    CComBSTR text(settings.c_str());
    HRESULT hr = m_module->raw_Configure(0, nullptr, 0, nullptr, text);
    if (hr != S_OK && hr != ZELHAL_RESULT_LLD_FAILED) {
      Fail("the settings were refused (" + Hex(hr) + ")", TWCC_BADVALUE);
    } else {
      LONG status = 0;
      hr = m_hal->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, kLockTimeoutMs);
      if (hr != S_OK) {
        Fail("the scanner cannot be locked (" + Hex(hr) + ")", TWCC_DENIED);
      } else {
        // Whatever ReadJob returns, the scanner is unlocked next, and the raster blocks are
        // released after that.
        done = ReadJob();
        m_hal->raw_UnlockScanner(&status);
      }
    }
    m_memory->raw_ReleaseMMFile(name);
    return done;
  }

  // The driver's failure that the last read's metadata names (0 for none).
  DWORD FailureCode() {
    // The first Result element with an ErrorCode decides. Metadata that cannot be parsed gives 0,
    // and ReadJob then falls back to the code found in the blocks.
    lmn45::tools::xml::Doc doc = lmn45::tools::xml::Parse(m_raster.Metadata());
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) return 0;
    for (xmlNode* result : lmn45::tools::xml::Children(root, "Result"))
      if (xmlNode* code = lmn45::tools::xml::Child(result, "ErrorCode"))
        return static_cast<DWORD>(std::strtoul(lmn45::tools::xml::Text(code).c_str(), nullptr, 10));
    return 0;
  }

  // The sides of the page read so far, front before back; an interleaved stream split first.
  void EndPage() {
    if (auto both = m_page.find("Both"); both != m_page.end()) {
      const BlockMeta& meta = both->second.meta;
      // The stream alternates in chunks of linesPerSide lines: with 320 bytes per line and 8
      // lines, bytes 0 to 2559 are front, the next 2560 back, and so on. A count of 0 is taken as
      // one line.
      const size_t chunk = static_cast<size_t>(meta.bytesPerLine) * (meta.linesPerSide != 0 ? meta.linesPerSide : 1);
      const std::vector<BYTE>& data = both->second.data;
      for (size_t at = 0, n = 0; chunk != 0 && at < data.size(); at += chunk, ++n) {
        // Adding an entry to a std::map leaves references to others valid, so meta and data still
        // point into the "Both" entry, which is erased after the loop.
        DriverSide& target = m_page[n % 2 == 0 ? "Front" : "Back"];
        target.meta = meta;
        target.data.insert(target.data.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, data.size())));
      }
      m_page.erase("Both");
    }
    for (const char* name : {"Front", "Back"})
      if (auto side = m_page.find(name); side != m_page.end() && !side->second.data.empty())
        m_sides->push_back(ToSourceSide(side->second, m_request.pixelType));
    m_page.clear();
  }

  bool ReadJob() {
    unsigned emptyReads = 0;
    for (;;) {
      // Cleared before each read, so that blocks of the previous read are not walked again.
      if (FAILED(m_raster.Reset())) return Fail("the raster blocks cannot be cleared");
      const HRESULT read = m_module->raw_Produce(m_raster.Blocks());
      LONG boundary = -1;
      bool delivered = false;
      DWORD blockError = 0;
      HRESULT walked = m_raster.Walk([&](const RasterBlockView& block) {
        if (block.size != 0) {
          delivered = true;
          DriverSide& side = m_page[block.meta.side];
          side.meta = block.meta;
          side.data.insert(side.data.end(), block.data, block.data + block.size);
        }
        if (block.errorCode != 0 && blockError == 0) blockError = static_cast<DWORD>(block.errorCode);
        boundary = block.boundary;
        // The walk ends at the first block that closes a page or the job.
        return boundary < kBoundaryEndOfPage;
      });
      // Judged after the walk, because the walk supplies blockError. Bytes of the unfinished page
      // stay in m_page and never reach the caller.
      if (read != S_OK) {
        DWORD code = FailureCode();
        if (code == 0) code = blockError;
        return Fail("reading page " + std::to_string(m_sides->size() + 1) + " failed (driver code " +
                        std::to_string(code) + ", " + Hex(read) + ")",
                    ConditionOfDriverCode(code));
      }
      if (FAILED(walked)) return Fail("the raster blocks cannot be read (" + Hex(walked) + ")");
      if (boundary >= kBoundaryEndOfPage) {
        // The end of the job closes the page as well, so the last sides are stored before the loop
        // returns.
        EndPage();
        if (boundary == kBoundaryEndOfJob) return true;
        emptyReads = 0;
        continue;
      }
      emptyReads = delivered ? 0 : emptyReads + 1;
      // With a limit of 16, the 17th read in a row without data ends the job.
      if (emptyReads > kMaxEmptyReads) return Fail("the HAL delivers reads without data");
    }
  }

  StackJobRequest m_request;
  std::vector<StackSide>* m_sides;
  _com_ptr_t<IZELHAL> m_hal;
  _com_ptr_t<IZELModule> m_module;
  _com_ptr_t<IZELMemMgr> m_memory;
  HostRaster m_raster;
  // Keyed by the side name from the metadata, "Front", "Back" or "Both"; EndPage empties it for
  // the next page.
  std::map<std::string, DriverSide> m_page;
  std::string m_error;
  TW_UINT16 m_condition = TWCC_OPERATIONERROR;
};

}  // namespace

extern "C" LMN45_EXPORT BOOL LMN45Stack_ScanJob(const StackJobRequest* request, std::vector<StackSide>* sides,
                                                TW_UINT16* condition, std::string* error) {
  // No exception leaves this export; sides stored before one was thrown remain in the vector.
  try {
    return StackJob(*request, sides).Run(condition, error) ? TRUE : FALSE;
  } catch (...) {
    *condition = TWCC_LOWMEMORY;
    *error = "the job ran out of memory";
    return FALSE;
  }
}
