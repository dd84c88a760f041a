// The stand-in of the device's TWAIN data source: DS_Entry answers the triplets the hardware
// module sends, from a table of capabilities, and the test controls of TwainSourceControl.h
// change what it answers. The application's source scans its jobs from the scanner through the
// stack (StackPages.h); a source that a test reset makes its pages itself (SourcePages.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "hosts/twainsource/SourcePages.h"
#include "hosts/twainsource/StackPages.h"
#include "hosts/twainsource/TwainSourceControl.h"
#include "platform/base/GlobalMemory.h"
#include "platform/base/WinTypes.h"
#include "platform/module/Module.h"

namespace {

using Triplet = std::tuple<TW_UINT32, TW_UINT16, TW_UINT16>;

// An empty offered list means that any value is accepted and that MSG_GET answers with a single
// value. A refusal is active while refuseReturn differs from TWRC_SUCCESS. Capabilities
// initialises this type by position, so the order of the first three fields matters.
struct Capability {
  TW_UINT16 itemType = TWTY_BOOL;
  TW_UINT32 current = 0;
  std::vector<TW_UINT32> offered;
  TW_UINT16 refuseReturn = TWRC_SUCCESS;
  TW_UINT32 refuseValue = kAnyValue;
  TW_UINT16 refuseCondition = TWCC_SUCCESS;
  // A container stored here is sent as it stands and takes precedence over one built from current
  // and offered.
  std::map<TW_UINT16, std::pair<TW_UINT16, std::vector<BYTE>>> answers;  // msg -> container
  TW_UINT16 lastSetType = 0;
  std::vector<BYTE> lastSet;
};

// The one state behind DS_Entry and the test controls. The exported functions take the lock; the
// helpers that receive a Source& expect it to be held and do not lock, since the mutex is not
// recursive.
struct Source {
  std::mutex lock;
  TW_UINT32 groups = DG_CONTROL | DG_IMAGE | DF_DS2;
  TW_ENTRYPOINT entry{};
  bool hasEntry = false;
  bool open = false;
  TW_IDENTITY self{};
  TW_IDENTITY application{};
  // Holds the reason of the last failure until DAT_STATUS reads it, which sets it back to success.
  TW_UINT16 condition = TWCC_SUCCESS;
  // Looked up in DS_Entry before the normal handling; a triplet found here never reaches Answer.
  std::map<Triplet, std::pair<TW_UINT16, TW_UINT16>> results;
  std::map<Triplet, bool> throws;
  std::map<TW_UINT16, Capability> caps;
  std::vector<TwainSourceTriplet> transcript;
  std::vector<TwainSourceSetting> settings;  // every capability MSG_SET, in order
  TW_IMAGELAYOUT layout{};
  std::vector<BYTE> grayResponse, rgbResponse, customData;
  // The input selection: its entries, whether each one's camera is enabled, the current one.
  std::vector<std::string> inputs;
  // Runs parallel to inputs: both lists have the same length, and input indexes both.
  std::vector<bool> cameras;
  size_t input = 0;
  TW_UINT16 inputType = TWTY_STR255;
  // The job: sheets in the feeder, how the transfer is announced, failures per image, the
  // JPEG bytes of each image, extended information.
  TW_UINT32 sheets = 1;
  TW_UINT16 announce = kAnnounceInside;
  std::map<TW_UINT32, TW_UINT16> failures;  // image -> condition
  std::vector<BYTE> jpeg;
  std::string printerText;
  bool hasPrinterText = false;
  std::vector<std::pair<TW_UINT32, std::string>> barcodes;
  TW_UINT32 barcodeCount = 0;
  TW_UINT32 pageItem = 0;
  bool hasPageItem = false;
  bool enabled = false;
  bool eventPending = false;
  TW_UINT32 images = 0;  // in the job
  TW_UINT32 image = 0;   // the current one
  // Progress within the current image, in rows here and in bytes for JPEG below; Pending sets both
  // to 0 when it moves to the next image.
  TW_UINT32 rowsDone = 0;
  size_t jpegDone = 0;
  bool imageFailed = false;
  TW_UINT32 overReport = 0;  // added to BytesWritten of every transfer
  // Has to be joined before it is assigned again, because assigning to a joinable std::thread ends
  // the process.
  std::thread announcer;
  // Where the pages come from: the scanner through the stack (the application's source), or
  // made here (a test's source, once it reset the source), and the job's sides from the stack.
  bool madePages = false;
  std::vector<StackSide> stackSides;
};

Source& State() {
  static Source source;
  return source;
}

void DefaultCaps(Source& s) {
  s.caps.clear();
  auto add = [&](TW_UINT16 cap, TW_UINT16 type, TW_UINT32 current, std::vector<TW_UINT32> offered = {}) {
    Capability c;
    c.itemType = type;
    c.current = current;
    c.offered = std::move(offered);
    s.caps[cap] = c;
  };
  add(CAP_INDICATORS, TWTY_BOOL, 1);
  add(ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE, {TWSX_NATIVE, TWSX_MEMORY});
  add(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES, {TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS});
  add(CAP_FEEDERENABLED, TWTY_BOOL, 1);
  add(CAP_FEEDERLOADED, TWTY_BOOL, 1);
  add(CAP_AUTOMATICSENSEMEDIUM, TWTY_BOOL, 0);
  add(CAP_ZEL_CW4SESSION, TWTY_BOOL, 0);
  // As a signed 16-bit number this is -1, which in TWAIN stands for as many images as there are.
  add(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF);
  // A TW_FIX32 is held with its whole part in the low 16 bits and the fraction in the high ones,
  // so whole numbers such as 300 are written as they are.
  add(ICAP_XRESOLUTION, TWTY_FIX32, 300, {100, 150, 200, 300, 400, 500, 600});
  add(CAP_DUPLEXENABLED, TWTY_BOOL, 0);
  add(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW, {TWPT_BW, TWPT_GRAY, TWPT_RGB});
  add(ICAP_COMPRESSION, TWTY_UINT16, TWCP_NONE, {TWCP_NONE, TWCP_JPEG});
  add(ICAP_BITDEPTHREDUCTION, TWTY_UINT16, TWBR_THRESHOLD);
  add(ICAP_BRIGHTNESS, TWTY_FIX32, 0);
  add(ICAP_CONTRAST, TWTY_FIX32, 0);
  add(ICAP_THRESHOLD, TWTY_FIX32, 128);
  add(ICAP_PHYSICALWIDTH, TWTY_FIX32, 0x80000008);  // 8.5 inches (Whole | Frac << 16)
  add(ICAP_PHYSICALHEIGHT, TWTY_FIX32, 14);
  add(ICAP_MINIMUMWIDTH, TWTY_FIX32, 2);
  add(ICAP_MINIMUMHEIGHT, TWTY_FIX32, 2);
  add(CAP_ZEL_JPEGTRANSFER, TWTY_BOOL, 0);
  add(ICAP_JPEGQUALITY, TWTY_INT16, 80);
  add(CAP_AUTOFEED, TWTY_BOOL, 1);
  add(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, TWDF_ULTRASONIC);
  add(CAP_DOUBLEFEEDDETECTIONRESPONSE, TWTY_UINT16, 0);
  add(CAP_ZEL_ENDORSER, TWTY_UINT16, 0);
  add(CAP_ZEL_INPUTFLAGS, TWTY_UINT16, 0);
  add(CAP_ZEL_PAGEVALUE, TWTY_UINT16, 0);
  add(ICAP_SUPPORTEDSIZES, TWTY_UINT16, 0);
  add(ICAP_ORIENTATION, TWTY_UINT16, 0);
}

// Leaves the entry point, the open flag and both identities alone, so a connection the module has
// made survives a reset. The counters of the running image are not touched either; Enable sets
// them for the next job.
void Reset(Source& s, bool madePages) {
  s.madePages = madePages;
  s.groups = DG_CONTROL | DG_IMAGE | DF_DS2;
  s.condition = TWCC_SUCCESS;
  s.results.clear();
  s.throws.clear();
  s.transcript.clear();
  s.settings.clear();
  s.grayResponse.clear();
  s.rgbResponse.clear();
  s.customData.clear();
  s.inputs.clear();
  s.cameras.clear();
  s.input = 0;
  s.inputType = TWTY_STR255;
  s.sheets = 1;
  s.stackSides.clear();
  s.announce = kAnnounceInside;
  s.failures.clear();
  s.jpeg.clear();
  s.printerText.clear();
  s.hasPrinterText = false;
  s.barcodes.clear();
  s.barcodeCount = 0;
  s.pageItem = 0;
  s.hasPageItem = false;
  s.enabled = false;
  s.eventPending = false;
  s.overReport = 0;
  // A letter page in inches.
  s.layout = TW_IMAGELAYOUT{{{0, 0}, {0, 0}, {8, 0x8000}, {11, 0}}, 1, 1, 1};
  DefaultCaps(s);
}

bool EnsureDefaults() {
  // The initialiser of a local static runs once, even with several threads calling. It runs
  // without the source's lock, so the exported functions call this first. The false makes the
  // scanner the origin of pages until LMN45DS_Reset.
  static bool done = (Reset(State(), false), true);
  return done;
}

// Memory comes from the module's allocator once the entry point has been handed over, otherwise
// from GlobalAlloc. Container locks the result with GlobalLock, so either way it has to be a
// global memory handle.
TW_HANDLE Allocate(Source& s, TW_UINT32 size) {
  return s.hasEntry && s.entry.DSM_MemAllocate ? s.entry.DSM_MemAllocate(size) : GlobalAlloc(GHND, size);
}

// Writes little-endian and drops the bytes beyond size: 0x0102 in 2 bytes becomes 02 01. The size
// must not exceed 4, the width of the value being shifted.
void Put(BYTE* p, SIZE_T size, TW_UINT32 value) {
  for (SIZE_T i = 0; i < size; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

// The counterpart of Put, with the same byte order and the same limit of 4 bytes.
TW_UINT32 Get(const BYTE* p, SIZE_T size) {
  TW_UINT32 v = 0;
  for (SIZE_T i = 0; i < size; ++i) v |= static_cast<TW_UINT32>(p[i]) << (8 * i);
  return v;
}

SIZE_T ItemSize(TW_UINT16 type) {
  // Types not named here, TWTY_BOOL among them, count as 2 bytes. The text types do not belong
  // here; StringSize handles them.
  return type == TWTY_INT8 || type == TWTY_UINT8 ? 1 : (type == TWTY_INT32 || type == TWTY_UINT32 || type == TWTY_FIX32) ? 4 : 2;
}

// The new handle goes to the caller of the source, which has to free it. A failed allocation gives
// null, and the capability functions answer that with TWCC_LOWMEMORY.
TW_HANDLE Container(Source& s, const std::vector<BYTE>& bytes) {
  TW_HANDLE handle = Allocate(s, static_cast<TW_UINT32>(bytes.size()));
  if (!handle) return nullptr;
  BYTE* p = static_cast<BYTE*>(GlobalLock(handle));
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(handle);
  return handle;
}

// The return code alone does not tell the reason; the condition stays in the state until the
// module asks for it with DAT_STATUS.
TW_UINT16 Fail(Source& s, TW_UINT16 condition) {
  s.condition = condition;
  return TWRC_FAILURE;
}

// One MSG_SET into the settings list: its item type, item count and first item (or text).
void Record(Source& s, TW_UINT16 cap, TW_UINT16 conType, const BYTE* p, SIZE_T size) {
  TwainSourceSetting setting{};
  setting.cap = cap;
  setting.conType = conType;
  if (size >= 2) setting.itemType = static_cast<TW_UINT16>(Get(p, 2));
  // Containers are packed: the items follow the type (2 bytes) in a single value, type and count
  // (6) in an array, and type, count, current index and default index (14) in an enumeration.
  SIZE_T offset = conType == TWON_ONEVALUE ? 2 : conType == TWON_ARRAY ? 6 : 14;
  setting.count = conType == TWON_ONEVALUE ? 1 : size >= 6 ? Get(p + 2, 4) : 0;
  // The copy stops at the container's end, at a zero byte or one short of the text field, so the
  // zeroed setting keeps its terminator.
  if (setting.itemType >= TWTY_STR32 && setting.itemType <= TWTY_STR255) {
    SIZE_T n = 0;
    while (offset + n < size && n + 1 < sizeof(setting.text) && p[offset + n]) ++n;
    std::memcpy(setting.text, p + offset, n);
  } else if (setting.count > 0) {
    SIZE_T item = ItemSize(setting.itemType);
    // An item that would reach past the container is not read, and the value stays 0.
    if (offset + item <= size) setting.value = Get(p + offset, item);
  }
  s.settings.push_back(setting);
}

SIZE_T StringSize(TW_UINT16 type) {
  switch (type) {
    case TWTY_STR32: return sizeof(TW_STR32);
    case TWTY_STR64: return sizeof(TW_STR64);
    case TWTY_STR128: return sizeof(TW_STR128);
    default: return sizeof(TW_STR255);
  }
}

// The input selection as texts of its string type, and the camera state of the selected input.
TW_UINT16 InputSelection(Source& s, TW_UINT16 msg, pTW_CAPABILITY capability) {
  // Needs at least one input, which Capabilities checks before it calls here; the single-value
  // answer indexes the list directly.
  const SIZE_T textSize = StringSize(s.inputType);
  if (msg == MSG_SET) {
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(capability->hContainer));
    if (!p) return Fail(s, TWCC_BADVALUE);
    SIZE_T size = GlobalSize(capability->hContainer);
    Record(s, capability->Cap, capability->ConType, p, size);
    std::string text;
    // The text starts right after the 2-byte item type and ends at a zero byte or at the
    // container's end.
    for (SIZE_T i = 2; i < size && p[i]; ++i) text.push_back(static_cast<char>(p[i]));
    GlobalUnlock(capability->hContainer);
    for (size_t i = 0; i < s.inputs.size(); ++i)
      if (s.inputs[i] == text) {
        // The text has to match an entry exactly. An unknown one leaves the selection as it was
        // and fails with TWCC_BADVALUE.
        s.input = i;
        return TWRC_SUCCESS;
      }
    return Fail(s, TWCC_BADVALUE);
  }
  std::vector<BYTE> bytes;
  if (msg == MSG_GET) {
    capability->ConType = TWON_ENUMERATION;
    // Bytes 6 to 9 receive the current index, and the default index in bytes 10 to 13 stays 0.
    // With three inputs of type TWTY_STR32 the container takes 14 + 3 * sizeof(TW_STR32) bytes.
    bytes.assign(14 + textSize * s.inputs.size(), 0);
    Put(bytes.data(), 2, s.inputType);
    Put(bytes.data() + 2, 4, static_cast<TW_UINT32>(s.inputs.size()));
    Put(bytes.data() + 6, 4, static_cast<TW_UINT32>(s.input));
    for (size_t i = 0; i < s.inputs.size(); ++i)
      std::memcpy(bytes.data() + 14 + textSize * i, s.inputs[i].c_str(), std::min(s.inputs[i].size(), textSize - 1));
  } else {
    capability->ConType = TWON_ONEVALUE;
    bytes.assign(2 + textSize, 0);
    Put(bytes.data(), 2, s.inputType);
    // Copying at most textSize - 1 characters into the zeroed buffer keeps the text terminated,
    // even when it had to be cut.
    std::memcpy(bytes.data() + 2, s.inputs[s.input].c_str(), std::min(s.inputs[s.input].size(), textSize - 1));
  }
  capability->hContainer = Container(s, bytes);
  return capability->hContainer ? TWRC_SUCCESS : Fail(s, TWCC_LOWMEMORY);
}

TW_UINT16 Capabilities(Source& s, TW_UINT16 msg, pTW_CAPABILITY capability) {
  if (!capability) return Fail(s, TWCC_BADVALUE);
  if (capability->Cap == CAP_ZEL_INPUTSELECTION && !s.inputs.empty()) return InputSelection(s, msg, capability);
  // The camera state belongs to the selected input, so the entry is rebuilt from the cameras list
  // whenever it is read.
  if (capability->Cap == CAP_CAMERAENABLED && !s.inputs.empty() && msg != MSG_SET)
    s.caps[CAP_CAMERAENABLED] = Capability{TWTY_BOOL, s.cameras[s.input] ? 1u : 0u, {}};
  auto it = s.caps.find(capability->Cap);
  if (it == s.caps.end()) {
    // A set of an unknown capability is refused, yet still recorded, so that a test can see what
    // the module tried.
    if (msg == MSG_SET) {
      const BYTE* p = static_cast<const BYTE*>(GlobalLock(capability->hContainer));
      if (p) Record(s, capability->Cap, capability->ConType, p, GlobalSize(capability->hContainer));
      GlobalUnlock(capability->hContainer);
    }
    return Fail(s, TWCC_CAPUNSUPPORTED);
  }
  Capability& cap = it->second;
  if (msg == MSG_SET) {
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(capability->hContainer));
    if (!p) return Fail(s, TWCC_BADVALUE);
    SIZE_T size = GlobalSize(capability->hContainer);
    Record(s, capability->Cap, capability->ConType, p, size);
    // Kept before the value is judged, so LMN45DS_LastSet also shows a set that is refused below.
    cap.lastSetType = capability->ConType;
    cap.lastSet.assign(p, p + size);
    SIZE_T offset = capability->ConType == TWON_ONEVALUE ? 2 : capability->ConType == TWON_ARRAY ? 6 : 14;
    bool hasItem = capability->ConType == TWON_ONEVALUE || (size >= 6 && Get(p + 2, 4) > 0);
    SIZE_T itemSize = ItemSize(cap.itemType);
    // The item is read in the capability's own size, not in that of the type named in the
    // container. An empty or too short container counts as setting the current value again.
    TW_UINT32 value = hasItem && offset + itemSize <= size ? Get(p + offset, itemSize) : cap.current;
    GlobalUnlock(capability->hContainer);
    // A requested refusal comes before the check of offered values, and in both cases the current
    // value stays unchanged.
    if (cap.refuseReturn != TWRC_SUCCESS && (cap.refuseValue == kAnyValue || cap.refuseValue == value)) {
      s.condition = cap.refuseCondition;
      return cap.refuseReturn;
    }
    // A capability that offers values takes only those, as a device's source does.
    if (!cap.offered.empty() && std::find(cap.offered.begin(), cap.offered.end(), value) == cap.offered.end())
      return Fail(s, TWCC_BADVALUE);
    cap.current = value;
    return TWRC_SUCCESS;
  }
  // Filled by LMN45DS_SetAnswer, separately for each message, so MSG_GET can be answered
  // differently from the other reading messages.
  auto answer = cap.answers.find(msg);
  std::vector<BYTE> bytes;
  if (answer != cap.answers.end()) {
    capability->ConType = answer->second.first;
    bytes = answer->second.second;
  } else if (msg == MSG_GET && !cap.offered.empty()) {
    capability->ConType = TWON_ENUMERATION;
    SIZE_T item = ItemSize(cap.itemType);
    bytes.assign(14 + item * cap.offered.size(), 0);
    Put(bytes.data(), 2, cap.itemType);
    Put(bytes.data() + 2, 4, static_cast<TW_UINT32>(cap.offered.size()));
    for (size_t i = 0; i < cap.offered.size(); ++i) {
      // The index stays 0 if the current value is not among those offered. The default resolutions
      // make 14 + 4 * 7 = 42 bytes, with index 3 for 300.
      if (cap.offered[i] == cap.current) Put(bytes.data() + 6, 4, static_cast<TW_UINT32>(i));
      Put(bytes.data() + 14 + item * i, item, cap.offered[i]);
    }
  } else {
    capability->ConType = TWON_ONEVALUE;
    // The value takes 4 bytes whatever its type; for a 2-byte type the low half comes first, so
    // the reader finds it at the same place.
    bytes.assign(6, 0);
    Put(bytes.data(), 2, cap.itemType);
    Put(bytes.data() + 2, 4, cap.current);
  }
  capability->hContainer = Container(s, bytes);
  return capability->hContainer ? TWRC_SUCCESS : Fail(s, TWCC_LOWMEMORY);
}

// Blocks until the announcing thread has returned from the module's entry point; without a started
// thread it does nothing.
void StopAnnouncer(Source& s) {
  if (s.announcer.joinable()) s.announcer.join();
}

// Calls the module's entry point with a message for the application, by DAT_NULL or by
// DAT_CALLBACK (without the source's lock: the module may call back into it).
TW_UINT16 Deliver(DSMENTRYPROC entry, TW_IDENTITY self, TW_IDENTITY destination, TW_UINT16 message, bool byCallback) {
  // Both identities are this call's own copies, so the pointers stay valid for its whole length,
  // on the announcing thread too.
  if (!byCallback) return entry(&self, &destination, DG_CONTROL, DAT_NULL, message, nullptr);
  TW_CALLBACK callback{nullptr, 0, static_cast<TW_INT16>(message)};
  return entry(&self, &destination, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &callback);
}

TW_UINT32 Current(Source& s, TW_UINT16 cap) {
  auto it = s.caps.find(cap);
  // An unknown capability reads as 0, which the callers take as switched off.
  return it == s.caps.end() ? 0 : it->second.current;
}

// Also the divisor that turns an image index into sheet and side, so images are numbered front,
// back, front, back in duplex.
TW_UINT32 Sides(Source& s) { return Current(s, CAP_DUPLEXENABLED) ? 2 : 1; }

SourcePageFormat Format(Source& s) {
  SourcePageFormat format;
  format.pixelType = static_cast<TW_UINT16>(Current(s, ICAP_PIXELTYPE));
  // Resolution and frame in inches (the source keeps inches): the nearest whole dots.
  int64_t dpi = static_cast<int16_t>(Current(s, ICAP_XRESOLUTION) & 0xFFFF);
  // Works in 1/65536 inch to stay with whole numbers. A width of 8.5 inches is 557056; times 300
  // dpi, plus 32768 for rounding, divided by 65536, this gives 2550 pixels.
  auto inches = [](TW_FIX32 f) { return static_cast<int64_t>(f.Whole) * 65536 + f.Frac; };
  int64_t width = ((inches(s.layout.Frame.Right) - inches(s.layout.Frame.Left)) * dpi + 32768) / 65536;
  int64_t lines = ((inches(s.layout.Frame.Bottom) - inches(s.layout.Frame.Top)) * dpi + 32768) / 65536;
  // A frame whose right edge is not beyond its left gives width 0 instead of wrapping to a huge
  // unsigned number.
  format.width = width > 0 ? static_cast<TW_UINT32>(width) : 0;
  format.lines = lines > 0 ? static_cast<TW_UINT32>(lines) : 0;
  return format;
}

// The side of the current image when the job came from the stack, else null.
const StackSide* StackImage(Source& s) {
  // Also null for the image that ScanJob adds for a failure, as it has an index but no side.
  return !s.madePages && s.image < s.stackSides.size() ? &s.stackSides[s.image] : nullptr;
}

// The current image's format: the scanned side's, or the one made from the capabilities.
SourcePageFormat ImageFormat(Source& s) {
  const StackSide* side = StackImage(s);
  return side ? side->format : Format(s);
}

bool Jpeg(Source& s) {
  // A scanned side knows whether it is JPEG; made pages follow the compression capability.
  const StackSide* side = StackImage(s);
  return side ? side->jpeg : Current(s, ICAP_COMPRESSION) == TWCP_JPEG;
}

// The job from the scanner: its sides, a failure after the last one scanned as that image's.
TW_UINT16 ScanJob(Source& s) {
  StackJobRequest request;
  request.pixelType = static_cast<TW_UINT16>(Current(s, ICAP_PIXELTYPE));
  // Takes the whole part of the TW_FIX32 and leaves the fraction out.
  request.resolution = static_cast<TW_UINT16>(Current(s, ICAP_XRESOLUTION) & 0xFFFF);
  request.duplex = Current(s, CAP_DUPLEXENABLED) != 0;
  request.jpeg = Current(s, ICAP_COMPRESSION) == TWCP_JPEG;
  request.jpegQuality = static_cast<TW_UINT16>(Current(s, ICAP_JPEGQUALITY));
  s.stackSides.clear();
  TW_UINT16 condition = TWCC_OPERATIONERROR;
  // Stands if the module or its export is not found; otherwise the job writes its own message on
  // failure.
  std::string error = "LMN45Stack.dll cannot be loaded";
  // Loaded once and kept: its COM objects are gone after each job, its code stays.
  static const auto scanJob = [] {
    // Runs once per process, and a null result is kept as well, so a failed load is not tried
    // again.
    HMODULE module = LoadLibraryW(kStackModule);
    return module ? reinterpret_cast<LMN45STACK_SCANJOB>(GetProcAddress(module, "LMN45Stack_ScanJob")) : nullptr;
  }();
  const bool scanned = scanJob && scanJob(&request, &s.stackSides, &condition, &error);
  if (!scanned) std::fprintf(stderr, "LMN45.ds: %s\n", error.c_str());
  // A job that succeeds without a single side is reported as an empty feeder.
  if (s.stackSides.empty()) return Fail(s, scanned ? TWCC_NOMEDIA : condition);
  s.images = static_cast<TW_UINT32>(s.stackSides.size());
  // The failure becomes one more image. With three sides scanned before a paper jam, failures[3]
  // holds the jam and images is 4: the module receives three images, and the fourth transfer
  // fails.
  if (!scanned) s.failures[s.images++] = condition;
  return TWRC_SUCCESS;
}

TW_UINT16 Enable(Source& s) {
  // Failures of the previous scan would hit the wrong images of this one. For made pages the test
  // has set them, so they stay.
  if (!s.madePages) s.failures.clear();
  if (!s.madePages) {
    if (TW_UINT16 result = ScanJob(s); result != TWRC_SUCCESS) return result;
  } else {
    if (s.sheets == 0) return Fail(s, TWCC_NOMEDIA);
    // Two sheets in duplex make 4 images.
    s.images = s.sheets * Sides(s);
  }
  // The whole job state is set before the announcement, because the module may start on the images
  // as soon as the message reaches it.
  s.enabled = true;
  s.image = 0;
  s.rowsDone = 0;
  s.jpegDone = 0;
  s.imageFailed = false;
  s.eventPending = false;
  TW_IDENTITY self = s.self, destination = s.application;
  DSMENTRYPROC entry = s.hasEntry ? s.entry.DSM_Entry : nullptr;
  if (!entry) return TWRC_SUCCESS;
  switch (s.announce) {
    // The message arrives while the module's enabling call is still running.
    case kAnnounceInside: Deliver(entry, self, destination, MSG_XFERREADY, false); break;
    case kAnnounceCloseRequest: Deliver(entry, self, destination, MSG_CLOSEDSREQ, false); break;
    case kAnnounceThreadNull:
    case kAnnounceThreadCallback: {
      StopAnnouncer(s);
      bool byCallback = s.announce == kAnnounceThreadCallback;
      // The thread captures the entry point, the identities and the flag by value and does not
      // touch the shared state.
      s.announcer = std::thread([=] { Deliver(entry, self, destination, MSG_XFERREADY, byCallback); });
      break;
    }
    // Nothing is sent here; the next MSG_PROCESSEVENT hands the message out.
    case kAnnounceProcessEvent: s.eventPending = true; break;
    default: break;  // never
  }
  return TWRC_SUCCESS;
}

TW_UINT16 ImageInfo(Source& s, pTW_IMAGEINFO info) {
  if (!s.enabled || s.image >= s.images) return Fail(s, TWCC_SEQERROR);
  SourcePageFormat format = ImageFormat(s);
  *info = TW_IMAGEINFO{};
  const StackSide* side = StackImage(s);
  TW_UINT32 res = side ? side->resolution : Current(s, ICAP_XRESOLUTION);
  // Splits the stored form into whole and fraction: 300 gives Whole 300 and Frac 0. A scanned
  // side's resolution is a plain number and passes through the same way.
  info->XResolution = info->YResolution = TW_FIX32{static_cast<TW_INT16>(res & 0xFFFF), static_cast<TW_UINT16>(res >> 16)};
  info->ImageWidth = static_cast<TW_INT32>(format.width);
  info->ImageLength = static_cast<TW_INT32>(format.lines);
  info->SamplesPerPixel = format.pixelType == TWPT_RGB ? 3 : 1;
  // The number of samples was set just above, so RGB fills three entries with 8, grey one with 8
  // and bitonal one with 1.
  for (int i = 0; i < info->SamplesPerPixel; ++i) info->BitsPerSample[i] = format.pixelType == TWPT_BW ? 1 : 8;
  info->BitsPerPixel = static_cast<TW_INT16>(format.BitsPerPixel());
  info->PixelType = static_cast<TW_INT16>(format.pixelType);
  info->Compression = Jpeg(s) ? TWCP_JPEG : TWCP_NONE;
  return TWRC_SUCCESS;
}

TW_UINT16 MemoryTransfer(Source& s, pTW_IMAGEMEMXFER transfer) {
  if (!s.enabled || s.image >= s.images || !transfer) return Fail(s, TWCC_SEQERROR);
  auto failure = s.failures.find(s.image);
  if (failure != s.failures.end()) {
    // Remembered so that Pending reports the same condition again when the module ends this image.
    s.imageFailed = true;
    return Fail(s, failure->second);
  }
  SourcePageFormat format = ImageFormat(s);
  const TW_UINT32 row = format.BytesPerRow();
  BYTE* out = static_cast<BYTE*>(transfer->Memory.TheMem);
  const StackSide* side = StackImage(s);
  const std::vector<BYTE>& jpeg = side ? side->bytes : s.jpeg;
  const TW_UINT32 length = transfer->Memory.Length;
  transfer->Compression = Jpeg(s) ? TWCP_JPEG : TWCP_NONE;
  transfer->BytesPerRow = row;
  transfer->Columns = format.width;
  transfer->XOffset = 0;
  transfer->YOffset = s.rowsDone;
  if (Jpeg(s)) {
    // The JPEG data is one stream cut to the buffer, without regard to rows. With a 65536-byte
    // buffer, 150000 bytes go out as 65536, 65536 and 18928, and the third call returns
    // TWRC_XFERDONE.
    size_t n = std::min<size_t>(length, jpeg.size() - s.jpegDone);
    if (n) std::memcpy(out, jpeg.data() + s.jpegDone, n);
    s.jpegDone += n;
    transfer->BytesWritten = static_cast<TW_UINT32>(n);
    transfer->Rows = 0;
    return s.jpegDone >= jpeg.size() ? TWRC_XFERDONE : TWRC_SUCCESS;
  }
  // Whole rows only. With 320 bytes per row, a 65536-byte buffer takes 204 of them; a page of 3300
  // lines needs 16 such calls and a 17th with the last 36. The test of row avoids a division by
  // zero for an image without width.
  TW_UINT32 rows = row ? std::min(length / row, format.lines - s.rowsDone) : 0;
  if (side) {
    // The offset is computed as size_t, so it cannot wrap at 32 bits on a 64-bit build.
    if (rows) std::memcpy(out, side->bytes.data() + size_t{s.rowsDone} * row, size_t{rows} * row);
  } else {
    // In duplex, image 3 gives 3 / 2 + 1 = sheet 2 and 3 % 2 + 1 = side 2, the back.
    const TW_UINT32 sheet = s.image / Sides(s) + 1, sideNumber = s.image % Sides(s) + 1;
    for (TW_UINT32 i = 0; i < rows; ++i) MakeSourceLine(format, sheet, sideNumber, s.rowsDone + i, out + i * row);
  }
  s.rowsDone += rows;
  transfer->Rows = rows;
  transfer->BytesWritten = rows * row + s.overReport;
  return s.rowsDone >= format.lines ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 Pending(Source& s, TW_UINT16 msg, pTW_PENDINGXFERS pending) {
  TW_UINT16 result = TWRC_SUCCESS;
  if (msg == MSG_ENDXFER && s.enabled) {
    auto failure = s.failures.find(s.image);
    // The failure is repeated only if a transfer has run into it. The image is passed over all the
    // same, so the next one can follow.
    if (s.imageFailed && failure != s.failures.end()) result = Fail(s, failure->second);
    ++s.image;
    s.rowsDone = 0;
    s.jpegDone = 0;
    s.imageFailed = false;
  } else {
    s.image = s.images;
  }
  // With 4 images, ending the first leaves 3 and EOJ 0; ending the fourth leaves 0 and EOJ 1.
  TW_UINT32 left = s.enabled && s.image < s.images ? s.images - s.image : 0;
  if (pending) {
    pending->Count = static_cast<TW_UINT16>(left);
    pending->EOJ = left == 0 ? 1 : 0;
  }
  return result;
}

TW_HANDLE Text(Source& s, const std::string& text) {
  std::vector<BYTE> bytes(text.begin(), text.end());
  // The terminator is part of the container, so an empty text still gets a handle to one byte.
  bytes.push_back(0);
  return Container(s, bytes);
}

// The extended information of the current image, entry by entry.
TW_UINT16 ExtendedInfo(Source& s, BYTE* data) {
  if (!s.enabled || !data) return Fail(s, TWCC_SEQERROR);
  TW_UINT32 count = 0;
  // The data is a 4-byte count followed directly by that many TW_INFO entries, for which the
  // caller provides the room. Copying them in and out avoids any demand on their alignment.
  std::memcpy(&count, data, 4);
  const TW_UINT32 sheet = s.image / Sides(s) + 1, side = s.image % Sides(s) + 1;
  // Types and texts advance separately: the second TWEI_BARCODETYPE entry of a request gets the
  // second barcode's type, however many texts were asked for in between.
  size_t barcodeType = 0, barcodeText = 0;
  for (TW_UINT32 i = 0; i < count; ++i) {
    TW_INFO info{};
    std::memcpy(&info, data + 4 + sizeof(TW_INFO) * i, sizeof(info));
    // Presets for a plain number; the cases below change what differs. Just the InfoID of the
    // incoming entry decides the answer.
    info.ItemType = TWTY_UINT32;
    info.NumItems = 1;
    info.ReturnCode = TWRC_SUCCESS;
    switch (info.InfoID) {
      case TWEI_DOCUMENTNUMBER: info.Item = 1; break;
      case TWEI_PAPERCOUNT: info.Item = sheet; break;
      case TWEI_PAGENUMBER: info.Item = sheet; break;
      case TWEI_PAGESIDE: info.Item = side; break;
      case TWEI_FRAMENUMBER: info.Item = 1; break;
      case TWEI_PIXELFLAVOR: info.Item = 0; break;
      case TWEI_PATCHCODE: info.Item = 0; break;
      case TWEI_CHAPTERNUMBER: info.Item = 1; break;
      case TWEI_ZEL_PAGEITEM:
        info.Item = s.pageItem;
        if (!s.hasPageItem) info.ReturnCode = TWRC_INFONOTSUPPORTED;
        break;
      case TWEI_PRINTERTEXT:
        info.ItemType = TWTY_HANDLE;
        // The item carries a memory handle as a number, and freeing it falls to the receiver.
        if (s.hasPrinterText) info.Item = reinterpret_cast<TW_UINTPTR>(Text(s, s.printerText));
        else info.ReturnCode = TWRC_INFONOTSUPPORTED;
        break;
      // Comes from the test separately from the list, so it may differ from the number of barcodes
      // that can be fetched.
      case TWEI_BARCODECOUNT: info.Item = s.barcodeCount; break;
      case TWEI_BARCODETYPE:
        if (barcodeType < s.barcodes.size()) info.Item = s.barcodes[barcodeType++].first;
        else info.ReturnCode = TWRC_DATANOTAVAILABLE;
        break;
      case TWEI_BARCODETEXT:
        info.ItemType = TWTY_HANDLE;
        if (barcodeText < s.barcodes.size()) info.Item = reinterpret_cast<TW_UINTPTR>(Text(s, s.barcodes[barcodeText++].second));
        else info.ReturnCode = TWRC_DATANOTAVAILABLE;
        break;
      default: info.ReturnCode = TWRC_INFONOTSUPPORTED;
    }
    std::memcpy(data + 4 + sizeof(TW_INFO) * i, &info, sizeof(info));
  }
  return TWRC_SUCCESS;
}

// The order of the tests matters: identity, entry point, status and opening are answered while the
// source is closed, and everything after the check of open fails with TWCC_SEQERROR until it is
// opened.
TW_UINT16 Answer(Source& s, pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (dat == DAT_IDENTITY && msg == MSG_ZEL_GETIDENTITY) {
    if (!data) return Fail(s, TWCC_BADVALUE);
    // Kept in the state because the source names itself with this identity in the messages it
    // sends.
    s.self = TW_IDENTITY{};
    s.self.Version.MajorNum = 1;
    s.self.Version.Language = TWLG_USA;
    s.self.Version.Country = TWCY_USA;
    std::strcpy(s.self.Version.Info, "1.0 LMN45");
    s.self.ProtocolMajor = 2;
    s.self.ProtocolMinor = 2;
    s.self.SupportedGroups = s.groups;
    std::strcpy(s.self.Manufacturer, "Kestrelon");
    std::strcpy(s.self.ProductFamily, "LMN45");
    std::strcpy(s.self.ProductName, "Kestrelon Lumerin N45");
    *static_cast<pTW_IDENTITY>(data) = s.self;
    return TWRC_SUCCESS;
  }
  if (dat == DAT_ENTRYPOINT && msg == MSG_SET) {
    auto* entry = static_cast<pTW_ENTRYPOINT>(data);
    // A different size means that the caller's structure has another layout, whose function
    // pointers could not be used.
    if (!entry || entry->Size != sizeof(TW_ENTRYPOINT)) return Fail(s, TWCC_BADVALUE);
    s.entry = *entry;
    s.hasEntry = true;
    return TWRC_SUCCESS;
  }
  if (dat == DAT_STATUS && msg == MSG_GET) {
    if (!data) return TWRC_FAILURE;
    *static_cast<pTW_STATUS>(data) = TW_STATUS{s.condition, 0};
    // The condition can be read once; a second request without a new failure gets TWCC_SUCCESS.
    s.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (dat == DAT_IDENTITY && msg == MSG_OPENDS) {
    // The entry point has to be set before the source is opened. The caller's identity is kept as
    // the destination of later messages.
    if (!s.hasEntry || !origin) return Fail(s, TWCC_SEQERROR);
    s.application = *origin;
    s.open = true;
    return TWRC_SUCCESS;
  }
  if (!s.open) return Fail(s, TWCC_SEQERROR);
  if (dat == DAT_IDENTITY && msg == MSG_CLOSEDS) {
    // The thread is waited for, so no announcement of this session arrives after the close.
    StopAnnouncer(s);
    s.open = false;
    s.enabled = false;
    return TWRC_SUCCESS;
  }
  if (dat == DAT_USERINTERFACE && msg == MSG_ENABLEDS) return Enable(s);
  if (dat == DAT_USERINTERFACE && msg == MSG_DISABLEDS) {
    StopAnnouncer(s);
    s.enabled = false;
    return TWRC_SUCCESS;
  }
  if (dat == DAT_EVENT && msg == MSG_PROCESSEVENT) {
    auto* event = static_cast<pTW_EVENT>(data);
    if (!event) return Fail(s, TWCC_BADVALUE);
    event->TWMessage = MSG_NULL;
    if (!s.eventPending) return TWRC_NOTDSEVENT;
    // The event is handed out once; the next call returns TWRC_NOTDSEVENT again.
    s.eventPending = false;
    event->TWMessage = MSG_XFERREADY;
    return TWRC_DSEVENT;
  }
  if (dat == DAT_SETUPMEMXFER && data) {
    // The smallest buffer is one row, since MemoryTransfer hands out whole rows; the largest is 1
    // MiB and the preferred one 64 KiB.
    TW_UINT32 row = ImageFormat(s).BytesPerRow();
    *static_cast<pTW_SETUPMEMXFER>(data) = TW_SETUPMEMXFER{row, 1u << 20, 64u * 1024};
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGEINFO) return ImageInfo(s, static_cast<pTW_IMAGEINFO>(data));
  if (dg == DG_IMAGE && dat == DAT_IMAGEMEMXFER) return MemoryTransfer(s, static_cast<pTW_IMAGEMEMXFER>(data));
  if (dg == DG_IMAGE && dat == DAT_ZEL_EXTIMAGEINFO) return ExtendedInfo(s, static_cast<BYTE*>(data));
  if (dat == DAT_PENDINGXFERS) return Pending(s, msg, static_cast<pTW_PENDINGXFERS>(data));
  if (dg == DG_CONTROL && dat == DAT_CAPABILITY) return Capabilities(s, msg, static_cast<pTW_CAPABILITY>(data));
  if (dg == DG_IMAGE && dat == DAT_IMAGELAYOUT && data) {
    if (msg == MSG_SET) s.layout = *static_cast<pTW_IMAGELAYOUT>(data);
    else *static_cast<pTW_IMAGELAYOUT>(data) = s.layout;
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && (dat == DAT_GRAYRESPONSE || dat == DAT_RGBRESPONSE) && msg == MSG_SET && data) {
    // The response curve carries no length, so the caller has to provide all 256 elements.
    const BYTE* p = static_cast<const BYTE*>(data);
    (dat == DAT_GRAYRESPONSE ? s.grayResponse : s.rgbResponse).assign(p, p + 256 * sizeof(TW_ELEMENT8));
    return TWRC_SUCCESS;
  }
  if (dat == DAT_CUSTOMDSDATA && msg == MSG_SET && data) {
    auto* custom = static_cast<pTW_CUSTOMDSDATA>(data);
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(custom->hData));
    // The stated length is checked against the real size of the memory block before anything is
    // copied. The lock is released on this path too.
    if (!p || GlobalSize(custom->hData) < custom->InfoLength) {
      if (p) GlobalUnlock(custom->hData);
      return Fail(s, TWCC_BADVALUE);
    }
    s.customData.assign(p, p + custom->InfoLength);
    GlobalUnlock(custom->hData);
    return TWRC_SUCCESS;
  }
  return TWRC_SUCCESS;  // the user interface, vendor messages and the other triplets
}

}  // namespace

extern "C" LMN45_EXPORT TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                           TW_MEMREF pData) {
  EnsureDefaults();
  Source& s = State();
  std::unique_lock<std::mutex> guard(s.lock);
  // Noted before anything else is decided, so the transcript also holds calls that throw or get a
  // preset result.
  s.transcript.push_back(TwainSourceTriplet{DG, DAT, MSG});
  Triplet triplet{DG, DAT, MSG};
  // The exception passes through this entry point to the module, and unwinding releases the lock.
  if (s.throws.count(triplet)) throw std::runtime_error("LMN45.ds: the test asked for an exception");
  auto result = s.results.find(triplet);
  if (result != s.results.end()) {
    // The condition is set along with the return code, so a following DAT_STATUS fits the preset
    // result. The state is otherwise left alone: a preset MSG_OPENDS, for example, does not open
    // the source.
    s.condition = result->second.second;
    return result->second.first;
  }
  return Answer(s, pOrigin, DG, DAT, MSG, pData);
}

extern "C" LMN45_EXPORT void LMN45DS_Reset() {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  StopAnnouncer(State());
  // From here on the source makes its own pages and no longer scans.
  Reset(State(), true);
}

extern "C" LMN45_EXPORT void LMN45DS_SetResult(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 returnCode,
                                               TW_UINT16 conditionCode) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  // Applies to every later call of the triplet until it is replaced or the source is reset.
  State().results[Triplet{dg, dat, msg}] = {returnCode, conditionCode};
}

extern "C" LMN45_EXPORT void LMN45DS_SetThrow(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  State().throws[Triplet{dg, dat, msg}] = true;
}

extern "C" LMN45_EXPORT void LMN45DS_SetSupportedGroups(TW_UINT32 groups) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  // The module sees the change when it next asks for the identity, because Answer copies the
  // groups into it then.
  State().groups = groups;
}

extern "C" LMN45_EXPORT void LMN45DS_SetCap(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 current,
                                            const TW_UINT32* offered, TW_UINT32 offeredCount) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  // The entry is replaced as a whole, so earlier refusals, stored answers and the last set are
  // gone. A null list leaves the capability open to any value.
  Capability c;
  c.itemType = itemType;
  c.current = current;
  if (offered) c.offered.assign(offered, offered + offeredCount);
  State().caps[cap] = c;
}

extern "C" LMN45_EXPORT void LMN45DS_RefuseSet(TW_UINT16 cap, TW_UINT32 value, TW_UINT16 returnCode,
                                               TW_UINT16 conditionCode) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  // A capability that is not in the table yet is created by this access, as a TWTY_BOOL with value
  // 0, and so becomes supported.
  Capability& c = State().caps[cap];
  c.refuseValue = value;
  c.refuseReturn = returnCode;
  c.refuseCondition = conditionCode;
}

extern "C" LMN45_EXPORT void LMN45DS_SetAnswer(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16 conType, const void* bytes,
                                               TW_UINT32 size) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  const BYTE* p = static_cast<const BYTE*>(bytes);
  State().caps[cap].answers[msg] = {conType, std::vector<BYTE>(p, p + size)};
}

extern "C" LMN45_EXPORT TW_UINT16 LMN45DS_Announce(TW_UINT32 destinationId, TW_UINT16 message, int byCallback) {
  EnsureDefaults();
  Source& s = State();
  DSMENTRYPROC entry;
  TW_IDENTITY self, destination;
  {
    // The lock covers just the copying. It is free again when the module is called, so the module
    // may call DS_Entry from within the message.
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.hasEntry || !s.entry.DSM_Entry) return TWRC_FAILURE;
    entry = s.entry.DSM_Entry;
    self = s.self;
    destination = s.application;
  }
  // Changes the local copy; the stored application identity keeps its own id.
  destination.Id = destinationId;
  if (!byCallback) return entry(&self, &destination, DG_CONTROL, DAT_NULL, message, nullptr);
  TW_CALLBACK callback{nullptr, 0, static_cast<TW_INT16>(message)};
  return entry(&self, &destination, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &callback);
}

extern "C" LMN45_EXPORT TW_UINT32 LMN45DS_TranscriptSize() {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  return static_cast<TW_UINT32>(State().transcript.size());
}

extern "C" LMN45_EXPORT TwainSourceTriplet LMN45DS_TranscriptEntry(TW_UINT32 index) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  // An index past the end gives a zero triplet, not an error.
  return index < State().transcript.size() ? State().transcript[index] : TwainSourceTriplet{0, 0, 0};
}

extern "C" LMN45_EXPORT TW_UINT32 LMN45DS_LastSet(TW_UINT16 cap, TW_UINT16* conType, void* bytes, TW_UINT32 size) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  auto it = State().caps.find(cap);
  // The result 0 means that the capability is unknown or has not been set yet.
  if (it == State().caps.end() || it->second.lastSet.empty()) return 0;
  if (conType) *conType = it->second.lastSetType;
  TW_UINT32 length = static_cast<TW_UINT32>(it->second.lastSet.size());
  std::memcpy(bytes, it->second.lastSet.data(), length < size ? length : size);
  // Returns the full length even if the buffer was smaller: of a 6-byte container, a 4-byte buffer
  // gets 4 bytes and the answer is 6.
  return length;
}

extern "C" LMN45_EXPORT int LMN45DS_IsOpen() {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  return State().open ? 1 : 0;
}

extern "C" LMN45_EXPORT TW_UINT32 LMN45DS_SettingCount() {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  return static_cast<TW_UINT32>(State().settings.size());
}

extern "C" LMN45_EXPORT TwainSourceSetting LMN45DS_Setting(TW_UINT32 index) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  return index < State().settings.size() ? State().settings[index] : TwainSourceSetting{};
}

extern "C" LMN45_EXPORT TW_UINT32 LMN45DS_Recorded(TW_UINT16 what, void* bytes, TW_UINT32 size) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  Source& s = State();
  std::vector<BYTE> layout(sizeof(TW_IMAGELAYOUT));
  // Copied into a byte vector so that all four choices below have the same type; a value of what
  // that is not named there selects the layout.
  std::memcpy(layout.data(), &s.layout, layout.size());
  const std::vector<BYTE>& data = what == DAT_GRAYRESPONSE  ? s.grayResponse
                                  : what == DAT_RGBRESPONSE ? s.rgbResponse
                                  : what == DAT_CUSTOMDSDATA ? s.customData
                                                             : layout;
  TW_UINT32 length = static_cast<TW_UINT32>(data.size());
  // A null buffer is allowed and just asks for the length.
  if (bytes && !data.empty()) std::memcpy(bytes, data.data(), length < size ? length : size);
  return length;
}

extern "C" LMN45_EXPORT void LMN45DS_SetLayout(const TW_IMAGELAYOUT* layout) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  State().layout = *layout;
}

extern "C" LMN45_EXPORT void LMN45DS_SetInputs(const char* const* names, const int* cameras, TW_UINT32 count,
                                               TW_UINT32 current, TW_UINT16 stringType) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  Source& s = State();
  s.inputs.clear();
  s.cameras.clear();
  for (TW_UINT32 i = 0; i < count; ++i) {
    // Both arrays need count entries. With count 0 the input list is empty, and Capabilities
    // treats the selection like any other capability.
    s.inputs.emplace_back(names[i]);
    s.cameras.push_back(cameras[i] != 0);
  }
  // An index out of range falls back to the first input, which keeps it valid for the lookups in
  // InputSelection.
  s.input = current < count ? current : 0;
  s.inputType = stringType;
}

extern "C" LMN45_EXPORT void LMN45DS_SetJob(TW_UINT32 sheets, TW_UINT16 announce) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  // Both values are read by the next MSG_ENABLEDS; 0 sheets make it fail with TWCC_NOMEDIA.
  State().sheets = sheets;
  State().announce = announce;
}

extern "C" LMN45_EXPORT void LMN45DS_SetImageFailure(TW_UINT32 image, TW_UINT16 conditionCode) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  // Images count from 0 across sides, so in duplex image 1 is the back of the first sheet.
  State().failures[image] = conditionCode;
}

extern "C" LMN45_EXPORT void LMN45DS_SetJpeg(const void* bytes, TW_UINT32 size) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  const BYTE* p = static_cast<const BYTE*>(bytes);
  // Every made image sends these same bytes when the compression is JPEG.
  State().jpeg.assign(p, p + size);
}

extern "C" LMN45_EXPORT void LMN45DS_SetExtendedInfo(const char* printerText, const TW_UINT32* types,
                                                     const char* const* texts, TW_UINT32 count,
                                                     TW_UINT32 reportedCount, int hasPageItem, TW_UINT32 pageItem) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  Source& s = State();
  // A null text is reported as not supported, while an empty one is delivered as an empty text.
  s.hasPrinterText = printerText != nullptr;
  s.printerText = printerText ? printerText : "";
  s.barcodes.clear();
  for (TW_UINT32 i = 0; i < count; ++i) s.barcodes.emplace_back(types[i], texts[i]);
  s.barcodeCount = reportedCount;
  s.hasPageItem = hasPageItem != 0;
  s.pageItem = pageItem;
}

extern "C" LMN45_EXPORT void LMN45DS_SetOverReport(TW_UINT32 extra) {
  EnsureDefaults();
  std::lock_guard<std::mutex> guard(State().lock);
  State().overReport = extra;
}
