// The description of a COM error: the system's text of its code where the system has one,
// else the dispatch error number or the code itself.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/WinError.h"
#include "platform/com/ComError.h"

namespace {

TEST(ComError, DescribesTheCodeBySystemTextDispatchNumberOrValue) {
  const struct {
    unsigned hr;
    const wchar_t* message;
    WORD wcode;
  } cases[] = {
      {0x80004005u, L"Unspecified error", 0},
      {0x80070057u, L"The parameter is incorrect.", 0},
      {0x80070005u, L"Access is denied.", 0},
      {0x8007000Eu, L"Not enough memory resources are available to complete this operation.", 0},
      {0x80010108u, L"The object invoked has disconnected from its clients.", 0},
      // Dispatch codes without a system text: their number counted from 0x80040200.
      {0x80040201u, L"IDispatch error #1", 1},
      {0x80040263u, L"IDispatch error #99", 99},
      {0x8004FFFFu, L"IDispatch error #65023", 65023},
      // Neither: the code, in upper-case hexadecimal digits.
      {0x80040200u, L"Unknown error 0x80040200", 0},
      {0xE0010001u, L"Unknown error 0xE0010001", 0},
      {0x80050000u, L"Unknown error 0x80050000", 0},
      {0x8007ABCDu, L"Unknown error 0x8007ABCD", 0},
      {0x0000000Cu, L"Unknown error 0xC", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.hr);
    const _com_error error(static_cast<HRESULT>(c.hr));
    EXPECT_EQ(error.Error(), static_cast<HRESULT>(c.hr));
    EXPECT_STREQ(error.ErrorMessage(), c.message);
    EXPECT_EQ(error.WCode(), c.wcode);
    const std::wstring wide = c.message;
    EXPECT_EQ(std::string(error.what()), std::string(wide.begin(), wide.end()));
  }
}

TEST(ComError, ARaisedErrorCarriesItsDescription) {
  try {
    lmn45::com::CheckResult(E_NOTIMPL);
    ADD_FAILURE() << "a failing HRESULT must be raised";
  } catch (const _com_error& error) {
    EXPECT_EQ(error.Error(), E_NOTIMPL);
    EXPECT_STREQ(error.ErrorMessage(), L"Not implemented");
  }
  EXPECT_EQ(lmn45::com::CheckResult(12), 12) << "a positive result is no error";
}

}  // namespace
