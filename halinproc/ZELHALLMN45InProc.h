// ZELHALLMN45InProc: the in-process HAL class. Its IZELHAL, IZELMemMgr, IZELUIModule and
// IZELModule methods are one-line calls into CZELHALScannerInProc. The object is free-threaded
// (interlocked count) and aggregatable.
#pragma once

#include <atomic>

#include "halinproc/ZELHALScannerInProc.h"
#include "interfaces/IZELMemMgr.h"
#include "interfaces/IZELModule.h"
#include "interfaces/IZELUIModule.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DescribedDispatch.h"

class CZELHALLMN45InProc final : public lmn45::com::DescribedDispatch<IZELHAL>,
                                 public lmn45::com::DescribedDispatch<IZELMemMgr>,
                                 public lmn45::com::DescribedDispatch<IZELUIModule>,
                                 public lmn45::com::DescribedDispatch<IZELModule>,
                                 public CZELHALScannerInProc {
 public:
  // outer: the controlling unknown when aggregated, else null.
  explicit CZELHALLMN45InProc(IUnknown* outer);
  ~CZELHALLMN45InProc() override;

  // The object's own (non-delegating) unknown, with a count of 1.
  IUnknown* InnerUnknown() { return &m_inner; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_pOuter->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return m_pOuter->AddRef(); }
  ULONG Release() override { return m_pOuter->Release(); }

  // IZELHAL
  HRESULT raw_LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) override {
    return CZELHALScannerInProc::raw_LockScanner(lPID, lpStatus, dwTimeout);
  }
  HRESULT raw_UnlockScanner(LONG* lpStatus) override { return CZELHALScannerInProc::raw_UnlockScanner(lpStatus); }
  // Also IZELModule::Control.
  HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut) override {
    return CZELHALScannerInProc::raw_Control(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
  }
  HRESULT raw_Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary) override {
    return CZELHALScannerInProc::raw_Read(strMMRasterName, strMMMetaData, lSessionBoundary);
  }
  // IZELMemMgr
  HRESULT raw_CreateMMFile(BSTR strName, LONG lReqSize) override { return CZELHALScannerInProc::CreateMMFile(strName, lReqSize); }
  HRESULT raw_ReleaseMMFile(BSTR strName) override { return CZELHALScannerInProc::ReleaseMMFile(strName); }
  // IZELUIModule
  HRESULT raw_DLLPath(BSTR* strDLLPath) override { return CZELHALScannerInProc::raw_DLLPath(strDLLPath); }
  // IZELModule
  HRESULT raw_Configure(LONG lReserved1, IUnknown* modPrecursor, LONG lReserved2, IUnknown* punkCancel,
                        BSTR strSettings) override {
    return CZELHALScannerInProc::Configure(lReserved1, modPrecursor, lReserved2, punkCancel, strSettings);
  }
  HRESULT raw_Produce(IUnknown* plData) override { return CZELHALScannerInProc::Produce(plData); }

 private:
  struct Inner final : IUnknown {
    CZELHALLMN45InProc* self;
    std::atomic<ULONG> refs{1};
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
  };

  Inner m_inner;
  IUnknown* m_pOuter;
};

// The class object of ZELHALLMN45InProc (lives as long as the module).
IClassFactory* InProcClassFactory();
// Live objects and server locks of the module; DllCanUnloadNow answers S_OK at 0.
long InProcModuleLocks();
