#include "lld/driver/ModuleControl.h"

#include <cstring>
#include <new>

#include "common/diag/DiagSink.h"
#include "common/trace/FuncTrace.h"
#include "lld/driver/DeviceList.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/ModuleLog.h"
#include "lld/driver/ModuleResources.h"
#include "lld/driver/NamedObjectNames.h"
#include "lld/driver/ResultXml.h"
#include "lld/driver/ScannerLLD.h"
#include "lld/settings/ScannerSettingsBase.h"
#include "lld/transport/protocol/LLDError.h"
#include "lld/transport/usb/ScannerEnum.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Thread.h"
#include "platform/usb/ModelUsbIds.h"

namespace {

BSTR NewBstr(const std::wstring& text) { return SysAllocString(text.c_str()); }

// The result document of a code, for the device object of the call if there is one.
std::wstring GetLastErrorXml(const void* pLLD, DWORD dwError) {
  FUNC_TRACE_OF(ModuleLog(), L"GetLastError");
  FUNC_TRACE_RESULT_OF(ModuleLog(), SetReturnDword, dwError, L"pLLD = 0x%X, error = %d", TraceAddress(pLLD),
                       static_cast<int>(dwError));
  return BuildErrorXml(dwError, pLLD != nullptr);
}

// The first missing argument of the code's requirement bits 30-27.
bool ArgumentsPresent(DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut, BYTE* pIn, size_t stSizeIn, BYTE* pOut,
                      size_t* pstActualSizeOut) {
  if ((dwControlCode & ZELLLD_CC_FLAG_XML_IN) != 0 && strIn == nullptr) return false;
  if ((dwControlCode & ZELLLD_CC_FLAG_XML_OUT) != 0 && pstrOut == nullptr) return false;
  if ((dwControlCode & ZELLLD_CC_FLAG_BUFFER_IN) != 0 && (pIn == nullptr || stSizeIn == 0)) return false;
  if ((dwControlCode & ZELLLD_CC_FLAG_BUFFER_OUT) != 0 &&
      (pOut == nullptr || pstActualSizeOut == nullptr || *pstActualSizeOut == 0)) {
    return false;
  }
  return true;
}

DWORD GetDeviceList(BSTR* pstrOut) {
  CScannerEnum scanners;
  scanners.m_dwVID = LMN45_USB_VENDOR_ID;
  scanners.m_dwPID = LMN45_USB_PRODUCT_ID;
  scanners.FindScanners();
  *pstrOut = NewBstr(BuildDeviceListXml(scanners.m_ScannerPaths));
  return LLD_ERR_OK;
}

DWORD GetNamespaceList(BSTR* pstrOut) {
  *pstrOut = NewBstr(BuildNamespaceListXml());
  return LLD_ERR_OK;
}

DWORD GetSchemaByNamespace(const wchar_t* strIn, BSTR* pstrOut) {
  for (int i = 0; i < kSchemaNamespaceCount; ++i) {
    if (SchemaNamespaceUri(i) != strIn) continue;
    if (pstrOut == nullptr || !GetXMLfromResources(DriverModuleHandle(), pstrOut, SchemaResourceId(i))) {
      return LLD_ERR_UNEXPECTED;
    }
    return LLD_ERR_OK;
  }
  return LLD_ERR_INVALID_PARAMETER;
}

// Runs the unload steps when the module's statics go (unload or process end). Made at the first
// open, after every static it uses, so it goes before them.
struct UnloadGuard {
  ~UnloadGuard() { UnloadDriverModule(); }
};

DWORD OpenDevice(const wchar_t* strIn, BYTE* pOut, size_t* pstActualSizeOut, CScannerLLD** ppOpened) {
  static UnloadGuard unloadGuard;
  StartDiagSinkThread();
  // Attach afresh: the next log call takes the sink's flag words again.
  ModuleLog().SetLogObject2(GetLogObjectHolder());
  const size_t capacity = *pstActualSizeOut;
  *pstActualSizeOut = 0;
  if (capacity < 8) return LLD_ERR_INVALID_PARAMETER;
  std::memset(pOut, 0, 8);
  if (!IsDevicePoweredOn(strIn)) return LLD_ERR_CANNOT_CONNECT;
  CScannerLLD* pLLD = new (std::nothrow) CScannerLLD(strIn);
  if (pLLD == nullptr) return LLD_ERR_OUT_OF_MEMORY;
  const DWORD dwResult = pLLD->OpenScanner();
  if (dwResult != LLD_ERR_OK) {
    delete pLLD;
    return dwResult;
  }
  AddDevice(pLLD);
  std::memcpy(pOut, &pLLD, sizeof pLLD);
  *pstActualSizeOut = 8;
  *ppOpened = pLLD;
  return LLD_ERR_OK;
}

// The device is marked in use by the caller; the close runs without the list lock, so a slow
// close holds up no other device.
DWORD CloseDevice(CScannerLLD* pLLD) {
  pLLD->CloseScanner();
  if (!RemoveDevice(pLLD)) return LLD_ERR_INVALID_HANDLE;
  delete pLLD;
  bool bEmpty;
  {
    std::lock_guard<std::mutex> lock(g_csDeviceList);
    bEmpty = g_lst_Devices.empty();
  }
  if (bEmpty) StopDiagSinkThread();
  return LLD_ERR_OK;
}

DWORD ModuleCode(DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut, BYTE* pOut, size_t* pstActualSizeOut,
                 CScannerLLD** ppOpened) {
  switch (dwControlCode) {
    case ZELLLD_CC_GET_SCANNERS:
      return GetDeviceList(pstrOut);
    case ZELLLD_CC_OPEN:
      return OpenDevice(strIn, pOut, pstActualSizeOut, ppOpened);
    case ZELLLD_CC_GET_NAMESPACES:
      return GetNamespaceList(pstrOut);
    case ZELLLD_CC_GET_SCHEMA:
      return GetSchemaByNamespace(strIn, pstrOut);
    default:
      return LLD_ERR_NOT_IMPLEMENTED;
  }
}

}  // namespace

bool IsDevicePoweredOn(const wchar_t* strDevicePath) {
  if (strDevicePath == nullptr) return false;
  const std::wstring name = PowerOnEventName(strDevicePath);
  if (name.empty()) return false;
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (event == nullptr) return false;
  const bool bOn = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  CloseHandle(event);
  return bOn;
}

BOOL ControlImpl(void* pvDevHandle, DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut, BYTE* pIn,
                 size_t stSizeIn, BYTE* pOut, size_t* pstActualSizeOut, BSTR* pstrResult) {
  DWORD dwResult = LLD_ERR_OK;  // outlives the trace, which prints it at exit
  FUNC_TRACE_OF(ModuleLog(), L"Control");
  FUNC_TRACE_RESULT_OF(ModuleLog(), SetReturnDword, dwResult);
  if (dwControlCode == ZELLLD_CC_RESET_HARDWARE) {
    dwResult = LLD_ERR_NOT_IMPLEMENTED;
    if (pstrResult != nullptr) *pstrResult = NewBstr(GetLastErrorXml(nullptr, dwResult));
    return FALSE;
  }
  if (pstrResult == nullptr) {
    dwResult = LLD_ERR_INVALID_PARAMETER;  // shown by the trace only: there is no result document
    return FALSE;
  }

  CScannerLLD* pLLD = nullptr;
  CScannerLLD* pDeviceOfCall = nullptr;
  bool bMarked = false;
  bool bChecked = true;
  if ((dwControlCode & ZELLLD_CC_FLAG_DEVICE) != 0) {
    dwResult = LockScannerClass(pvDevHandle, &pLLD);
    bMarked = dwResult == LLD_ERR_OK;
    bChecked = bMarked;
    pDeviceOfCall = pLLD;
  }
  if (bChecked && !ArgumentsPresent(dwControlCode, strIn, pstrOut, pIn, stSizeIn, pOut, pstActualSizeOut)) {
    dwResult = LLD_ERR_INVALID_PARAMETER;
    bChecked = false;
  }
  if (bChecked) {
    if ((dwControlCode & ZELLLD_CC_FLAG_DEVICE) != 0) {
      if (dwControlCode == ZELLLD_CC_CLOSE) {
        dwResult = CloseDevice(pLLD);
        // The object is gone: no device took part in the answer, and there is no mark to clear.
        bMarked = false;
        pDeviceOfCall = nullptr;
      } else {
        dwResult = pLLD->DoControlCode(dwControlCode, strIn, pstrOut, pIn, stSizeIn, pOut, pstActualSizeOut);
      }
    } else {
      dwResult = ModuleCode(dwControlCode, strIn, pstrOut, pOut, pstActualSizeOut, &pDeviceOfCall);
    }
  } else if (dwControlCode == ZELLLD_CC_GET_SUPPORTED && pstrOut != nullptr) {
    if (GetXMLfromResources(DriverModuleHandle(), pstrOut, IDR_XML_SUPPORTED_SETTINGS)) {
      dwResult = LLD_ERR_OK;
    } else {
      LOG_ERROR_OF(ModuleLog(), L"default GetSupportedSettings GetXMLfromResources(IDR_XML_SUPPORTED_SETTINGS) failed");
    }
  }
  *pstrResult = NewBstr(GetLastErrorXml(pDeviceOfCall, dwResult));
  if (bMarked) UnlockScannerClass(pLLD);
  return dwResult == LLD_ERR_OK ? TRUE : FALSE;
}

BOOL ReadImpl(void* pvDevHandle, BYTE* pbyBufferOut, size_t* pstActualSizeOut, BSTR* pstrMetaOut, DWORD* pdwBoundary) {
  DWORD dwResult = LLD_ERR_OK;  // outlives the trace, which prints it at exit
  FUNC_TRACE_OF(ModuleLog(), L"Read");
  FUNC_TRACE_RESULT_OF(ModuleLog(), SetReturnDword, dwResult,
                       L"pvDevHandle = 0x%X, pbyBufferOut = 0x%X, pstActualSizeOut = 0x%X, pstrMetaOut = 0x%X, "
                       L"pdwBoundary = 0x%X",
                       TraceAddress(pvDevHandle), TraceAddress(pbyBufferOut), TraceAddress(pstActualSizeOut),
                       TraceAddress(pstrMetaOut), TraceAddress(pdwBoundary));
  FUNC_TRACE_PARAMS(L"*pbyBufferOut = %d", pbyBufferOut, TPT_BYTE, L"*pstActualSizeOut = %d", pstActualSizeOut,
                    TPT_DWORD, L"*pstrMetaOut = \r\n%s\r\n", pstrMetaOut, TPT_WSTR, L"*pdwBoundary = %d", pdwBoundary,
                    TPT_LONG);
  CScannerLLD* pLLD = nullptr;
  if (pvDevHandle == nullptr) {
    LOG_ERROR_OF(ModuleLog(), L"Read failed because pvDevHandle = NULL");
    dwResult = LLD_ERR_INVALID_HANDLE;
  } else if (pbyBufferOut == nullptr) {
    LOG_ERROR_OF(ModuleLog(), L"Read failed because pbyBufferOut = NULL");
    dwResult = LLD_ERR_INVALID_PARAMETER;
  } else if (pstActualSizeOut == nullptr) {
    LOG_ERROR_OF(ModuleLog(), L"Read failed because pstActualSizeOut = NULL");
    dwResult = LLD_ERR_INVALID_PARAMETER;
  } else if (*pstActualSizeOut == 0) {
    LOG_ERROR_OF(ModuleLog(), L"Read failed because bufSize = 0");
    dwResult = LLD_ERR_INVALID_PARAMETER;
  } else if (pstrMetaOut == nullptr) {
    LOG_ERROR_OF(ModuleLog(), L"Read failed because pstrMetaOut = NULL");
    return FALSE;
  } else if (pdwBoundary == nullptr) {
    LOG_ERROR_OF(ModuleLog(), L"Read failed because pdwBoundary = NULL");
    dwResult = LLD_ERR_INVALID_PARAMETER;
  } else {
    dwResult = LockScannerClass(pvDevHandle, &pLLD);
    if (dwResult != LLD_ERR_OK) {
      LOG_ERROR_OF(ModuleLog(), L"Read failed because pLLD = NULL");
    } else {
      dwResult = pLLD->Read(pbyBufferOut, pstActualSizeOut, pstrMetaOut, pdwBoundary);
    }
  }
  if (dwResult != LLD_ERR_OK && pstrMetaOut != nullptr) {
    const std::wstring xml = GetLastErrorXml(pLLD, dwResult);
    *pstrMetaOut = NewBstr(xml);
    LOG_ERROR_OF(ModuleLog(), L"Read failed with err = %d, error string = %s", dwResult, xml.c_str());
  }
  if (pLLD != nullptr) UnlockScannerClass(pLLD);
  return dwResult == LLD_ERR_OK ? TRUE : FALSE;
}

void UnloadDriverModule() {
  CloseAllDevices();
  // A process that unloads the driver without a final close still gets its sink thread ended.
  StopDiagSinkThread();
  // A button thread that did not end within its stop's bound (it cannot be ended by force here)
  // still runs the module's code: the unload waits for it, while the module's statics it uses
  // are still there.
  lmn45::platform::WaitForModuleThreads(DriverModuleHandle());
}
