/*
 * Builds the list in a single pass, picking each byte's format by its position, so the comma or
 * truncation mark is written along with the byte; null or empty input gives an empty string.
 */
#include "lld/transport/protocol/ByteList.h"

#include "common/utils/WinUtils.h"

namespace lmn45::protocol {

std::wstring FormatByteList(const BYTE* pbyData, DWORD dwLength) {
  std::wstring list;
  if (pbyData == nullptr || dwLength == 0) return list;
  const DWORD shown = dwLength < 10 ? dwLength : 10;
  std::wstring item;
  for (DWORD i = 0; i < shown; ++i) {
    const bool last = i + 1 == shown;
    const wchar_t* format = !last ? L"0x%02X," : (dwLength <= 10 ? L"0x%02X" : L"0x%02X (...)");
    list += FormatAlloc(item, format, pbyData[i]);
  }
  return list;
}

}  // namespace lmn45::protocol
