// CLMN45_Scanner, coclass Scanner_LMN45: the hardware module's one COM class. It answers the
// scanning application's device questions and hands its scan commands to CCW4ZELHAL, with this
// model's constants. Apartment-threaded: nothing is locked.
#pragma once

#include <atomic>

#include "cw4hal/CW4ZELHAL.h"
#include "interfaces/IHardwareInterface.h"
#include "platform/com/ClassFactory.h"

class CLMN45_Scanner final : public IHardwareInterface, public CCW4ZELHAL {
 public:
  CLMN45_Scanner();
  ~CLMN45_Scanner() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT raw_get_HasISISSupport(LONG* pVal) override;
  HRESULT raw_get_FriendlyName(BSTR* pVal) override;
  HRESULT raw_get_ISISDriverName(BSTR* pVal) override;
  HRESULT raw_IsInstalled(LONG* Status) override;
  HRESULT raw_get_EventCount(SHORT* pVal) override;
  HRESULT raw_get_EventNames(BSTR* pVal) override;
  HRESULT raw_get_SupportedResolutions(BSTR* pVal) override;
  HRESULT raw_GetPresentation(ULONG index, IPictureDisp** picon) override;
  HRESULT raw_GetInterface(GUID* pVal) override;
  HRESULT raw_GetDefaults(_CWSCANINFO** pVal) override;
  HRESULT raw_ScanCommand(_CWSCANCOMMAND cmd, _CWSCANINFO* pinfo, _CWSTATUS* Status) override;
  HRESULT raw_Scan(_CWSCANCOMMAND cmd, _CWSCANINFO* pinfo, LONG size, unsigned char* pBuf, LONG* written) override;
  HRESULT raw_GetLastError(LONG* error, BSTR* errormsg) override;
  HRESULT raw_get_HasMFButton(LONG* pVal) override;
  HRESULT raw_get_SupportedImageCaps(BSTR* pVal) override;
  HRESULT raw_get_ShortName(BSTR* pVal) override;
  HRESULT raw_GetDevicePoperties(GUID* guid) override;

  DWORD Initialize(_CWSCANINFO* pinfo) override;

  // The model's default record.
  static _CWSCANINFO DefaultRecord();
  // Asks the outside image-processing class whether the option applies (true for a failed
  // query when the option is "OEM1").
  static bool CheckOEM(const wchar_t* option);

 private:
  std::atomic<ULONG> m_refs{1};
  bool m_bOEM = false;
};

// The class object of Scanner_LMN45; its locks count with the module's (CCW4HALModule).
IClassFactory* ScannerClassFactory();
