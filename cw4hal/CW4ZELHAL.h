// The model-independent logic of a hardware object: the device search, the friendly names, the
// scan commands and the TWAIN wrapper it owns. CLMN45_Scanner adds the interface and the
// model's constants. Every call of one object comes on the application's thread.
#pragma once

#include <memory>
#include <string>

#include "common/log/LogInterface.h"
#include "cw4hal/TWAINwrap.h"
#include "interfaces/CW4Records.h"
#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

class CCW4ZELHAL : public CLogClient {
 public:
  CCW4ZELHAL();
  ~CCW4ZELHAL() override;
  CCW4ZELHAL(const CCW4ZELHAL&) = delete;
  CCW4ZELHAL& operator=(const CCW4ZELHAL&) = delete;

  virtual DWORD Initialize(_CWSCANINFO* pinfo);
  virtual DWORD Uninitialize();
  virtual DWORD GetADFStatus();
  virtual DWORD ConfigScan(_CWSCANINFO* pinfo);
  virtual DWORD StartScan(_CWSCANINFO* pinfo);
  virtual LONG ReadScan(_CWSCANINFO* pinfo, BYTE* buffer, LONG size, DWORD* status);
  virtual DWORD Finish(_CWSCANINFO* pinfo);
  virtual DWORD CancelScan();
  virtual DWORD CustomizeEvent(_CWSCANINFO* pinfo);
  // The device key's Net_Name in the thread's ANSI code page; empty when it cannot be read.
  virtual std::string GetNetworkName();

  // The device search: S_OK whether or not the device was found (found may be null), E_FAIL
  // when the device list cannot be had.
  HRESULT FindInstalledDevice(LONG* found);
  // Rewrites the friendly name as the ":"-joined names of the model's devices.
  void BuildFriendlyNameList();

  // The scan-command dispatch of ScanCommand and Scan (IHardwareInterface).
  DWORD DispatchScanCommand(_CWSCANCOMMAND cmd, _CWSCANINFO* pinfo);
  HRESULT DispatchScan(_CWSCANCOMMAND cmd, _CWSCANINFO* pinfo, LONG size, BYTE* pBuf, LONG* written);

  // For tests: a wrapper of the test's own, used from the next Initialize on.
  void SetWrapper(std::unique_ptr<CTWAINwrap> wrapper) { m_pWrapper = std::move(wrapper); }
  const std::wstring& SourcePath() const { return m_strSourcePath; }
  const std::wstring& DeviceKeyPath() const { return m_strDeviceKeyPath; }
  DWORD LastStatus() const { return m_dwLastStatus; }

 protected:
  // What the device-key read of one device asks for.
  enum class KeyRead { Name, Binding };
  struct KeyValues {
    std::wstring friendlyName;
    std::wstring sourcePath;
    std::wstring inprocClsid;
    std::wstring halClsid;
  };
  bool ReadDeviceKeyValues(const std::wstring& keyPath, KeyRead mode, KeyValues* values);
  // Whether a lower-cased hardware id is of the model (or of its alternate id).
  bool MatchesModel(const std::wstring& hardwareId, bool* alternate) const;
  void SetFriendlyName(const std::wstring& name);
  void CopyProfileFor(const std::wstring& name, const std::wstring& keyPath);

  DWORD m_dwLastStatus = 0;
  std::wstring m_strBaseDisplayName;
  BSTR m_bstrFriendlyName = nullptr;
  BSTR m_bstrCapabilities = nullptr;
  BSTR m_bstrErrorMessage = nullptr;
  std::wstring m_strModelHardwareId;
  std::wstring m_strAlternateHardwareId;
  std::wstring m_strSourcePath;
  std::wstring m_strDeviceKeyPath;
  LONG m_lMinWidth = 350;
  LONG m_lMinHeight = 250;
  LONG m_lMinLongDocLimit = 0;
  bool m_bEndOfPageLatch = false;
  DWORD m_dwRememberedScanError = 0;
  bool m_bAlternateIdMatched = false;
  std::unique_ptr<CTWAINwrap> m_pWrapper;
  _CWSCANINFO m_defaultRecord{};
};
