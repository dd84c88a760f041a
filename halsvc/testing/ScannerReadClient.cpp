/*
 * Wraps the service's Control call and the settings builder for callers that work with plain wide
 * strings and numbers, keeping BSTR and VARIANT handling in here.
 */
#include "halsvc/testing/ScannerReadClient.h"

#include "tools/scan/SettingsEdit.h"

namespace lmn45::halsvc::testing {

HRESULT ControlWithValue(IZELHAL* hal, LONG code, const wchar_t* xml, DWORD value, std::wstring* out) {
  CComBSTR in(xml);
  BSTR text = nullptr;
  VARIANT bufIn, bufOut;
  VariantInit(&bufIn);
  VariantInit(&bufOut);
  bufIn.vt = VT_UI4;
  bufIn.ulVal = value;
  bufOut.vt = VT_UI4;
  // A null xml goes on as a null BSTR, not as an empty string.
  const HRESULT hr = hal->raw_Control(code, xml ? static_cast<BSTR>(in) : nullptr, &text, &bufIn, &bufOut);
  // Copied by its stored length, so embedded null characters survive; no text gives an empty
  // string.
  if (out) *out = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  VariantClear(&bufOut);
  return hr;
}

bool ScanSettings(tools::ColourMode mode, bool jpeg, bool duplex, const std::wstring& current,
                  const std::wstring& supported, std::wstring& settings, std::string& error) {
  tools::ScanOptions options;
  options.mode = mode;
  options.duplex = duplex;
  options.resolution = 200;
  if (jpeg) options.jpegQuality = 80;
  return tools::BuildScanSettings(current, supported, options, settings, error);
}

}  // namespace lmn45::halsvc::testing
