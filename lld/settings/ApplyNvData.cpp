// The connected device's data written into the HardwareSettings block of the supported store.
#include <string>

#include "common/trace/FuncTrace.h"
#include "common/utils/WinUtils.h"
#include "lld/settings/ScannerSettingsAV.h"
#include "lld/settings/SettingsGlobals.h"
#include "lld/settings/SettingsOwner.h"
#include "lld/settings/StoreText.h"

namespace {

// Copies the counters, identity texts and dates of the connected device from the global NVM and
// inquiry data, and from members that must be filled beforehand, into the HardwareSettings blocks
// of m_Supported. ApplyNvData visits the blocks by index and writes the timeouts, then the
// counters, then the texts; once no block is left it tells the owner, if there is one. The helpers
// turn numbers, byte fields and dates into text for the store. One value flows the other way: the
// default firmware version is read from the store into a member.
std::wstring Decimal(unsigned long long value) {
  wchar_t text[32];
  FormatCLocale(text, 32, L"%I64u", value);
  return text;
}

// Single-byte characters up to the first zero byte, at most limit of them.
std::wstring BytesText(const char* bytes, size_t limit) {
  // The cast through unsigned char keeps a byte such as 0xE9 at U+00E9 instead of sign-extending
  // it. The limit ends a field that is filled to its last byte and has no zero.
  std::wstring text;
  for (size_t i = 0; i < limit && bytes[i] != 0; ++i) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
  return text;
}

// Pads with zeros: 2015, 3 and 7 give "2015 03 07", and a date of all zeros gives "0000 00 00".
std::wstring DateText(WORD year, WORD month, WORD day) {
  wchar_t text[32];
  FormatCLocale(text, 32, L"%4.4d %2.2d %2.2d", year, month, day);
  return text;
}

}  // namespace

// Returns true even when the store has no block. A false return leaves the values written so far
// in place and comes before applied(), so the owner is not told.
bool CScannerSettings_AV::ApplyNvData() {
  FUNC_TRACE(L"ApplyNvData");
  CSavedContext keep(m_Supported);
  auto applied = [&]() {
    if (m_pOwnerLLD) m_pOwnerLLD->SupportedSettingsApplied(&m_Supported);
    return true;
  };
  const AvisionNVMData& nvm = g_AvisionNVMData;
  // The parentheses make the index count over the whole document; without them it would count
  // within each parent. The first index that selects nothing ends the loop.
  for (int i = 1;; ++i) {
    wchar_t block[48];
    FormatCLocale(block, 48, L"(//HardwareSettings)[%d]", i);
    if (!m_Supported.SetContext(block)) break;

    // The move to the value element is scoped by around, since the calls that follow use paths
    // relative to the block. A missing element is passed over here without an error.
    auto limits = [&](const wchar_t* value, WORD minimum, WORD maximum, WORD defaultValue) {
      CSavedContext around(m_Supported);
      if (!m_Supported.SetContext(value)) return;
      m_Supported.SetAttributeInt(L"Minimum", minimum);
      m_Supported.SetAttributeInt(L"Maximum", maximum);
      m_Supported.SetAttributeInt(L"Default", defaultValue);
    };
    limits(L"SleepTimeout/Range/Value", g_wSleepTimeMin, g_wSleepTimeMax, g_wSleepTimeDefault);
    if (!m_Supported.SetInt(L"SleepTimeout/Range/Value", nvm.PowerSavingTime)) {
      LOG_ERROR(L"ApplyNvData failed to set PowerSavingTime = %d", nvm.PowerSavingTime);
      return false;
    }
    limits(L"OffTimeout/Range/Value", g_wOffTimeMin, g_wOffTimeMax, g_wOffTimeDefault);
    // Unlike a failed sleep timeout, a failure here is logged and the block goes on.
    if (!m_Supported.SetInt(L"OffTimeout/Range/Value", nvm.PowerOffTime)) {
      LOG_ERROR(L"ApplyNvData failed to set PowerOffTime = %d", nvm.PowerOffTime);
    }

    struct Counter {
      const wchar_t* element;
      unsigned long long value;
      const wchar_t* failure;
      bool fatal;
    };
    // PadScanCount feeds two elements. The cast in ADFCount widens the first operand, so the sum
    // of both modes is made in 64 bits.
    const Counter counters[] = {
        {L"PadScanCount", nvm.PadScanCount, L"ApplyNvData failed to set PadScanCount = %d", true},
        {L"SeparationRollerScanCount", nvm.PadScanCount, L"ApplyNvData failed to set SeparationRollerScanCount = %d",
         true},
        {L"RollerScanCount", nvm.RollerCount, L"ApplyNvData failed to set RollerCount = %d", true},
        {L"ADFCount", static_cast<unsigned long long>(nvm.ADFSingleModeScanCount) + nvm.ADFDuplexModeScanCount,
         L"ApplyNvData failed to set ADFSingleModeScanCount = %d", true},
        {L"ADFSimplexCount", nvm.ADFSingleModeScanCount, L"ApplyNvData failed to set ADFSingleModeScanCount = %d", true},
        {L"ADFDuplexCount", nvm.ADFDuplexModeScanCount, L"ApplyNvData failed to set ADFDuplexModeScanCount = %d", true},
        {L"ADFMultifeedCount", nvm.MultifeedCount, L"ApplyNvData failed to set MultifeedCount = %d", true},
        {L"ADFJamCount", nvm.JamCount, L"ApplyNvData failed to set JamCount = %d", true},
        {L"FlatbedScanCount", nvm.FlatbedScanCount, L"ApplyNvData failed to set FlatbedScanCount = %d", false},
    };
    for (const Counter& counter : counters) {
      // An element that reads as -1, the fallback passed here, is skipped, so a block without a
      // counter does not make the method fail.
      if (m_Supported.GetInt(counter.element, -1) == -1) continue;
      // The value goes in as text because it may not fit an int; only the log message narrows it.
      if (!m_Supported.SetString(counter.element, Decimal(counter.value).c_str())) {
        LOG_ERROR(counter.failure, static_cast<int>(counter.value));
        if (counter.fatal) return false;
      }
    }

    struct Text {
      const wchar_t* element;
      std::wstring value;
      const wchar_t* failure;
    };
    // These have no check for presence as the counters do: the first one that cannot be set ends
    // the method.
    const Text texts[] = {
        {L"ProductName", m_strProductName, L"ApplyNvData failed to set ProductName = %s"},
        {L"VendorName", m_strVendorName, L"ApplyNvData failed to set VendorName = %s"},
        {L"ModelID", Decimal(m_ulProductID), L"ApplyNvData failed to set ModelID = %s"},
        {L"VendorID", Decimal(m_ulVendorID), L"ApplyNvData failed to set VendorID = %s"},
        {L"ScannerModel", m_strModelCode, L"ApplyNvData failed to set ModelName = %s"},
        {L"SerialNumber", BytesText(nvm.SN, sizeof(nvm.SN)), L"ApplyNvData failed to set SerialNumber = %s"},
        {L"FirmwareVersion", BytesText(g_AvisionInq.ProductReversion, sizeof(g_AvisionInq.ProductReversion)),
         L"ApplyNvData failed to set FirmwareVersion = %s"},
        {L"DriverVersion", m_strDriverVersion, L"ApplyNvData failed to set DriverVersion = %s"},
        {L"TWAINDSVersion", m_strTwainDsVersion, L"ApplyNvData failed to set TWAINDSVersion = %s"},
        {L"DateOfManufacture", DateText(nvm.BornYear, nvm.BornMonth, nvm.BornDay),
         L"ApplyNvData failed to set DateOfManufacture = %s"},
        {L"DateOfFirstScan", DateText(nvm.FirstScanYear, nvm.FirstScanMonth, nvm.FirstScanDay),
         L"ApplyNvData failed to set DateOfFirstScan = %s"},
    };
    for (const Text& text : texts) {
      if (!m_Supported.SetString(text.element, text.value.c_str())) {
        LOG_ERROR(text.failure, text.value.c_str());
        return false;
      }
    }

    std::wstring defaultFirmware;
    // With several blocks the last one decides, and a block without this text empties the member.
    m_strDefaultFirmwareVersion = ReadText(m_Supported, L"DefaultFirmwareVersion", defaultFirmware) ? defaultFirmware
                                                                                                    : std::wstring();
    m_Supported.SetInt(L"CanUpdateFirmware", m_bCanUpdateFirmware ? 1 : 0);
  }
  return applied();
}
