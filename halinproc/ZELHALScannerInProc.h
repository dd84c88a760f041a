// The logic of the in-process HAL object: binding to one service object (code 14), answering
// the list of service classes (code 0), forwarding every other IZELHAL call to the bound object,
// the lock mark kept across LockScanner and UnlockScanner, and where the panels' plug-in lives.
// Every operation answers an HRESULT and lets no exception out.
#pragma once

#include <atomic>
#include <string>

#include "common/log/LogInterface.h"
#include "interfaces/IZELHAL.h"
#include "platform/sync/CriticalSection.h"

struct IVBuffer;
struct IRasterBlocks;
struct IRasterBlockDescriptor;
struct IZELCancelCheck;

class CZELHALScannerInProc : public CLogClient {
 public:
  CZELHALScannerInProc();
  virtual ~CZELHALScannerInProc();
  CZELHALScannerInProc(const CZELHALScannerInProc&) = delete;
  CZELHALScannerInProc& operator=(const CZELHALScannerInProc&) = delete;

  HRESULT raw_LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout);
  HRESULT raw_UnlockScanner(LONG* lpStatus);
  HRESULT raw_Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary);
  HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut);
  HRESULT raw_DLLPath(BSTR* strDLLPath);
  // One control code with an XML input, its outputs dropped.
  HRESULT SendHALControl(LONG lControlCode, BSTR strXMLIn);

  // The image-source module and the memory-manager front.
  HRESULT Configure(LONG lReserved1, IUnknown* modPrecursor, LONG lReserved2, IUnknown* punkCancel, BSTR strSettings);
  HRESULT Produce(IUnknown* plData);
  HRESULT CreateMMFile(BSTR strName, LONG lReqSize);
  HRESULT ReleaseMMFile(BSTR strName);

  // The HALIDList document of the ten service classes.
  std::wstring HALIDList() const;

 private:
  HRESULT OpenHALService(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut);
  HRESULT ForwardControl(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut);
  HRESULT SendHALControlTraced(LONG lControlCode, BSTR strXMLIn);
  // Registers this process with a newly created service object (code 35).
  HRESULT SetProcessId(IZELHAL* hal);
  // The Meta buffer of 0x200000 bytes; none is kept after a failure.
  HRESULT CreateMetaBuffer();
  // Zeroes the Meta header, so that a header that a read did not write is seen as unwritten.
  HRESULT ClearMetaHeader();
  // Hands the Meta block that the last read wrote to the payload: the text to the descriptor,
  // the background to the side(s) the side code names. A header that does not fit the buffer
  // hands nothing over and fails. Every way out, a failure included, unmaps the buffer's view.
  HRESULT HandOverMetaBlock(IRasterBlocks* blocks, IRasterBlockDescriptor* descriptor);

 protected:
  IZELHAL* m_pHAL = nullptr;
  // Set by LockScanner under the lock, read by Read on any thread without it.
  std::atomic<bool> m_bLocked{false};
  IVBuffer* m_pMetaBuffer = nullptr;
  IZELCancelCheck* m_pCancelCheck = nullptr;
  CRITICAL_SECTION m_csLock;

  std::wstring m_strModelCode;
  std::wstring m_strHALCLSIDs[10];
  std::wstring m_strOwnFileName;
  std::wstring m_strPluginFileName;
};
