// The trace lines of the Read export: its inputs at entry, its outputs and result at exit.
#include <gtest/gtest.h>

#include "common/log/tests/FakeLog.h"
#include "common/diag/DiagSink.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/ModuleControl.h"
#include "lld/driver/ModuleLog.h"
#include "platform/base/Bstr.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::FakeLog;
using lmn45::testing::PublishedLog;

// An OPEN attaches the module's log afresh; the Read after it is traced and logged.
TEST(ReadTrace, EntryInputsOutputsAndResultOfARefusedReadAfterAnOpen) {
  lmn45::testing::TempRoot root;
  BYTE handle[4] = {};
  size_t handleSize = sizeof handle;  // too small: refused before any device work
  BSTR openResult = nullptr;
  EXPECT_FALSE(ControlImpl(nullptr, ZELLLD_CC_OPEN, L"no device", nullptr, nullptr, 0, handle, &handleSize,
                           &openResult));
  SysFreeString(openResult);
  StopDiagSinkThread();

  FakeLog log;
  log.SetFlags(L"LMN45 LLD API", LEC_ERROR | LEC_INFO);
  log.SetFlags(L"LMN45 LLD API.Data", LEC_INFO);
  PublishedLog published(&log);

  BYTE buffer[16] = {7};
  size_t size = sizeof buffer;
  BSTR meta = nullptr;
  DWORD boundary = 3;
  EXPECT_FALSE(ReadImpl(nullptr, buffer, &size, &meta, &boundary));
  ASSERT_NE(meta, nullptr);

  const std::wstring result = L"<Result><ErrorCode>32771</ErrorCode><Description>"
                              L"An invalid device handle has been passed to the LLD.</Description></Result>";
  EXPECT_EQ(std::wstring(meta), result);
  std::vector<std::wstring> texts = log.Texts();
  SysFreeString(meta);

  auto has = [&](const std::wstring& text) {
    for (const std::wstring& t : texts)
      if (t == text) return true;
    return false;
  };
  auto startsWith = [&](const std::wstring& prefix) {
    for (const std::wstring& t : texts)
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has(L"Read Entered."));
  EXPECT_TRUE(startsWith(L"Read: pvDevHandle = 0x0, pbyBufferOut = 0x"));
  EXPECT_TRUE(has(L"Read: *pbyBufferOut = 7, *pstActualSizeOut = 16, *pstrMetaOut = \r\n" + result +
                  L"\r\n, *pdwBoundary = 3"));
  EXPECT_TRUE(has(L"Read Exited: (0x    8003)"));
  EXPECT_TRUE(has(L"Read failed because pvDevHandle = NULL"));
}

}  // namespace
