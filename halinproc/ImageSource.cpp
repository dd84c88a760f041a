// The image-source module (Configure, Produce) and the memory-manager front (CreateMMFile,
// ReleaseMMFile) of the in-process HAL object. Each reaches the service only through the
// object's own raw_Control and raw_Read.
#include <cstdint>

#include "common/trace/FuncTrace.h"
#include "common/utils/WinUtils.h"
#include "halinproc/InProcIds.h"
#include "halinproc/ZELHALScannerInProc.h"

namespace {

// text with the five characters that XML gives a meaning to written as references.
std::wstring EscapeXmlText(const wchar_t* text) {
  std::wstring out;
  for (const wchar_t* c = text; *c; ++c) {
    switch (*c) {
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'&': out += L"&amp;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default: out += *c;
    }
  }
  return out;
}

}  // namespace

HRESULT CZELHALScannerInProc::Configure(LONG, IUnknown*, LONG, IUnknown*, BSTR) { return E_NOTIMPL; }

HRESULT CZELHALScannerInProc::Produce(IUnknown*) { return E_NOTIMPL; }

HRESULT CZELHALScannerInProc::CreateMMFile(BSTR strName, LONG lReqSize) {
  HRESULT hr = S_OK;
  try {
    FUNC_TRACE(L"CreateMMFile");
    FUNC_TRACE_RESULT(SetReturnHResult, hr, L"strName = %s, lReqSize = %d", strName ? strName : L"NULL", lReqSize);
    // The name is escaped, so that "<" or "&" in it cannot break or change the document.
    std::wstring xml;
    FormatAlloc(xml, L"<Parameters><MMFName>%s</MMFName><ReqSize>%d</ReqSize></Parameters>",
                EscapeXmlText(strName ? strName : L"").c_str(), lReqSize);
    CComBSTR text(xml.c_str());
    return hr = SendHALControl(ZELHAL_CC_ALLOCATEVBUFF, text);
  } catch (...) {
    return hr = E_UNEXPECTED;
  }
}

HRESULT CZELHALScannerInProc::ReleaseMMFile(BSTR strName) {
  HRESULT hr = S_OK;
  try {
    FUNC_TRACE(L"ReleaseMMFile");
    FUNC_TRACE_RESULT(SetReturnHResult, hr, L"strName = %s", strName ? strName : L"NULL");
    std::wstring xml;
    FormatAlloc(xml, L"<Parameters><MMFName>%s</MMFName></Parameters>", EscapeXmlText(strName ? strName : L"").c_str());
    CComBSTR text(xml.c_str());
    return hr = SendHALControl(ZELHAL_CC_RELEASEVBUFF, text);
  } catch (...) {
    return hr = E_UNEXPECTED;
  }
}
