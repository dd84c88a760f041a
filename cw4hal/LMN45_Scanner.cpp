/*
 * Implements the scanner's COM object and the class factory that creates it. Simple device
 * questions are answered from strings and a default record prepared in the constructor, while scan
 * commands go on to DispatchScanCommand and DispatchScan. Those two calls and the device search of
 * raw_IsInstalled are wrapped so that a C++ exception becomes a status or HRESULT instead of
 * crossing the COM boundary. Each object holds a count on CCW4HALModule until its destructor runs,
 * and LockServer adds to or takes from the same count.
 */
#include "cw4hal/LMN45_Scanner.h"

#include <cstring>
#include <new>

#include "cw4hal/CW4HALModule.h"
#include "cw4hal/CW4Ids.h"
#include "interfaces/IZELModule.h"
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "platform/base/WideFormat.h"
#include "platform/com/ComObject.h"
#include "platform/usb/ModelUsbIds.h"

namespace {

// The copy belongs to the caller, who frees it with SysFreeString. A null source is a success with
// a null result; copying by length keeps embedded null characters.
HRESULT CopyBstr(BSTR source, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!source) return S_OK;
  *out = SysAllocStringLen(source, SysStringLen(source));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewBstr(const wchar_t* text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Lets the constructor treat a failed allocation like its other failures, through its one catch
// block.
BSTR AllocOrThrow(const wchar_t* text) {
  BSTR made = SysAllocString(text);
  if (!made) throw std::bad_alloc();
  return made;
}

class CScannerClassFactory final : public lmn45::com::StaticLifetime<IClassFactory> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CLMN45_Scanner* object = nullptr;
    try {
      object = new CLMN45_Scanner;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    // The new object starts with one reference. A successful query adds the caller's, and the
    // Release below drops the first, so a failed query deletes the object here.
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL fLock) override {
    if (fLock)
      CCW4HALModule::Instance().Lock();
    else
      CCW4HALModule::Instance().Unlock();
    return S_OK;
  }
};

}  // namespace

CLMN45_Scanner::CLMN45_Scanner() {
  CCW4HALModule::Instance().Lock();
  try {
    m_bstrCapabilities = AllocOrThrow(L"CUSTOMDSDATA,MOIRE,INVERT,MULTITWAIN,MULTISCANNER,DUPLEX,FLIPBACKSIDE,DOUBLEFD,LCDPROFILES");
    m_strBaseDisplayName = L"Kestrelon Lumerin N45";
    m_bstrFriendlyName = AllocOrThrow(m_strBaseDisplayName.c_str());
    m_strModelHardwareId = lmn45::platform::WinFormatString(lmn45::platform::FormatLocale::C, L"USB\\VID_%04X&PID_%04X",
                                                            LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID);
    m_lMinWidth = 200;
    m_lMinHeight = 200;
    m_lMinLongDocLimit = 14000;
    m_bOEM = CheckOEM(L"OEM1");
    m_defaultRecord = DefaultRecord();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the module count
    // taken above must be given back here.
    CCW4HALModule::Instance().Unlock();
    throw;
  }
  if (!(m_defaultRecord.SupportedDataTypes & CWSCANMODE_SUPPORT_MULTISCANNER)) FindInstalledDevice(nullptr);
}

CLMN45_Scanner::~CLMN45_Scanner() { CCW4HALModule::Instance().Unlock(); }

_CWSCANINFO CLMN45_Scanner::DefaultRecord() {
  _CWSCANINFO r{};
  r.ADF = 2;
  r.OpticalXResolution = 600;
  r.OpticalYResolution = 600;
  r.MaxBitDepthPerPixel = 16;
  r.BedWidth = 8500;
  r.BedHeight = 14000;
  r.ADFBedWidth = 8500;
  r.ADFBedHeight = 236000;
  r.ADFMaxPages = 50;
  r.SupportedCompressionType = CWSCANMODE_SUPPORT_JPEG;
  r.SupportedDataTypes = static_cast<_CWSCANMODE>(0x28222807u);
  r.WidthPixels = 2550;
  // One bit a pixel, rounded up to whole bytes: 2550 / 8 = 318.75, so 319.
  r.WidthBytes = 319;
  r.Lines = 3300;
  r.DataType = CWSCANMODE_BITONAL;
  r.PixelBits = 1;
  r.Intensity = 50;
  r.Contrast = 50;
  r.Threshold = 50;
  r.Xresolution = 300;
  r.Yresolution = 300;
  r.RedGamma = r.GreenGamma = r.BlueGamma = 185;
  r.Window = _CWSCANWINDOW{0, 0, 2550, 3300};
  r.ScanHardware = CWSCANHRDW_ADF;
  r.RawPixelOrder = 1;
  r.bNeedDataAlignment = 1;
  r.MaxBufferSize = 64000;
  return r;
}

bool CLMN45_Scanner::CheckOEM(const wchar_t* option) {
  if (!option || !*option) return false;
  IZELModule* module = nullptr;
  // When the class cannot be created the answer is false even for "OEM1"; the fallback further
  // down covers only a query that was made and failed.
  if (FAILED(CoCreateInstance(CLSID_ZELImageProcessingModule, nullptr, CLSCTX_INPROC_SERVER, IID_IZELModule,
                              reinterpret_cast<void**>(&module))) ||
      !module)
    return false;
  BSTR in = SysAllocString(option);
  BSTR out = nullptr;
  VARIANT bufIn;
  VariantInit(&bufIn);
  VARIANT bufOut;
  VariantInit(&bufOut);
  bufOut.vt = VT_BOOL;
  bufOut.boolVal = VARIANT_FALSE;
  bool applies;
  HRESULT hr;
  try {
    hr = module->raw_Control(ZELHAL_CC_EXT_CHECK_OEM, in, &out, &bufIn, &bufOut);
  } catch (...) {
    // An exception joins the failed-query case below.
    hr = E_FAIL;
  }
  // S_OK means the answer is in bufOut, which was preset to VARIANT_FALSE. Another success code
  // means no, and a failure means yes for "OEM1" alone.
  if (hr == S_OK)
    applies = bufOut.vt == VT_BOOL && bufOut.boolVal == VARIANT_TRUE;
  else if (SUCCEEDED(hr))
    applies = false;
  else
    applies = std::wcscmp(option, L"OEM1") == 0;
  SysFreeString(in);
  SysFreeString(out);
  VariantClear(&bufOut);
  module->Release();
  return applies;
}

HRESULT CLMN45_Scanner::QueryInterface(REFIID riid, void** ppv) {
  return lmn45::com::AnswerInterface(static_cast<IHardwareInterface*>(this), riid, ppv, {IID_IHardwareInterface});
}

ULONG CLMN45_Scanner::AddRef() { return ++m_refs; }

ULONG CLMN45_Scanner::Release() {
  // The count is kept in a local because m_refs is gone once the object is deleted.
  ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CLMN45_Scanner::raw_get_HasISISSupport(LONG*) { return E_NOTIMPL; }
HRESULT CLMN45_Scanner::raw_get_FriendlyName(BSTR* pVal) { return CopyBstr(m_bstrFriendlyName, pVal); }
HRESULT CLMN45_Scanner::raw_get_ISISDriverName(BSTR*) { return E_NOTIMPL; }

HRESULT CLMN45_Scanner::raw_IsInstalled(LONG* Status) {
  if (!Status) return E_POINTER;
  try {
    return FindInstalledDevice(Status);
  } catch (...) {
    *Status = 0;
    return E_FAIL;
  }
}

HRESULT CLMN45_Scanner::raw_get_EventCount(SHORT* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 9;
  return S_OK;
}

// The list has nine comma-separated entries, the number raw_get_EventCount returns; change both
// together.
HRESULT CLMN45_Scanner::raw_get_EventNames(BSTR* pVal) {
  return NewBstr(L"SIMPLEX:DUPLEX:F1,F2,F3,F4,F5,F6,F7,F8,F9", pVal);
}

HRESULT CLMN45_Scanner::raw_get_SupportedResolutions(BSTR* pVal) {
  return NewBstr(m_bOEM ? L"100,150,200,300,400,500,600" : L"150,200,300,400,500,600", pVal);
}

HRESULT CLMN45_Scanner::raw_GetInterface(GUID* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = CLSID_Scanner_LMN45;
  return S_OK;
}

// Hands out a copy, so the caller can edit it without touching m_defaultRecord. The caller frees
// it with CoTaskMemFree.
HRESULT CLMN45_Scanner::raw_GetDefaults(_CWSCANINFO** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<_CWSCANINFO*>(CoTaskMemAlloc(sizeof(_CWSCANINFO)));
  if (!*pVal) return E_OUTOFMEMORY;
  std::memcpy(*pVal, &m_defaultRecord, sizeof(_CWSCANINFO));
  return S_OK;
}

// The HRESULT is S_OK even when the command fails; the outcome is only in Status, which may be
// null, and in what raw_GetLastError reports.
HRESULT CLMN45_Scanner::raw_ScanCommand(_CWSCANCOMMAND cmd, _CWSCANINFO* pinfo, _CWSTATUS* Status) {
  if (Status) *Status = CWHARDWARE_STATUS_OK;
  DWORD status;
  try {
    status = DispatchScanCommand(cmd, pinfo);
  } catch (...) {
    status = CWHARDWARE_STATUS_FAIL;
    // Stored here because an exception may have left the dispatcher before it recorded a status.
    m_dwLastStatus = status;
  }
  if (Status) *Status = static_cast<_CWSTATUS>(status);
  return S_OK;
}

// Unlike raw_ScanCommand, failures come back in the HRESULT, and the handler here leaves
// m_dwLastStatus alone.
HRESULT CLMN45_Scanner::raw_Scan(_CWSCANCOMMAND cmd, _CWSCANINFO* pinfo, LONG size, unsigned char* pBuf,
                                 LONG* written) {
  try {
    return DispatchScan(cmd, pinfo, size, pBuf, written);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CLMN45_Scanner::raw_GetLastError(LONG* error, BSTR* errormsg) {
  if (!error || !errormsg) return E_POINTER;
  *error = static_cast<LONG>(m_dwLastStatus);
  return CopyBstr(m_bstrErrorMessage, errormsg);
}

HRESULT CLMN45_Scanner::raw_get_HasMFButton(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 1;
  return S_OK;
}

HRESULT CLMN45_Scanner::raw_get_SupportedImageCaps(BSTR* pVal) { return CopyBstr(m_bstrCapabilities, pVal); }
HRESULT CLMN45_Scanner::raw_get_ShortName(BSTR* pVal) { return NewBstr(CW4HAL_SHORT_NAME, pVal); }
HRESULT CLMN45_Scanner::raw_GetDevicePoperties(GUID* guid) { return raw_GetInterface(guid); }

DWORD CLMN45_Scanner::Initialize(_CWSCANINFO* pinfo) {
  // The wrapper is created on the first call and kept for later ones. It must be in place before
  // the base class runs, and its type selects the BuildGammaTable that copies the fixed table. A
  // failed allocation leaves the pointer empty instead of throwing.
  if (!m_pWrapper) m_pWrapper.reset(new (std::nothrow) CTWAINwrapOver);
  return CCW4ZELHAL::Initialize(pinfo);
}

IClassFactory* ScannerClassFactory() {
  // Constructed once, on the first call, and shared by all callers.
  static CScannerClassFactory factory;
  return &factory;
}
