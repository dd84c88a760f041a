// The information document and the settings control codes.
#include <cstring>

#include "common/trace/FuncTrace.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/InfoDocument.h"
#include "lld/driver/ModuleLog.h"
#include "lld/driver/ZELAVisionLLD.h"
#include "lld/settings/SettingsGlobals.h"
#include "platform/usb/ModelUsbIds.h"

namespace {

// Copies by stored length, so embedded zeros survive. The copy belongs to the caller, and a null
// result means either a null source or a failed allocation.
BSTR CopyOf(BSTR text) { return text == nullptr ? nullptr : SysAllocStringLen(text, SysStringLen(text)); }

}  // namespace

// Builds the document from the settings, the version strings and the device record. The record is
// read from the device only while the status is LOCKED; if an open scanner cannot be locked, the
// answer still comes, from the copy in g_AvisionNVMData.
DWORD CZELAVisionLLD::GetScannerInfoString(BSTR* pstrOut) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"GetScannerInfoString");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pstrOut = 0x%X", TraceAddress(pstrOut));
  FUNC_TRACE_PARAMS(L"*pstrOut = \r\n%s", pstrOut, TPT_WSTR);
  // The body is a lambda so that each early return ends in the one assignment to dwResult, the
  // variable handed to the trace macro above.
  dwResult = [&]() -> DWORD {
    if (pstrOut == nullptr) return LLD_ERR_INVALID_PARAMETER;
    *pstrOut = nullptr;
    if (m_ulStatus == ZELLLD_STATUS_CLOSED) {
      LOG_ERROR(L"GetScannerInfoString failed because m_ulStatus is %d", m_ulStatus);
      return LLD_ERR_WRONG_SEQUENCE;
    }
    bool bTookLock = false;
    // Only an open scanner is locked here. If the status is LOCKED already, bTookLock stays false
    // and that lock is left in place at the end.
    if (m_ulStatus == ZELLLD_STATUS_OPEN) {
      const DWORD dwNoWait = 0;
      bTookLock = LockScanner(reinterpret_cast<const BYTE*>(&dwNoWait), sizeof dwNoWait) == LLD_ERR_OK;
    }
    DWORD dwResult = LLD_ERR_OK;
    AvisionNVMData nvm = g_AvisionNVMData;
    // The status is tested again after the lock attempt: unless it is LOCKED now, the device is
    // not asked and nvm keeps the cached values.
    if (m_ulStatus == ZELLLD_STATUS_LOCKED) {
      m_AvisionScanner.m_dwCommandTimeout = m_dwDeviceTimeout;
      AvisionNVMData fresh{};
      if (!ReadNVRAMRecord(fresh) && fresh.BornDay == 0) {
        LOG_ERROR(L"GetScannerCfg failed because AvisionNVMData.BornDay=%d", fresh.BornDay);
        dwResult = m_AvisionScanner.m_dwLastError;
      } else {
        // The fresh record also replaces the shared copy, which SetScannerCurrentString uses as
        // its baseline when it looks for changed timers.
        g_AvisionNVMData = fresh;
        nvm = fresh;
      }
    }
    // The lock is released before the error return, so a failed read does not keep the lock taken
    // here.
    if (bTookLock) UnlockScanner();
    if (dwResult != LLD_ERR_OK) return dwResult;

    ScannerInfoFields fields;
    fields.strProductName = m_pSettings->m_strProductName;
    fields.strVendorName = m_pSettings->m_strVendorName;
    fields.ulProductID = m_pSettings->m_ulProductID;
    fields.ulVendorID = m_pSettings->m_ulVendorID;
    fields.strModelCode = m_pSettings->m_strModelCode;
    fields.strSerialNumber = m_strSerialNumber;
    fields.strFirmwareVersion = m_strFirmwareVersion;
    fields.strDriverVersion = m_strDriverVersion;
    fields.strTwainDsVersion = m_strTwainDsVersion;
    // This flag decides whether the document has a PowerOffTimeout element at all.
    fields.bHasPowerOffTimer = HasPowerOffTimer(g_AvisionInq);
    fields.bCanUpdateFirmware = m_pSettings->m_bCanUpdateFirmware;
    fields.strDefaultFirmwareVersion = m_pSettings->GetDefaultFirmwareVersion();
    *pstrOut = SysAllocString(BuildScannerInfoXml(fields, nvm).c_str());
    return LLD_ERR_OK;
  }();
  return dwResult;
}

DWORD CZELAVisionLLD::GetScannerSupportedString(BSTR* pstrOut) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"GetScannerSupportedString");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pstrOut = 0x%X", TraceAddress(pstrOut));
  dwResult = [&]() -> DWORD {
    *pstrOut = m_pSettings->GetSupported();
    if (*pstrOut == nullptr) {
      LOG_ERROR(L"GetScannerSupportedString failed because m_pSettings->GetSupported failed");
      return LLD_ERR_UNEXPECTED;
    }
    return LLD_ERR_OK;
  }();
  return dwResult;
}

DWORD CZELAVisionLLD::GetScannerCurrentString(BSTR* pstrOut) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"GetScannerCurrentString");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pstrOut = 0x%X", TraceAddress(pstrOut));
  dwResult = [&]() -> DWORD {
    *pstrOut = CopyOf(m_pSettings->m_bstrCurrent);
    if (*pstrOut == nullptr) {
      LOG_ERROR(L"GetScannerCurrentString failed because m_pSettings->GetCurrent failed");
      return LLD_ERR_UNEXPECTED;
    }
    return LLD_ERR_OK;
  }();
  return dwResult;
}

// Resets the settings and returns the current document that results. The output is cleared first,
// so it is null on each failure path.
DWORD CZELAVisionLLD::ResetCurrentSettings(BSTR* pstrOut) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"ResetCurrentSettings");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult);
  dwResult = [&]() -> DWORD {
    *pstrOut = nullptr;
    if (m_ulStatus != ZELLLD_STATUS_OPEN && m_ulStatus != ZELLLD_STATUS_LOCKED) {
      LOG_ERROR(L"ResetCurrentSettings failed because m_ulStatus is %d", m_ulStatus);
      return LLD_ERR_WRONG_SEQUENCE;
    }
    if (!m_pSettings->Reset()) {
      LOG_ERROR(L"ResetCurrentSettings failed m_pSettings->Reset() failed");
      return LLD_ERR_UNEXPECTED;
    }
    *pstrOut = CopyOf(m_pSettings->m_bstrCurrent);
    if (*pstrOut == nullptr) {
      LOG_ERROR(L"ResetCurrentSettings failed m_pSettings->GetCurrent() failed");
      return LLD_ERR_UNEXPECTED;
    }
    return LLD_ERR_OK;
  }();
  return dwResult;
}

// Applies a settings document and, if it changed a timer, sends that timer to the device.
// SetCurrent takes effect before the device is contacted, so a failed lock or send afterwards has
// to undo it through rollBack.
DWORD CZELAVisionLLD::SetScannerCurrentString(const wchar_t* strIn) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"SetScannerCurrentString");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult);
  dwResult = [&]() -> DWORD {
    if (m_ulStatus != ZELLLD_STATUS_OPEN && m_ulStatus != ZELLLD_STATUS_LOCKED) {
      LOG_ERROR(L"SetScannerCurrentString failed because m_ulStatus is %d", m_ulStatus);
      return LLD_ERR_WRONG_SEQUENCE;
    }
    const std::wstring text = strIn != nullptr ? strIn : L"";
    // A plain text search, not a parse: OffTimeout also matches inside a longer name such as
    // PowerOffTimeout.
    const bool bTimersMentioned =
        text.find(L"SleepTimeout") != std::wstring::npos || text.find(L"OffTimeout") != std::wstring::npos;
    // Both snapshots must be taken before SetCurrent: they are the baseline for spotting timer
    // changes and the state to go back to.
    const AvisionNVMData kept = g_AvisionNVMData;
    const std::wstring keptCurrent = m_pSettings->m_bstrCurrent != nullptr ? std::wstring(m_pSettings->m_bstrCurrent) : L"";

    DWORD dwResult = m_pSettings->SetCurrent(text.c_str());
    if (dwResult != LLD_ERR_OK) {
      LOG_ERROR(L"SetScannerCurrentString failed because m_pSettings->SetCurrent failed with %d", dwResult);
      // Adjusted settings are in force: their timers must reach the device as well.
      if (dwResult != LLD_ERR_SETTINGS_ADJUSTED) return dwResult;
    }
    if (!bTimersMentioned) return dwResult;

    const bool bSleepChanged = g_AvisionNVMData.PowerSavingTime != kept.PowerSavingTime;
    // A changed power-off time counts only on a device that has this timer.
    const bool bOffToSend = HasPowerOffTimer(g_AvisionInq) && g_AvisionNVMData.PowerOffTime != kept.PowerOffTime;
    if (!bSleepChanged && !bOffToSend) {
      SignalWakeupTransaction();
      return dwResult;
    }
    // The new values are held apart from g_AvisionNVMData, which rollBack overwrites.
    const WORD wNewSleep = g_AvisionNVMData.PowerSavingTime;
    const WORD wNewOff = g_AvisionNVMData.PowerOffTime;
    // Puts back both halves of the state, the record and the settings document, so that neither
    // keeps a timer the device did not take.
    auto rollBack = [&]() {
      g_AvisionNVMData = kept;
      m_pSettings->SetCurrent(keptCurrent.c_str());
    };

    bool bTookLock = false;
    DWORD dwSend = LLD_ERR_OK;
    if (m_ulStatus == ZELLLD_STATUS_OPEN) {
      const DWORD dwWait = 1500;
      dwSend = LockScanner(reinterpret_cast<const BYTE*>(&dwWait), sizeof dwWait);
      bTookLock = dwSend == LLD_ERR_OK;
      // Without the lock dwSend holds the error, which makes both send steps below skip
      // themselves.
      if (!bTookLock) rollBack();
    }
    bool bSleepSent = false;
    if (dwSend == LLD_ERR_OK && bSleepChanged) {
      if (!SendPowerSavingTime(wNewSleep)) {
        dwSend = m_AvisionScanner.m_dwLastError;
        rollBack();
        LOG_ERROR(L"SetScannerCurrentString failed because SendPowerSavingTime failed with %d", dwSend);
      } else {
        bSleepSent = true;
      }
    }
    if (dwSend == LLD_ERR_OK && bOffToSend) {
      if (!SendPowerOffTime(wNewOff)) {
        dwSend = m_AvisionScanner.m_dwLastError;
        rollBack();
        // The device took the new sleep time already: give it the old one back, so that device
        // and documents stay in step.
        if (bSleepSent) SendPowerSavingTime(kept.PowerSavingTime);
        LOG_ERROR(L"SetScannerCurrentString failed because SendPowerOffTime failed with %d", dwSend);
      }
    }
    if (bTookLock) UnlockScanner();
    SignalWakeupTransaction();
    // A send error wins; otherwise the result of SetCurrent is returned, so
    // LLD_ERR_SETTINGS_ADJUSTED still reaches the caller after a successful send.
    return dwSend != LLD_ERR_OK ? dwSend : dwResult;
  }();
  return dwResult;
}
