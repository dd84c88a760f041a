// cw4host [--register MODULE] [--progid PROGID] [--scan ...]: the scanning application's side
// of a hardware module, for trying one by hand and for the end-to-end tests (see --help). With
// --register it first registers the module at the Windows path MODULE (its DllRegisterServer),
// as the application's installer does. It lists the classes registered in the hardware modules'
// component category with their ProgIDs, creates the one named (else the first) by its ProgID,
// prints its answers one "name: value" line each, and initialises and uninitialises it when its
// device is installed; with --scan it scans a job between the two (HostScan.h). Scan options the
// module cannot take are refused before anything is scanned, with the range the module reports.
// Exit code: 0 when the module initialised (and scanned), 1 when it did not (or its device is not
// installed), 2 for a bad command line, a failed registration or no module, 3 for a failed scan.
#include <cstdio>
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
#include "platform/program/CommandLine.h"
#include "platform/registry/Registry.h"
#include "tools/cw4host/HostOptions.h"
#include "tools/cw4host/HostScan.h"
#include "tools/scan/StopSignals.h"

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
  cw4host::HostOptions options;
  std::string error;
  switch (cw4host::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    case cw4host::ParseResult::Help: return lmn45::platform::program::Help(cw4host::UsageText());
    case cw4host::ParseResult::Error: return lmn45::platform::program::WrongCommandLine("cw4host", error);
    case cw4host::ParseResult::Run: break;
  }
  lmn45::platform::program::SayDefaultRoot("cw4host");
  if (options.scan) lmn45::tools::CatchStopSignals();
  CoInitialize(nullptr);
  if (!options.registering.empty()) {
    HRESULT registered = RegisterModule(lmn45::platform::FromUtf8(options.registering));
    std::printf("register: 0x%08X\n", static_cast<unsigned>(registered));
    if (FAILED(registered)) {
      CoUninitialize();
      return 2;
    }
  }
  std::vector<Module> modules = ModulesOfCategory();
  for (const Module& module : modules)
    std::printf("module: %s %s\n", Narrow(module.clsid).c_str(), Narrow(module.progId).c_str());
  std::wstring wanted = lmn45::platform::FromUtf8(options.progId);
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

  _CWSCANINFO* defaults = nullptr;
  hr = hardware->raw_GetDefaults(&defaults);
  _CWSCANINFO info = SUCCEEDED(hr) && defaults ? *defaults : _CWSCANINFO{};
  CoTaskMemFree(defaults);
  if (options.scan) {
    // What the module cannot scan is refused before its device is touched.
    std::string refused = cw4host::CheckAgainstModule(hardware, info, options.request);
    if (!refused.empty()) {
      std::fprintf(stderr, "cw4host: %s\n", refused.c_str());
      hardware->Release();
      CoUninitialize();
      return 2;
    }
  }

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
    _CWSTATUS status = CWHARDWARE_STATUS_OK;
    hardware->raw_ScanCommand(CWSCAN_INITIALIZE, &info, &status);
    std::printf("Initialize: 0x%08X\n", static_cast<unsigned>(status));
    if (status == CWHARDWARE_STATUS_OK) exitCode = 0;
    if (status != CWHARDWARE_STATUS_OK && options.scan)
      std::fprintf(stderr, "cw4host: INITIALIZE failed: %s (0x%08X)\n", cw4host::StatusName(status),
                   static_cast<unsigned>(status));
    if (status == CWHARDWARE_STATUS_OK && options.scan) exitCode = cw4host::ScanJob(hardware, info, options.request);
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
