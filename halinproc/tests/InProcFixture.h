// The setting of the in-process HAL's tests: a fresh staged root, the interface libraries and
// the module registered, the scripted service class registered with its local server, a direct
// object of that class (which keeps the server up, reads its record and scripts its answers),
// and a new in-process HAL object. A test releases every object it made itself; the fixture
// releases its own and checks that the server then ends cleanly.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "halinproc/InProcIds.h"
#include "halinproc/tests/ScriptedHal.h"
#include "halsvc/testing/HalServiceTestSupport.h"
#include "halsvc/testing/LocalServers.h"
#include "interfaces/ZelTypeLibraries.h"
#include "platform/com/Com.h"
#include "platform/com/RegistryText.h"
#include "platform/module/Module.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::halinproc::testing {

inline constexpr wchar_t kModulePath[] = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halinproc.dll";
inline constexpr wchar_t kServer[] = L"C:\\Program Files\\Common Files\\Kestrelon\\halinproctestserver.exe";
inline constexpr wchar_t kBinding[] = L"<HAL_CLSID>\r\n\t{F2CE7F7F-2DB8-4CBF-A292-4537D64D9258}\r\n</HAL_CLSID>";
inline constexpr wchar_t kBindingRecord[] =
    L"Control 0x0000000E <HAL_CLSID>\r\n\t{F2CE7F7F-2DB8-4CBF-A292-4537D64D9258}\r\n</HAL_CLSID>\n";

using HRESULT_FN = HRESULT (*)();

// The module's export by name (the module is loaded from the staged tree once per process).
template <class F>
inline F Export(const char* name) {
  static HMODULE module = LoadLibraryW(kModulePath);
  return module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
}

class InProc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(lmn45::zel::RegisterZelTypeLibraries(false), S_OK);
    std::wstring key = L"Software\\Classes\\CLSID\\" + lmn45::com::reg::GuidText(kScriptedHalClass);
    ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE, key + L"\\LocalServer32", nullptr,
                                           std::wstring(L"\"") + kServer + L"\""),
              ERROR_SUCCESS);
    auto registerServer = Export<HRESULT_FN>("DllRegisterServer");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    ASSERT_EQ(m_service.CreateInstance(kScriptedHalClass, nullptr, CLSCTX_LOCAL_SERVER), S_OK);
    ASSERT_EQ(m_hal.CreateInstance(CLSID_ZELHALLMN45InProc, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  }
  // The scripted server that the test started ends once the test's objects are released, and
  // with exit code 0, so a server that crashes or leaks fails the test.
  void TearDown() override {
    lmn45::halsvc::testing::LocalServers servers("halinproctestserver");
    m_hal = nullptr;
    m_service = nullptr;
    lmn45::halsvc::testing::ExpectCleanEnds(servers.WaitForEnd(), "the in-process HAL's test");
    CoUninitialize();
  }

  // What the service was sent since the last look.
  std::wstring Record() {
    BSTR out = nullptr;
    VARIANT in, result;
    VariantInit(&in);
    VariantInit(&result);
    EXPECT_EQ(m_service->raw_Control(kFetchRecord, nullptr, &out, &in, &result), S_OK);
    std::wstring text = out ? std::wstring(out) : std::wstring();
    SysFreeString(out);
    return text;
  }
  void Script(unsigned key, HRESULT answer) {
    wchar_t text[40];
    swprintf(text, 40, L"%x %x", key, static_cast<unsigned>(answer));
    CComBSTR script(text);
    BSTR out = nullptr;
    VARIANT in, result;
    VariantInit(&in);
    VariantInit(&result);
    ASSERT_EQ(m_service->raw_Control(kScriptAnswer, script, &out, &in, &result), S_OK);
  }
  HRESULT Control(LONG code, const wchar_t* xml, std::wstring* output = nullptr) {
    CComBSTR in(xml);
    BSTR out = nullptr;
    VARIANT bufIn, bufOut;
    VariantInit(&bufIn);
    VariantInit(&bufOut);
    HRESULT hr = m_hal->raw_Control(code, xml ? in.m_str : nullptr, &out, &bufIn, &bufOut);
    if (output) *output = out ? std::wstring(out) : std::wstring();
    SysFreeString(out);
    VariantClear(&bufOut);
    return hr;
  }

  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  _com_ptr_t<IZELHAL> m_service;  // a direct object: keeps the server up, reads its record
  _com_ptr_t<IZELHAL> m_hal;
};

}  // namespace lmn45::halinproc::testing
