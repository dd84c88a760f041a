/*
 * Lists the present image-class devices from the values in their driver keys, and wraps the HAL's
 * Control call so that callers deal in wide strings instead of BSTRs and VARIANTs. The class id
 * found for a scanner goes through BindingDocument into the XML that HalControl can send.
 */
#include "tools/scan/HalScanner.h"

#include "platform/devices/SetupApi.h"
#include "platform/registry/Registry.h"

namespace lmn45::tools {
namespace {

// Two bytes of the zeroed buffer are held back from the query, so a value stored without a
// terminator still ends in one. A value that is missing, not REG_SZ or too long for the buffer
// gives an empty string.
std::wstring KeyString(HKEY key, const wchar_t* name) {
  wchar_t text[520] = {};
  DWORD type = 0, size = sizeof(text) - sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return text;
}

}  // namespace

std::vector<HalScanner> PresentHalScanners() {
  std::vector<HalScanner> scanners;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return scanners;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE || key == nullptr) continue;
    HalScanner scanner;
    scanner.symbolicName = KeyString(key, L"SymbolicName");
    scanner.friendlyName = KeyString(key, L"FriendlyName");
    scanner.halClsid = KeyString(key, L"HAL_CLSID");
    scanner.inprocClsid = KeyString(key, L"INPROC_CLSID");
    const std::wstring halPath = KeyString(key, L"HAL_PATH");
    RegCloseKey(key);
    // A path ending in "\Scan1.exe" gives "Scan1.exe" here and "Scan1" two lines down; without a
    // backslash or a dot the whole text stays.
    const size_t slash = halPath.rfind(L'\\');
    scanner.serviceName = halPath.substr(slash == std::wstring::npos ? 0 : slash + 1);
    scanner.serviceName = scanner.serviceName.substr(0, scanner.serviceName.rfind(L'.'));
    if (!scanner.symbolicName.empty()) scanners.push_back(scanner);
  }
  SetupDiDestroyDeviceInfoList(set);
  return scanners;
}

std::wstring BindingDocument(const std::wstring& halClsid) {
  return L"<HAL_CLSID>\r\n\t" + halClsid + L"\r\n</HAL_CLSID>";
}

HRESULT HalControl(IZELHAL* hal, LONG code, const wchar_t* xml, std::wstring* output) {
  CComBSTR in(xml);
  BSTR out = nullptr;
  VARIANT bufIn, bufOut;
  VariantInit(&bufIn);
  VariantInit(&bufOut);
  HRESULT hr = hal->raw_Control(code, xml ? in.m_str : nullptr, &out, &bufIn, &bufOut);
  // The output is replaced on failure too, so no earlier text survives in it.
  if (output) *output = out ? std::wstring(out, SysStringLen(out)) : std::wstring();
  SysFreeString(out);
  VariantClear(&bufOut);
  return hr;
}

}  // namespace lmn45::tools
