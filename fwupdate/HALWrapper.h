// The updater's client of one scanner's HAL: finds the device key by symbolic name, creates
// the in-process HAL named by the key's INPROC_CLSID and binds it to the device's service
// (code 14), reads the scanner's and the driver's firmware versions from the supported-settings
// document (code 6), applies the partner-model rule and writes the driver's default firmware
// (code 22) under the scanner lock.
#pragma once

#include <string>
#include <vector>

#include "common/log/LogInterface.h"
#include "interfaces/IZELHAL.h"

class CHALWrapper : public CLogClient {
 public:
  CHALWrapper();
  ~CHALWrapper() override;
  CHALWrapper(const CHALWrapper&) = delete;
  CHALWrapper& operator=(const CHALWrapper&) = delete;

  bool Initialize(const std::wstring& symbolicName);
  bool GetFWVersion();
  // False when the partner-model rule forbids the change.
  bool CheckSpecialCases();
  // 0 written, -5 the scanner could not be locked, -6 the write failed.
  int UpdateFW();
  void UnInitialize();
  void ParseVersionString(const std::wstring& text, int& major, int& minor);
  std::wstring GetFileVersion(const std::wstring& path);

  const std::wstring& Name() const { return m_strName; }
  const std::wstring& SymbolicName() const { return m_strSymbolicName; }
  // The scanner's version as parsed ("1a05" made "1.05") and as read.
  const std::wstring& FWVersion() const { return m_strFWVersionParsed; }
  const std::wstring& FWVersionAsRead() const { return m_strFWVersionRead; }
  const std::wstring& BinVersion() const { return m_strBinVersionText; }
  const std::wstring& FriendlyName() const { return m_strFriendlyName; }
  const std::wstring& FriendlyNameNoSuffix() const { return m_strFriendlyNameShort; }
  const std::wstring& ConfigUIPath() const { return m_strConfigUIPath; }
  const std::wstring& ErrorText() const { return m_strErrorText; }
  const std::wstring& OwnFileVersion() const { return m_strOwnFileVersion; }
  // Why the last Initialize failed, in words for the user (empty after a success).
  const std::wstring& InitializeFailure() const { return m_strInitializeFailure; }
  int FirmwareUpdateTime() const { return m_nFirmwareUpdateTime; }
  bool IsBound() const { return m_pHAL != nullptr; }

  bool m_bUpgrade = false;
  bool m_bDowngrade = false;
  int m_strFWVersionMajor = 0;
  int m_strFWVersionMinor = 0;
  int m_strBinVersionMajor = 0;
  int m_strBinVersionMinor = 0;

 private:
  // Control with five arguments; a failing HRESULT is caught as a COM error and logged.
  HRESULT Control(LONG code, BSTR xmlIn, BSTR* xmlOut);
  HRESULT Lock();
  void Unlock();
  void LogComError(const _com_error& error);
  // Reads the device key whose SymbolicName is the argument; false when none matches. seen gets
  // the symbolic names of the keys walked.
  bool ReadDeviceKey(const std::wstring& symbolicName, std::wstring& halClsid, std::wstring& inprocClsid,
                     std::vector<std::wstring>& seen);

  std::wstring m_strName;
  std::wstring m_strSymbolicName;
  std::wstring m_strFWVersionParsed;
  std::wstring m_strFWVersionRead;
  std::wstring m_strBinVersionText;
  std::wstring m_strFriendlyName;
  std::wstring m_strFriendlyNameShort;
  std::wstring m_strConfigUIPath;
  std::wstring m_strErrorText;
  std::wstring m_strOwnFileVersion;
  std::wstring m_strInitializeFailure;
  int m_nFirmwareUpdateTime = 0;
  IZELHAL* m_pHAL = nullptr;
};
