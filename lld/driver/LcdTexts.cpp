// The display texts: reading the device's texts, choosing and uploading a language, and the
// profile lines.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <vector>

#include "common/trace/FuncTrace.h"
#include "lld/driver/DriverGlobals.h"
#include "lld/driver/ScannerLLD.h"

namespace {

constexpr WORD LCD_LAST_ENTRY_ID = 3004;
constexpr size_t LCD_PROFILE_PAIRS = 9;

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// Reads pairs laid out as two tabs, first, one tab, second, two tabs. The closing double tab also
// opens the next pair: with | for a tab, ||A|B||C|D|| gives (A, B) and (C, D), but without the
// last two tabs only (A, B). Pairs after the ninth are ignored.
std::vector<std::pair<std::wstring, std::wstring>> ParseLcdLinePairs(const std::wstring& text) {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  size_t pos = text.find(L"\t\t");
  while (pos != std::wstring::npos && pairs.size() < LCD_PROFILE_PAIRS) {
    const size_t firstStart = pos + 2;
    const size_t tab = text.find(L'\t', firstStart);
    if (tab == std::wstring::npos) break;
    const size_t secondStart = tab + 1;
    const size_t end = text.find(L"\t\t", secondStart);
    if (end == std::wstring::npos) break;
    pairs.emplace_back(text.substr(firstStart, tab - firstStart), text.substr(secondStart, end - secondStart));
    pos = end;
  }
  return pairs;
}

// Reads the header first, because its string count sets the size of the block read. The shared
// copy is replaced only after both reads succeed, so a failed read leaves it as it was. No lock is
// taken here; SendLCDStringInfoHeaderNew calls this with g_csDriverState held.
DWORD CZELAVisionLLD::ReadLcdDeviceStrings() {
  BYTE header[LCD_INFO_HEADER_SIZE] = {};
  if (!Commands().HasDisplayTexts() || !m_AvisionScanner.ReadLCDStringInfoHeaderNew(header)) {
    LOG_ERROR(L"ReadLCDStringInfoHeader failed\n");
    return m_AvisionScanner.m_dwLastError;
  }
  const WORD size = LcdBlockReadSize(LcdHeaderStringCount(header));
  std::vector<BYTE> block(size, 0);
  if (!m_AvisionScanner.ReadLCDSpecifyStringDataAllNew(block.data(), size)) {
    LOG_ERROR(L"ReadLCDSpecifyStringDataAll failed\n");
    return m_AvisionScanner.m_dwLastError;
  }
  // The parser may see only the bytes reported as transferred, capped at the buffer size;
  // otherwise the zero-filled rest could pass for records.
  const size_t arrived = std::min<size_t>(size, m_AvisionScanner.m_dwTransferred);
  std::memcpy(g_LcdInfoHeader, header, sizeof header);
  g_LcdDeviceStrings = ParseLcdDeviceBlock(block.data(), arrived);
  g_dwLcdLanguage = LcdHeaderLanguage(header);
  g_bLcdDeviceStringsRead = true;
  return LLD_ERR_OK;
}

bool CScannerLLD::SendLcdRecord(WORD id, const std::wstring& text) {
  LOG_INFO(L"SendLCDSpecifyStringDataNew Entered.");
  const std::vector<BYTE> record = BuildLcdStringRecord(id, text);
  const bool bSent = m_AvisionScanner.SendNew(AV_DT_LCD_STRING_DATA, record.data(), static_cast<DWORD>(record.size()));
  LOG_INFO(L"SendLCDSpecifyStringDataNew Exit. [%s]", bSent ? L"TRUE" : L"FALSE");
  return bSent;
}

// Uploads the texts of a language when the device may not hold them, then reads them back. An
// upload is due if no device texts are cached, if a fixed text differs or is absent, or if the
// language last noted for the device is another one.
DWORD CScannerLLD::SendLCDStringInfoHeaderNew(const wchar_t* strLocale, DWORD dwLangId) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"SendLCDStringInfoHeaderNew");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult);
  dwResult = [&]() -> DWORD {
    const DWORD language = LcdTableLanguage(LcdRequestedLanguage(strLocale, dwLangId));
    if (language == 0) return LLD_ERR_INVALID_PARAMETER;
    // The index cannot be -1: LcdTableLanguage returned a non-zero id taken from the same list.
    const int index = LcdLanguageIndex(language);
    std::lock_guard lock(g_csDriverState);
    bool bUpload = true;
    if (g_bLcdDeviceStringsRead) {
      bUpload = false;
      for (const LcdStringEntry& entry : g_LcdStrings[index]) {
        // Profile lines change at run time, so a difference in them does not force an upload; the
        // upload below still sends them.
        if (entry.id > 4000) continue;
        const auto found = g_LcdDeviceStrings.find(entry.id);
        if (found == g_LcdDeviceStrings.end() || found->second != entry.text) {
          bUpload = true;
          break;
        }
      }
      if (!bUpload) bUpload = g_dwLcdLanguage != language;
    }
    if (!bUpload) return LLD_ERR_OK;
    if (!Commands().HasDisplayTexts()) {
      LOG_ERROR(L"SendLCDStringInfoHeader failed\n");
      return m_AvisionScanner.m_dwLastError;
    }
    g_dwLcdLanguage = language;
    LOG_INFO(L"SendLCDStringInfoHeaderNew Entered.");
    const std::vector<BYTE> header = BuildLcdInfoHeader(language);
    const bool bHeader = m_AvisionScanner.SendNew(AV_DT_LCD_STRING_INFO_HEADER, header.data(),
                                                  static_cast<DWORD>(header.size()));
    LOG_INFO(L"SendLCDStringInfoHeaderNew Exit. [%s]", bHeader ? L"TRUE" : L"FALSE");
    if (!bHeader) {
      LOG_ERROR(L"SendLCDStringInfoHeader failed\n");
      return m_AvisionScanner.m_dwLastError;
    }
    for (const LcdStringEntry& entry : g_LcdStrings[index]) {
      if (!SendLcdRecord(entry.id, entry.text)) {
        LOG_ERROR(L"SendLCDSpecifyStringData failed\n");
        return m_AvisionScanner.m_dwLastError;
      }
    }
    // The cache is dropped before reading back: if that read fails, g_bLcdDeviceStringsRead stays
    // false and the next call uploads again.
    g_bLcdDeviceStringsRead = false;
    g_LcdDeviceStrings.clear();
    return ReadLcdDeviceStrings();
  }();
  return dwResult;
}

// Sends the profile line pairs found in strIn and, in mode 2, also stores them in the table, from
// which a later full upload of that language takes them. Pairs go out one by one, so an error at a
// later pair leaves the earlier ones sent.
DWORD CScannerLLD::SendLCDSpecifyStringDataNew(const BYTE* pIn, size_t stSizeIn, const wchar_t* strIn) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"SendLCDSpecifyStringDataNew");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult);
  dwResult = [&]() -> DWORD {
    int index = LcdLanguageIndex(g_dwLcdLanguage);
    if (index < 0) index = LcdLanguageIndex(1033);
    DWORD mode = 0;
    // With fewer than four bytes the mode stays 0: the lines are sent but not stored.
    if (pIn != nullptr && stSizeIn >= 4) std::memcpy(&mode, pIn, 4);
    const bool bStore = mode == 2;
    std::lock_guard lock(g_csDriverState);
    bool bChanged = false;
    const auto pairs = ParseLcdLinePairs(strIn != nullptr ? strIn : L"");
    for (size_t k = 0; k < pairs.size(); ++k) {
      const std::wstring& first = pairs[k].first;
      const std::wstring& second = pairs[k].second;
      // Refused here, since BuildLcdStringRecord would cut the text at 127 characters without an
      // error.
      if (first.size() > LCD_RECORD_TEXT_CHARS || second.size() > LCD_RECORD_TEXT_CHARS) return LLD_ERR_INVALID_XML_VALUE;
      // The first pair gets the ids 4001 and 4101, the ninth 4009 and 4109.
      const WORD firstId = static_cast<WORD>(4001 + k);
      const WORD secondId = static_cast<WORD>(4101 + k);
      if (bStore) {
        for (const auto& [id, text] : {std::make_pair(firstId, first), std::make_pair(secondId, second)}) {
          LcdStringEntry* entry = LcdEntry(index, id);
          // A change of letter case alone leaves the table as it is, but the line is still sent
          // below.
          if (entry != nullptr && !SameIgnoringCase(entry->text, text)) {
            std::wcsncpy(entry->text, text.c_str(), LCD_TEXT_CHARS - 1);
            entry->text[LCD_TEXT_CHARS - 1] = L'\0';
            bChanged = true;
          }
        }
      }
      if (!SendLcdRecord(firstId, first) || !SendLcdRecord(secondId, second)) {
        LOG_ERROR(L"SendLCDSpecifyStringData failed\n");
        return m_AvisionScanner.m_dwLastError;
      }
    }
    // bChanged is set only in store mode, so entry 3004 follows the profile lines only when a
    // stored line really changed.
    if (bChanged) {
      const LcdStringEntry* last = LcdEntry(index, LCD_LAST_ENTRY_ID);
      if (last != nullptr && !SendLcdRecord(last->id, last->text)) {
        LOG_ERROR(L"SendLCDSpecifyStringData failed\n");
        return m_AvisionScanner.m_dwLastError;
      }
    }
    return LLD_ERR_OK;
  }();
  return dwResult;
}
