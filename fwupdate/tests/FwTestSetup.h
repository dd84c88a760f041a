// The setting of the updater's tests: a staged root with the fake in-process HAL registered
// for 32-bit processes, a device key naming it, and the helpers that script its answers and
// read what it was asked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fwupdate/tests/FakeHal.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::fwupdate::testing {

inline constexpr wchar_t kSymbolicName[] =
    L"\\\\?\\usb#vid_2f45&pid_0145#SIM0001#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
inline constexpr wchar_t kFriendlyName[] = L"Kestrelon Lumerin N45 #2";
inline constexpr wchar_t kFriendlyShort[] = L"Kestrelon Lumerin N45";
inline constexpr wchar_t kHalClsid[] = L"{F2CE7F7F-2DB8-4CBF-A292-4537D64D9258}";
inline constexpr wchar_t kUpdater[] = L"C:\\Program Files (x86)\\Common Files\\Kestrelon\\zelfirmtool.exe";

struct DeviceKey {
  std::wstring number = L"0000";
  std::wstring symbolicName = kSymbolicName;
  std::wstring friendlyName = kFriendlyName;
  std::wstring inprocClsid = kFakeHalClassText;
  std::wstring configUi;  // no value when empty
};

// Registers the fake class's module in the 32-bit view, the 64-bit view, or both.
void RegisterFakeHal(bool view32 = true, bool view64 = false);
void AddDeviceKey(const DeviceKey& key = DeviceKey());
// The answers of key, one per call (the last one repeats).
void Script(const std::wstring& key, const std::vector<std::wstring>& answers);
// The calls the fake was asked, one line each.
std::vector<std::wstring> Calls();
// How many calls of the record begin with prefix.
int CountCalls(const std::wstring& prefix);
// A supported-settings document with the given versions (absent when null).
std::wstring SupportedDocument(const wchar_t* scannerVersion, const wchar_t* driverVersion,
                               const wchar_t* name = L"Kestrelon Lumerin N45", int updateTime = 0);
// The S_OK answer of code 6 with that document.
std::wstring SupportedAnswer(const wchar_t* scannerVersion, const wchar_t* driverVersion,
                             const wchar_t* name = L"Kestrelon Lumerin N45", int updateTime = 0);
// The NotAsking value as stored, or -1 when absent.
int StoredNotAsking();
void StoreNotAsking(DWORD value, const std::wstring& friendlyNameWithoutSuffix = kFriendlyShort);

// Starts the staged updater with the arguments and answers its exit code as a starter sees it;
// what it wrote on stderr goes to *errors when asked for (the child inherits this process's
// stderr, which points at a file meanwhile).
DWORD RunUpdater(const std::wstring& arguments, std::string* errors = nullptr);

// A staged root with the fake registered and one device key.
class FwTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
};

}  // namespace lmn45::fwupdate::testing
