// cw4host [--register MODULE] [--progid PROGID]: the scanning application's side of a hardware
// module, for trying one by hand and for the end-to-end tests. With --register it first
// registers the module at the Windows path MODULE (its DllRegisterServer), as the application's
// installer does. It lists the classes registered in the hardware modules' component category
// with their ProgIDs, creates the one named (else the first) by its ProgID, prints its answers
// one "name: value" line each, and initialises and uninitialises it when its device is
// installed. Exit code: 0 when the module initialised, 1 when it did not (or its device is not
// installed), 2 for a bad command line, a failed registration or no module.
//
// With --scan it scans between the two: CONFIG, then START, SCAN and FINISH per page until the
// module says the job is over, and writes each page into the output folder as page-NNN.pbm,
// .pgm or .ppm (colour turned back from the module's BGR to RGB), or page-NNN.jpg with the
// JPEG bytes as they came. Scan options: --resolution DPI (letter-size window), --mode
// bitonal|grey|colour, --duplex, --jpeg QUALITY, --pages N (at most N pages, then cancel),
// --options TEXT (the option text), --out FOLDER. A failed status is named on stderr and the
// exit code is 3.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "interfaces/IHardwareInterface.h"
#include "platform/base/Bstr.h"
#include "platform/base/Guid.h"
#include "platform/base/Utf.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/module/Module.h"
#include "platform/module/ProcessBits.h"
#include "platform/registry/Registry.h"

namespace {

constexpr wchar_t kCategory[] = L"{7E8EE208-5384-4bcf-8DA0-5F4ECA43D2A0}";

struct Module {
  std::wstring clsid;
  std::wstring progId;
};

std::wstring StringValue(HKEY root, const std::wstring& path, const wchar_t* name) {
  wchar_t buffer[512] = {};
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return {};
  return buffer;
}

// The classes of the category, in key order.
std::vector<Module> ModulesOfCategory() {
  std::vector<Module> modules;
  HKEY classes = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &classes) != ERROR_SUCCESS) return modules;
  for (DWORD index = 0;; ++index) {
    wchar_t name[128] = {};
    if (RegEnumKeyW(classes, index, name, 128) != ERROR_SUCCESS) break;
    std::wstring category = std::wstring(L"CLSID\\") + name + L"\\Implemented Categories\\" + kCategory;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, category.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    RegCloseKey(key);
    modules.push_back(
        Module{name, StringValue(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + name + L"\\VersionIndependentProgID", nullptr)});
  }
  RegCloseKey(classes);
  return modules;
}

struct ScanOptions {
  bool scan = false;
  LONG resolution = 300;
  _CWSCANMODE mode = CWSCANMODE_BITONAL;
  bool duplex = false;
  int jpegQuality = -1;
  int pages = 0;
  std::string options;
  std::string out = ".";
};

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

// One page into the output folder: the pixel bytes of each line (without the line padding).
bool WritePage(const ScanOptions& options, int number, const _CWSCANINFO& info, std::vector<BYTE>& data) {
  const bool jpeg = (info.Compression & 0xFFFF) == 1;
  const char* extension = jpeg ? "jpg" : info.PixelBits >= 24 ? "ppm" : info.PixelBits >= 8 ? "pgm" : "pbm";
  char name[64];
  std::snprintf(name, sizeof(name), "/page-%03d.%s", number, extension);
  std::string path = options.out + name;
  std::error_code made;
  std::filesystem::create_directories(options.out, made);  // as a scanning program makes its output folder
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = true;
  if (jpeg) {
    ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  } else {
    const LONG widthBytes = info.WidthBytes;
    const size_t pixelBytes = (static_cast<size_t>(info.WidthPixels) * info.PixelBits + 7) / 8;
    const size_t lines = widthBytes > 0 ? data.size() / static_cast<size_t>(widthBytes) : 0;
    const char* magic = info.PixelBits >= 24 ? "P6" : info.PixelBits >= 8 ? "P5" : "P4";
    std::fprintf(file, "%s\n%ld %zu\n%s", magic, static_cast<long>(info.WidthPixels), lines,
                 info.PixelBits >= 8 ? "255\n" : "");
    for (size_t line = 0; line < lines && ok; ++line) {
      BYTE* p = data.data() + line * static_cast<size_t>(widthBytes);
      if (info.PixelBits >= 24)
        for (size_t i = 0; i + 3 <= pixelBytes; i += 3) std::swap(p[i], p[i + 2]);
      ok = std::fwrite(p, 1, pixelBytes, file) == pixelBytes;
    }
  }
  ok = std::fclose(file) == 0 && ok;
  std::printf("page: %d file: %s bytes: %zu sheet: %ld side: %ld\n", number, path.c_str(), data.size(),
              static_cast<long>(info.PagesScanned), static_cast<long>(info.ActiveSide));
  return ok;
}

// The failure of a scan command, named; 0 when it succeeded.
DWORD Failure(HRESULT hr, LONG written, _CWSCANCOMMAND cmd) {
  if (SUCCEEDED(hr)) return 0;
  // CONFIG answers E_FAIL with its status in written; the other commands answer the status.
  return cmd == CWSCAN_CONFIG ? static_cast<DWORD>(written) : static_cast<DWORD>(hr);
}

int Scan(IHardwareInterface* hardware, _CWSCANINFO& info, const ScanOptions& options) {
  const LONG r = options.resolution;
  info.Xresolution = info.Yresolution = r;
  info.Window = _CWSCANWINDOW{0, 0, r * 85 / 10, r * 11};
  info.DataType = options.mode;
  info.Duplex = options.duplex ? 1 : 0;
  info.Compression = options.jpegQuality >= 0 ? (options.jpegQuality << 16) | 1 : 0;
  info.Value = options.options.empty() ? 0 : static_cast<LONG>(reinterpret_cast<ULONG_PTR>(options.options.c_str()));
  LONG written = 0;
  HRESULT hr = hardware->raw_Scan(CWSCAN_CONFIG, &info, 0, nullptr, &written);
  if (DWORD failure = Failure(hr, written, CWSCAN_CONFIG)) {
    std::fprintf(stderr, "cw4host: CONFIG failed: %s (0x%08X)\n", StatusName(failure), static_cast<unsigned>(failure));
    return 3;
  }
  // The option text is no block for the page information.
  info.Value = 0;
  std::vector<BYTE> buffer(info.MaxBufferSize > 0 ? static_cast<size_t>(info.MaxBufferSize) : 64000);
  const LONG size = static_cast<LONG>(buffer.size());
  for (int page = 1;; ++page) {
    if (options.pages > 0 && page > options.pages) {
      _CWSTATUS status = CWHARDWARE_STATUS_OK;
      hardware->raw_ScanCommand(CWSCAN_CANCELSCAN, &info, &status);
      std::printf("cancelled after %d pages\n", options.pages);
      return 0;
    }
    std::vector<BYTE> data;
    _CWSCANCOMMAND cmd = CWSCAN_START;
    for (int reads = 0;; ++reads) {
      written = 0;
      hr = hardware->raw_Scan(cmd, &info, size, buffer.data(), &written);
      if (DWORD failure = Failure(hr, written, cmd)) {
        std::fprintf(stderr, "cw4host: %s of page %d failed: %s (0x%08X)\n", cmd == CWSCAN_START ? "START" : "SCAN",
                     page, StatusName(failure), static_cast<unsigned>(failure));
        return 3;
      }
      if (written > 0) data.insert(data.end(), buffer.begin(), buffer.begin() + written);
      if (written <= 0 && cmd == CWSCAN_SCAN) break;
      if (reads > 10000000) return 3;
      cmd = CWSCAN_SCAN;
    }
    if (!WritePage(options, page, info, data)) {
      std::fprintf(stderr, "cw4host: cannot write page %d into %s\n", page, options.out.c_str());
      return 3;
    }
    hr = hardware->raw_Scan(CWSCAN_FINISH, &info, 0, nullptr, &written);
    if (DWORD failure = Failure(hr, written, CWSCAN_FINISH)) {
      std::fprintf(stderr, "cw4host: FINISH of page %d failed: %s (0x%08X)\n", page, StatusName(failure),
                   static_cast<unsigned>(failure));
      return 3;
    }
    if (info.Value == 1) {
      std::printf("scanned: %d pages\n", page);
      return 0;
    }
  }
}

std::string Narrow(const std::wstring& text) { return lmn45::platform::ToUtf8(text); }

HRESULT RegisterModule(const std::wstring& path) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  HRESULT hr = registerServer ? registerServer() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  FreeLibrary(module);
  return hr;
}

void PrintText(const char* name, HRESULT hr, BSTR value) {
  if (FAILED(hr))
    std::printf("%s: error 0x%08X\n", name, static_cast<unsigned>(hr));
  else
    std::printf("%s: %s\n", name, value ? Narrow(value).c_str() : "(null)");
  SysFreeString(value);
}

void PrintNumber(const char* name, HRESULT hr, long value) {
  if (FAILED(hr))
    std::printf("%s: error 0x%08X\n", name, static_cast<unsigned>(hr));
  else
    std::printf("%s: %ld\n", name, value);
}

}  // namespace

int main(int argc, char** argv) {
  lmn45::module::DeclareProcess32Bit();
  std::wstring wanted, registering;
  ScanOptions scan;
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--scan") == 0) {
      scan.scan = true;
    } else if (std::strcmp(argv[i], "--duplex") == 0) {
      scan.duplex = true;
    } else if (std::strcmp(argv[i], "--resolution") == 0 && value && std::atoi(argv[i + 1]) > 0) {
      scan.resolution = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--mode") == 0 && value) {
      std::string mode = argv[++i];
      if (mode == "bitonal") scan.mode = CWSCANMODE_BITONAL;
      else if (mode == "grey") scan.mode = CWSCANMODE_GREY;
      else if (mode == "colour") scan.mode = CWSCANMODE_COLOR;
      else {
        std::fprintf(stderr, "cw4host: --mode is bitonal, grey or colour\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--jpeg") == 0 && value) {
      scan.jpegQuality = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--pages") == 0 && value) {
      scan.pages = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--options") == 0 && value) {
      scan.options = argv[++i];
    } else if (std::strcmp(argv[i], "--out") == 0 && value) {
      scan.out = argv[++i];
    } else if (std::strcmp(argv[i], "--progid") == 0 && i + 1 < argc) {
      wanted = lmn45::platform::FromUtf8(argv[++i]);
    } else if (std::strcmp(argv[i], "--register") == 0 && i + 1 < argc) {
      registering = lmn45::platform::FromUtf8(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: cw4host [--register MODULE] [--progid PROGID] [--scan [--resolution DPI]\n"
                   "               [--mode bitonal|grey|colour] [--duplex] [--jpeg QUALITY] [--pages N]\n"
                   "               [--options TEXT] [--out FOLDER]]\n");
      return 2;
    }
  }
  CoInitialize(nullptr);
  if (!registering.empty()) {
    HRESULT registered = RegisterModule(registering);
    std::printf("register: 0x%08X\n", static_cast<unsigned>(registered));
    if (FAILED(registered)) {
      CoUninitialize();
      return 2;
    }
  }
  std::vector<Module> modules = ModulesOfCategory();
  for (const Module& module : modules)
    std::printf("module: %s %s\n", Narrow(module.clsid).c_str(), Narrow(module.progId).c_str());
  if (wanted.empty() && !modules.empty()) wanted = modules.front().progId;
  std::wstring clsidText = StringValue(HKEY_CLASSES_ROOT, wanted + L"\\CLSID", nullptr);
  CLSID clsid{};
  IHardwareInterface* hardware = nullptr;
  HRESULT hr = clsidText.empty() ? REGDB_E_CLASSNOTREG : CLSIDFromString(clsidText.c_str(), &clsid);
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IHardwareInterface, reinterpret_cast<void**>(&hardware));
  if (FAILED(hr) || !hardware) {
    std::fprintf(stderr, "cw4host: cannot create %s: 0x%08X\n", wanted.empty() ? "a hardware module" : Narrow(wanted).c_str(),
                 static_cast<unsigned>(hr));
    CoUninitialize();
    return 2;
  }
  std::printf("progid: %s\n", Narrow(wanted).c_str());

  // Each answer is asked for before it is printed.
  const struct {
    const char* name;
    HRESULT (IHardwareInterface::*get)(BSTR*);
  } texts[] = {
      {"FriendlyName", &IHardwareInterface::raw_get_FriendlyName},
      {"ShortName", &IHardwareInterface::raw_get_ShortName},
      {"EventNames", &IHardwareInterface::raw_get_EventNames},
      {"SupportedResolutions", &IHardwareInterface::raw_get_SupportedResolutions},
      {"SupportedImageCaps", &IHardwareInterface::raw_get_SupportedImageCaps},
  };
  for (const auto& item : texts) {
    BSTR text = nullptr;
    HRESULT got = (hardware->*item.get)(&text);
    PrintText(item.name, got, text);
  }
  SHORT events = 0;
  hr = hardware->raw_get_EventCount(&events);
  PrintNumber("EventCount", hr, events);
  LONG number = 0;
  hr = hardware->raw_get_HasMFButton(&number);
  PrintNumber("HasMFButton", hr, number);
  LONG installed = 0;
  hr = hardware->raw_IsInstalled(&installed);
  PrintNumber("IsInstalled", hr, installed);

  int exitCode = 1;
  if (installed == 1) {
    _CWSCANINFO* defaults = nullptr;
    hr = hardware->raw_GetDefaults(&defaults);
    _CWSCANINFO info = defaults ? *defaults : _CWSCANINFO{};
    CoTaskMemFree(defaults);
    _CWSTATUS status = CWHARDWARE_STATUS_OK;
    hardware->raw_ScanCommand(CWSCAN_INITIALIZE, &info, &status);
    std::printf("Initialize: 0x%08X\n", static_cast<unsigned>(status));
    if (status == CWHARDWARE_STATUS_OK) exitCode = 0;
    if (status != CWHARDWARE_STATUS_OK && scan.scan)
      std::fprintf(stderr, "cw4host: INITIALIZE failed: %s (0x%08X)\n", StatusName(status), static_cast<unsigned>(status));
    if (status == CWHARDWARE_STATUS_OK && scan.scan) exitCode = Scan(hardware, info, scan);
    _CWSTATUS adf = CWHARDWARE_STATUS_OK;
    hardware->raw_ScanCommand(CWSCAN_GETADFSTATUS, &info, &adf);
    std::printf("ADFStatus: 0x%08X\n", static_cast<unsigned>(adf));
    hardware->raw_ScanCommand(CWSCAN_UNINITIALIZE, &info, &status);
    std::printf("Uninitialize: 0x%08X\n", static_cast<unsigned>(status));
  }
  hardware->Release();
  CoUninitialize();
  return exitCode;
}
