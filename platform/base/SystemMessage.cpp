/*
 * Looks up fixed English texts for error codes and copies them into the caller's buffer.
 * FormatMessageW checks its arguments, TextOf chooses between the Win32 and the COM table, and
 * Find scans that table. The tables are constant, so the only state changed besides the buffer is
 * the last error, which is set on failure alone.
 */
#include "platform/base/SystemMessage.h"

#include <cwchar>

#include "platform/base/WinError.h"

namespace {

struct SystemText {
  DWORD code;
  const wchar_t* text;
};

// Win32 codes.
constexpr SystemText kWin32Texts[] = {
    {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified.\r\n"},
    {ERROR_ACCESS_DENIED, L"Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, L"The handle is invalid.\r\n"},
    {ERROR_OUTOFMEMORY, L"Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_FILE_EXISTS, L"The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, L"The parameter is incorrect.\r\n"},
};

// HRESULTs of other facilities.
constexpr SystemText kComTexts[] = {
    {static_cast<DWORD>(E_NOTIMPL), L"Not implemented\r\n"},
    {static_cast<DWORD>(E_NOINTERFACE), L"No such interface supported\r\n"},
    {static_cast<DWORD>(E_POINTER), L"Invalid pointer\r\n"},
    {static_cast<DWORD>(E_ABORT), L"Operation aborted\r\n"},
    {static_cast<DWORD>(E_FAIL), L"Unspecified error\r\n"},
    {static_cast<DWORD>(E_UNEXPECTED), L"Catastrophic failure\r\n"},
    {static_cast<DWORD>(REGDB_E_CLASSNOTREG), L"Class not registered\r\n"},
    {static_cast<DWORD>(CO_E_NOTINITIALIZED), L"CoInitialize has not been called.\r\n"},
    {static_cast<DWORD>(CO_E_SERVER_EXEC_FAILURE), L"Server execution failed\r\n"},
    {static_cast<DWORD>(RPC_E_SERVERFAULT), L"The server threw an exception.\r\n"},
    {static_cast<DWORD>(RPC_E_DISCONNECTED), L"The object invoked has disconnected from its clients.\r\n"},
};

template <size_t N>
const wchar_t* Find(const SystemText (&table)[N], DWORD code) {
  for (const SystemText& entry : table)
    if (entry.code == code) return entry.text;
  return nullptr;
}

const wchar_t* TextOf(DWORD code) {
  // The sign separates the two kinds of code: failure HRESULTs have the top bit set and turn
  // negative here, while plain Win32 codes are positive. 0x80070005 has the Win32 facility, so its
  // low 16 bits, 5, find the same text as a plain 5. Zero falls through to the COM table, which
  // has no entry for it.
  const HRESULT hr = static_cast<HRESULT>(code);
  if (hr < 0 && HRESULT_FACILITY(hr) == FACILITY_WIN32) return Find(kWin32Texts, code & 0xFFFFu);
  if (hr > 0) return Find(kWin32Texts, code);
  return Find(kComTexts, code);
}

}  // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list*) {
  if ((flags & ~FORMAT_MESSAGE_IGNORE_INSERTS) != FORMAT_MESSAGE_FROM_SYSTEM || source || languageId != 0 ||
      !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const wchar_t* text = TextOf(messageId);
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  const size_t length = std::wcslen(text);
  // The size counts characters and must include the terminator: the 19 characters of the
  // access-denied text need a size of at least 20. A short buffer is left unwritten rather than
  // given a cut text.
  if (length + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::wmemcpy(buffer, text, length + 1);
  return static_cast<DWORD>(length);
}
