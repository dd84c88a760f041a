// The instance identity from the executable's file name, and the device-key strings it reads.
#include <gtest/gtest.h>

#include <vector>

#include "halsvc/InstanceIdentity.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::halsvc {
namespace {

// One file name and what parsing it must give. For a result of -1 the digit is not compared.
struct NameCase {
  const wchar_t* path;
  int result;
  const wchar_t* serviceName;
  const wchar_t* keyNumber;  // empty: no device key
  int digit;
};

// The device key and the instance digit are judged apart. "_3_7" succeeds although its "3" is too
// short to name a key, while "_0003_x" fails for want of a digit and still yields the key number
// 0003.
TEST(InstanceNameTest, NamesGiveServiceDeviceKeyAndClass) {
  const NameCase cases[] = {
      {L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0003_7.exe", 0, L"lmn45halsvc_0003_7", L"0003", 7},
      {L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_0.exe", 0, L"lmn45halsvc_0000_0", L"0000", 0},
      {L"C:\\x\\lmn45halsvc_3_7.exe", 0, L"lmn45halsvc_3_7", L"", 7},
      {L"C:\\x\\lmn45halsvc_0012_9.exe", 0, L"lmn45halsvc_0012_9", L"0012", 9},
      // only the first four characters after the "_" name the key
      {L"C:\\x\\lmn45halsvc_00123_2.exe", 0, L"lmn45halsvc_00123_2", L"0012", 2},
      {L"C:\\x\\lmn45halsvc.exe", -1, L"lmn45halsvc", L"", -1},
      {L"C:\\x\\lmn45halsvc_0003_x.exe", -1, L"lmn45halsvc_0003_x", L"0003", -1},
      {L"C:\\x\\lmn45halsvc_0003_.exe", -1, L"lmn45halsvc_0003_", L"0003", -1},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::string(c.path, c.path + wcslen(c.path)));
    InstanceIdentity identity;
    ASSERT_EQ(ParseInstanceName(c.path, &identity), c.result);
    EXPECT_EQ(identity.serviceName, c.serviceName);
    EXPECT_EQ(identity.deviceKeyNumber, c.keyNumber);
    if (*c.keyNumber)
      EXPECT_EQ(identity.deviceKey, DeviceKeyPath(c.keyNumber));
    else
      EXPECT_TRUE(identity.deviceKey.empty());
    // A failed parse is checked for its service name and key alone; the -1 in digit could not
    // index kInstanceClasses below.
    if (c.result != 0) continue;
    EXPECT_EQ(identity.instanceDigit, c.digit);
    EXPECT_EQ(identity.instanceNumber, std::to_wstring(c.digit));
    EXPECT_EQ(identity.clsidText, kInstanceClasses[c.digit].clsid);
    EXPECT_EQ(identity.appId, kInstanceClasses[c.digit].appId);
    EXPECT_EQ(identity.modulePath, c.path);
    CLSID expected{};
    ASSERT_EQ(CLSIDFromString(kInstanceClasses[c.digit].clsid, &expected), S_OK);
    EXPECT_TRUE(IsEqualGUID(identity.clsid, expected));
  }
}

// The inner loop starts at d + 1, so the ten digits make 45 pairs, each compared once. The wstring
// makes the comparison one of text, not of pointers.
TEST(InstanceNameTest, EveryDigitHasItsOwnPair) {
  for (int d = 0; d < 10; ++d)
    for (int e = d + 1; e < 10; ++e) {
      EXPECT_NE(std::wstring(kInstanceClasses[d].clsid), kInstanceClasses[e].clsid);
      EXPECT_NE(std::wstring(kInstanceClasses[d].appId), kInstanceClasses[e].appId);
    }
  // Uniqueness would still hold if the table were reordered; the two literal values pin digit 4 to
  // its pair.
  InstanceIdentity identity;
  ASSERT_EQ(ParseInstanceName(L"C:\\x\\lmn45halsvc_0001_4.exe", &identity), 0);
  EXPECT_EQ(identity.clsidText, L"{5290909C-73F9-44F7-A8F1-A88284CAFAD0}");
  EXPECT_EQ(identity.appId, L"{92AE1503-ED43-4A89-AC2A-F24B125D7E37}");
}

struct ValueCase {
  const char* what;
  DWORD type;
  std::vector<wchar_t> data;  // stored as given, terminator included only where listed
  const wchar_t* expected;
};

TEST(DeviceKeyStringTest, OnlyTerminatedStringsUpToTheLimitAreRead) {
  lmn45::testing::TempRoot root;
  std::wstring key = DeviceKeyPath(L"0003");
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  // A named variable because the case below keeps its c_str() until the loop has ended.
  const std::wstring longestText(259, L'a');
  // With the terminators pushed below, longest has 260 characters and is read, while tooLong has
  // 261 and is refused. The limit therefore counts the terminator.
  std::vector<wchar_t> longest(259, L'a'), tooLong(260, L'a');
  longest.push_back(L'\0');
  tooLong.push_back(L'\0');
  const ValueCase cases[] = {
      {"string", REG_SZ, {L'a', L'b', L'\0'}, L"ab"},
      {"expandable string", REG_EXPAND_SZ, {L'x', L'\0'}, L"x"},
      {"no terminator", REG_SZ, {L'a', L'b'}, L""},
      {"number", REG_DWORD, {L'\1', L'\0'}, L""},
      {"259 characters", REG_SZ, longest, longestText.c_str()},
      {"260 characters", REG_SZ, tooLong, L""},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The size comes from the vector, so a missing terminator stays missing in the registry. For
    // REG_DWORD just the first sizeof(DWORD) bytes are stored, to give the value a proper size for
    // its type.
    DWORD bytes = static_cast<DWORD>(c.data.size() * sizeof(wchar_t));
    if (c.type == REG_DWORD) bytes = sizeof(DWORD);
    ASSERT_EQ(RegSetValueExW(handle, L"V", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()), bytes), ERROR_SUCCESS);
    // Each round overwrites the same value V. A refused value reads as an empty string, the same
    // answer as for a missing value or an empty key path below.
    EXPECT_EQ(ReadDeviceKeyString(key, L"V"), c.expected);
  }
  EXPECT_EQ(ReadDeviceKeyString(key, L"Missing"), L"");
  EXPECT_EQ(ReadDeviceKeyString(L"", L"V"), L"");
  RegCloseKey(handle);
}

}  // namespace
}  // namespace lmn45::halsvc
