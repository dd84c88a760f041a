// The setting of the cross-process tests: a fresh staged root, the interface libraries
// registered, and the test classes registered with zelhaltestserver as their local server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interfaces/ZelTypeLibraries.h"
#include "interfaces/testing/HalTestObject.h"
#include "platform/com/Com.h"
#include "platform/com/RegistryText.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::zel::testing {

inline constexpr const wchar_t* kTestServer = L"C:\\Program Files\\Common Files\\Kestrelon\\zelhaltestserver.exe";

// HKCR\CLSID\{clsid}\LocalServer32 = "<server>" mode (per machine).
inline void RegisterTestClass(REFCLSID clsid, const wchar_t* mode) {
  std::wstring key = L"Software\\Classes\\CLSID\\" + lmn45::com::reg::GuidText(clsid);
  ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE, key, nullptr, L"HAL test class"), ERROR_SUCCESS);
  ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE, key + L"\\LocalServer32", nullptr,
                                         std::wstring(L"\"") + kTestServer + L"\" " + mode),
            ERROR_SUCCESS);
}

class CrossProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(RegisterZelTypeLibraries(false), S_OK);
    RegisterTestClass(kStaHalClass, L"sta");
    RegisterTestClass(kMtaHalClass, L"mta");
    RegisterTestClass(kSilentHalClass, L"silent");
    RegisterTestClass(kGrantingHalClass, L"sta grant");
    RegisterTestClass(kDenyingHalClass, L"sta deny");
    RegisterTestClass(kUnboundHalClass, L"sta unbound");
  }
  void TearDown() override { CoUninitialize(); }

  // A new object of the class in its server; fails the test when activation fails.
  _com_ptr_t<IZELHAL> Create(REFCLSID clsid) {
    _com_ptr_t<IZELHAL> hal;
    HRESULT hr = hal.CreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER);
    EXPECT_EQ(hr, S_OK) << "activation";
    return hal;
  }

  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
};

}  // namespace lmn45::zel::testing
