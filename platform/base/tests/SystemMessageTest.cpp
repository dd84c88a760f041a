// The system's message texts: a Win32 code alone or in an HRESULT, COM codes, the refusals.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/SystemMessage.h"
#include "platform/base/WinError.h"

namespace {

constexpr DWORD kFromSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// Runs each table row through FormatMessageW. A row with a text expects that text and its length;
// a row without one expects length 0 and the given last error.
TEST(SystemMessage, AnswersTheSystemsTextOrNone) {
  const struct {
    DWORD flags;
    DWORD code;
    // Room in characters, terminator included. "Unspecified error" with its line end has 19
    // characters, so 20 is enough and 19 is not.
    DWORD size;
    const wchar_t* text;  // null: none
    DWORD error;          // the last error when there is none
  } cases[] = {
      {kFromSystem, ERROR_ACCESS_DENIED, 64, L"Access is denied.\r\n", 0},
      {kFromSystem, static_cast<DWORD>(E_ACCESSDENIED), 64, L"Access is denied.\r\n", 0},
      {FORMAT_MESSAGE_FROM_SYSTEM, static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), 64,
       L"The system cannot find the file specified.\r\n", 0},
      {kFromSystem, static_cast<DWORD>(E_FAIL), 64, L"Unspecified error\r\n", 0},
      {kFromSystem, static_cast<DWORD>(E_FAIL), 20, L"Unspecified error\r\n", 0},  // just fits with its null
      {kFromSystem, static_cast<DWORD>(E_FAIL), 19, nullptr, ERROR_INSUFFICIENT_BUFFER},
      {kFromSystem, 0xE0010001u, 64, nullptr, ERROR_MR_MID_NOT_FOUND},
      {kFromSystem, 0x80070000u | 4321u, 64, nullptr, ERROR_MR_MID_NOT_FOUND},
      {FORMAT_MESSAGE_IGNORE_INSERTS, static_cast<DWORD>(E_FAIL), 64, nullptr, ERROR_INVALID_PARAMETER},
      {kFromSystem | 0x100u, static_cast<DWORD>(E_FAIL), 64, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, with flags and code in hexadecimal.
    SCOPED_TRACE(::testing::Message() << std::hex << c.flags << " " << c.code << " " << std::dec << c.size);
    wchar_t buffer[64] = L"untouched";
    // Resets the last error so that one left by an earlier row cannot satisfy the check.
    SetLastError(0);
    const DWORD length = FormatMessageW(c.flags, nullptr, c.code, 0, buffer, c.size, nullptr);
    if (c.text) {
      // The returned length leaves out the terminator.
      EXPECT_EQ(length, std::wstring(c.text).size());
      EXPECT_STREQ(buffer, c.text);
    } else {
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
}

}  // namespace
