/*
 * Plugs a simulated scanner into this process and calls the driver's ControlImpl and ReadImpl
 * directly, so that benchmarks can time single Reads. The constructor builds the model, puts
 * timing wrappers around its page source and its device, and plugs the wrapped device in. Start
 * has to succeed before Read: it opens the driver, marks the chosen streams in the
 * supported-settings document, sends that document back as the current settings and locks. The
 * handle from the open serves the later calls until the destructor closes it.
 */
#include "bench/common/InProcessScanner.h"

#include "bench/common/TimedPageSource.h"
#include "bench/common/TimedUsbDevice.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/xml/XmlStore.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/ModuleControl.h"
#include "lld/driver/NamedObjectNames.h"
#include "platform/base/Handle.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/sync/Sync.h"
#include "platform/usb/UsbDevice.h"
#include "sim/model/ScannerModel.h"
#include "sim/scan/ModelPageSource.h"
#include "sim/transport/SimDevice.h"

#ifndef LMN45_BENCH_BUILD_DIR
#define LMN45_BENCH_BUILD_DIR ""
#endif

namespace lmn45::bench {

namespace {

// Enough sheets that a benchmark never empties the feeder: the job runs on page after page.
constexpr DWORD kSheets = 100000000;

const std::wstring kAdf = L"/Scanner/DocumentSources/List/Item[@ID=\"ADF\"]";

std::wstring ImageSourcePath(const wchar_t* id) { return kAdf + L"/ImageSources/List/Item[@ID=\"" + id + L"\"]"; }

// The root takes the build's staged drive tree; the build directory is compiled in for runs
// outside ctest.
::lmn45::testing::TempRoot::Contents StagedTree() {
  // Runs while m_root, the first member, is being initialised, so the variable is in place before
  // the TempRoot is built. A value set by the caller wins.
  if (std::getenv("LMN45_BUILD_DIR") == nullptr) setenv("LMN45_BUILD_DIR", LMN45_BENCH_BUILD_DIR, 1);
  return ::lmn45::testing::TempRoot::Staged;
}

// The JPEG modes use the same streams as the raw ones; ChooseStream tells them apart by the
// stream's transfer settings alone.
std::wstring StreamPrefix(ScanMode mode) {
  switch (mode) {
    case ScanMode::Colour:
    case ScanMode::ColourJpeg:
      return L"Color";
    case ScanMode::Grey:
    case ScanMode::GreyJpeg:
      return L"Gray";
    case ScanMode::LineArt:
      break;
  }
  return L"Mono";
}

// Makes `value` the current one of the Enum at enumPath; false when it has no such value.
bool SetCurrentValue(MSXML6StoreSTL& doc, const std::wstring& enumPath, const wchar_t* value) {
  // Each removal takes one node out of the [@IsCurrent] match, so the loop ends once no value
  // carries the mark.
  const std::wstring values = enumPath + L"/Enum/Value";
  while (doc.SetContext((values + L"[@IsCurrent]").c_str())) doc.RemoveAttribute(L"IsCurrent");
  // The old mark is gone by now, so on false the Enum has no current value and the document should
  // not be sent; Start gives up in that case.
  return doc.SetContext((values + L"[.=\"" + value + L"\"]").c_str()) && doc.SetAttribute(L"IsCurrent", L"true");
}

// Sets the stream of the mode in one image source (side "1" front, "2" back), the source
// itself, and the stream's JPEG transfer: on with JPG compression for the JPEG modes, else off.
bool ChooseStream(MSXML6StoreSTL& doc, const wchar_t* imageSource, const wchar_t* side, ScanMode mode) {
  const std::wstring source = ImageSourcePath(imageSource);
  // SetContext doubles as the existence test: a source missing from the document ends the choice
  // here, before its streams are touched.
  if (!doc.SetContext(source.c_str()) || !doc.SetAttribute(L"IsSet", L"true")) return false;
  const std::wstring streams = source + L"/Streams/List/Item";
  while (doc.SetContext((streams + L"[@IsSet]").c_str())) doc.RemoveAttribute(L"IsSet");
  // ColourJpeg on side "1" selects the stream "Color1", Grey on side "2" selects "Gray2".
  const std::wstring stream = streams + L"[@ID=\"" + StreamPrefix(mode) + side + L"\"]";
  if (!doc.SetContext(stream.c_str()) || !doc.SetAttribute(L"IsSet", L"true")) return false;
  // Line art has no JPEG variant here, so its transfer and compression settings stay as the
  // document has them.
  if (mode == ScanMode::LineArt) return true;
  const bool jpeg = IsJpeg(mode);
  return SetCurrentValue(doc, stream + L"/Format/JPEGTransfer", jpeg ? L"On" : L"Off") &&
         SetCurrentValue(doc, stream + L"/Format/Compressions", jpeg ? L"JPG" : L"None");
}

}  // namespace

std::string ModeName(ScanMode mode) {
  switch (mode) {
    case ScanMode::Colour:
      return "colour";
    case ScanMode::Grey:
      return "grey";
    case ScanMode::LineArt:
      return "lineart";
    case ScanMode::ColourJpeg:
      return "colour_jpeg";
    case ScanMode::GreyJpeg:
      return "grey_jpeg";
  }
  return "?";
}

std::string ChoiceName(const ScanChoice& choice) {
  return ModeName(choice.mode) + (choice.duplex ? "/duplex" : "/simplex");
}

bool IsColour(ScanMode mode) { return mode == ScanMode::Colour || mode == ScanMode::ColourJpeg; }
bool IsJpeg(ScanMode mode) { return mode == ScanMode::ColourJpeg || mode == ScanMode::GreyJpeg; }
size_t BlockLimit(ScanMode mode) { return IsColour(mode) ? 0x40000 : 0x20000; }

// The 11 skips the length of the tag itself, and wcstoul stops at the first character that is no
// digit. "<ErrorCode>32778</ErrorCode>" gives 32778, which is 0x800A.
DWORD ErrorCodeOf(const std::wstring& result) {
  const size_t start = result.find(L"<ErrorCode>");
  if (start == std::wstring::npos) return 0xFFFFFFFFu;
  return static_cast<DWORD>(std::wcstoul(result.c_str() + start + 11, nullptr, 10));
}

// Each character outside ASCII becomes one '?', so the text stays readable in benchmark messages
// and keeps its length.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

InProcessScanner::InProcessScanner() : m_root(StagedTree()) {
  m_model = std::make_shared<sim::ScannerModel>();
  m_model->SetPageSource(
      std::make_unique<TimedPageSource>(std::make_unique<sim::ModelPageSource>(*m_model, kSheets), &m_sourceNanos));
  // The unwrapped device is kept as well, because DropTranscript calls it directly, past the
  // timing wrapper.
  m_device = sim::SimDevice::Create(L"BENCH001", m_model);
  // The wrappers are given the addresses of this object's two time counters, so the object must
  // stay where it is; the deleted copy operations see to that.
  m_plug = platform::usb::PlugInProcessDevice(std::make_shared<TimedUsbDevice>(m_device, &m_deviceNanos));
  platform::pnp::EnsureDeviceKey(m_device->Identity());
  m_path = platform::usb::DeviceInterfacePath(m_device->Identity());
  // Manual-reset and signalled from the start, so a wait on it returns at once and does not use it
  // up. The handle stays open because a named event disappears with its last handle.
  m_powerOn = CreateEventW(nullptr, TRUE, TRUE, PowerOnEventName(m_path).c_str());
}

// The members are destroyed after this body, so the device is still plugged in while the driver
// closes its handle. The handle is null when Start never got past the open.
InProcessScanner::~InProcessScanner() {
  std::string ignored;
  if (m_handle != nullptr) Call(ZELLLD_CC_CLOSE, nullptr, nullptr, nullptr, 0, nullptr, nullptr, ignored);
  if (m_powerOn != nullptr) CloseHandle(m_powerOn);
}

bool InProcessScanner::Call(DWORD code, const wchar_t* in, std::wstring* out, BYTE* pIn, size_t sizeIn, BYTE* pOut,
                            size_t* sizeOut, std::string& error) {
  BSTR outText = nullptr;
  BSTR result = nullptr;
  // A null out is passed on as null, so the driver gets a place for the text only when the caller
  // wants it.
  const BOOL ok = ControlImpl(m_handle, code, in, out != nullptr ? &outText : nullptr, pIn, sizeIn, pOut, sizeOut,
                              &result);
  // The length comes from the BSTR, not from a terminator, and the text is copied before both
  // strings are freed below.
  if (out != nullptr) *out = outText != nullptr ? std::wstring(outText, SysStringLen(outText)) : std::wstring();
  const std::wstring resultText = result != nullptr ? std::wstring(result, SysStringLen(result)) : std::wstring();
  SysFreeString(outText);
  SysFreeString(result);
  // Error is written on failure only, which lets Start put the name of the failed step in front of
  // it.
  if (!ok) error = Narrow(resultText);
  return ok != FALSE;
}

bool InProcessScanner::Start(const ScanChoice& choice, std::string& error) {
  // The open hands back its handle as raw bytes in the output buffer. A failure in a later step
  // leaves m_handle set, so the destructor still closes it.
  BYTE handle[sizeof(void*)] = {};
  size_t handleSize = sizeof handle;
  if (!Call(ZELLLD_CC_OPEN, m_path.c_str(), nullptr, nullptr, 0, handle, &handleSize, error)) {
    error = "open: " + error;
    return false;
  }
  std::memcpy(&m_handle, handle, sizeof m_handle);

  std::wstring supported;
  if (!Call(ZELLLD_CC_GET_SUPPORTED, nullptr, &supported, nullptr, 0, nullptr, nullptr, error)) {
    error = "supported settings: " + error;
    return false;
  }
  MSXML6StoreSTL doc;
  // Simplex touches the front source only and leaves Back1 as the supported document has it.
  if (!doc.ParseXML(supported.c_str()) || !ChooseStream(doc, L"Front1", L"1", choice.mode) ||
      (choice.duplex && !ChooseStream(doc, L"Back1", L"2", choice.mode))) {
    error = "the supported settings lack the streams of " + ChoiceName(choice);
    return false;
  }
  std::wstring request;
  doc.GetXML(request);
  if (!Call(ZELLLD_CC_SET_CURRENT, request.c_str(), nullptr, nullptr, 0, nullptr, nullptr, error)) {
    error = "set settings: " + error;
    return false;
  }
  // Asks the driver for the settings it now holds instead of keeping the request; CurrentSettings
  // returns this document.
  if (!Call(ZELLLD_CC_GET_CURRENT, nullptr, &m_current, nullptr, 0, nullptr, nullptr, error)) {
    error = "current settings: " + error;
    return false;
  }
  DWORD timeout = 0;
  if (!Call(ZELLLD_CC_LOCK, nullptr, nullptr, reinterpret_cast<BYTE*>(&timeout), sizeof timeout, nullptr, nullptr,
            error)) {
    error = "lock: " + error;
    return false;
  }
  return true;
}

ReadOutcome InProcessScanner::Read(BYTE* buffer, size_t size) {
  ReadOutcome outcome;
  BSTR meta = nullptr;
  // Goes in as the room in the buffer and comes back as the count of bytes, which the outcome
  // reports.
  size_t actual = size;
  DWORD boundary = 0;
  const BOOL ok = ReadImpl(m_handle, buffer, &actual, &meta, &boundary);
  // On failure the metadata string carries the result document. Without one the code is
  // 0xFFFFFFFF, so the failure still shows as nonzero.
  if (!ok) outcome.code = meta != nullptr ? ErrorCodeOf(std::wstring(meta, SysStringLen(meta))) : 0xFFFFFFFFu;
  SysFreeString(meta);
  outcome.bytes = actual;
  outcome.boundary = boundary;
  return outcome;
}

void InProcessScanner::DropTranscript() { m_device->ClearTranscript(); }

}  // namespace lmn45::bench
