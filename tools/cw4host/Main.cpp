// cw4host [--register MODULE] [--progid PROGID]: the scanning application's side of a hardware
// module, for trying one by hand and for the end-to-end tests. With --register it first
// registers the module at the Windows path MODULE (its DllRegisterServer), as the application's
// installer does. It lists the classes registered in the hardware modules' component category
// with their ProgIDs, creates the one named (else the first) by its ProgID, prints its answers
// one "name: value" line each, and initialises and uninitialises it when its device is
// installed. Exit code: 0 when the module initialised, 1 when it did not (or its device is not
// installed), 2 for a bad command line, a failed registration or no module.
#include <cstdio>
#include <cstring>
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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--progid") == 0 && i + 1 < argc) {
      wanted = lmn45::platform::FromUtf8(argv[++i]);
    } else if (std::strcmp(argv[i], "--register") == 0 && i + 1 < argc) {
      registering = lmn45::platform::FromUtf8(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: cw4host [--register MODULE] [--progid PROGID]\n");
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
