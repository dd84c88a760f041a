// Keys: creation, opening, enumeration order, deletion and stale handles.
#include <gtest/gtest.h>

#include "platform/registry/tests/RegTestSupport.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::registry::test {
namespace {

// Exercises the life of a key through the Windows registry calls: it is created or opened, listed,
// deleted, and then addressed through handles that have outlived it. Each test builds its keys in
// the store of its own TempRoot and checks the result with the enumeration and lookup helpers, so
// tests do not see each other's keys. The last test nests a second root to show that separation
// directly.
class RegistryKeys : public ::testing::Test {
 protected:
  testing::TempRoot m_root;
};

// The first call makes the whole path in one go and tolerates the trailing backslash. The second
// spells every part in another case and must find the same key.
TEST_F(RegistryKeys, CreateReportsNewOrExistingAndOpenIgnoresCase) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\LMN45\\SleepTime\\", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"software\\KESTRELON\\lmn45\\sleeptime", 0, nullptr, 0, KEY_READ,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);

  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, &parent), ERROR_SUCCESS);
  // A single name in its first spelling shows that the second call neither added a twin nor
  // renamed the key.
  EXPECT_EQ(SubkeyNames(parent), std::vector<std::wstring>{L"Kestrelon"});
  RegCloseKey(parent);

  // Starts from a non-null value so that the check below proves that a failed open sets the handle
  // to null.
  key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
}

// The names are created out of order on purpose: subkeys must come back sorted, values in the
// order they were written. The indexes used further down rely on the sorted list, where 0 is
// "0001" and 2 is "A".
TEST_F(RegistryKeys, SubkeysEnumerateByNameAndValuesByCreation) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SYSTEM\\Order");
  for (const wchar_t* name : {L"b", L"A", L"c", L"0003", L"0001"}) RegCloseKey(Create(key, name));
  for (const wchar_t* name : {L"zeta", L"Alpha", L"mid"}) ASSERT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(key), (std::vector<std::wstring>{L"0001", L"0003", L"A", L"b", L"c"}));
  EXPECT_EQ(ValueNames(key), (std::vector<std::wstring>{L"zeta", L"Alpha", L"mid"}));

  WCHAR name[4];
  DWORD size = 2;  // "A" fits in 2 characters with its terminator, "0001" does not
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  size = 2;
  EXPECT_EQ(RegEnumKeyExW(key, 2, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The size counts the terminator on the way in but not on the way out: 2 goes in for "A" and 1
  // comes back.
  EXPECT_EQ(size, 1u);
  EXPECT_STREQ(name, L"A");
  size = 4;
  // Five subkeys have the indexes 0 to 4, so 5 is the first one past the end; for the three values
  // below it is 3.
  EXPECT_EQ(RegEnumKeyExW(key, 5, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  size = 4;
  EXPECT_EQ(RegEnumValueW(key, 3, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  DWORD subkeys = 0, values = 0, maxName = 0, maxValueName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &maxName, nullptr, &values, &maxValueName,
                             &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 5u);
  EXPECT_EQ(values, 3u);
  // The longest names are measured without a terminator: "0001" gives 4 and "Alpha" gives 5. The
  // longest data is the 4 bytes of a DWORD.
  EXPECT_EQ(maxName, 4u);
  EXPECT_EQ(maxValueName, 5u);
  EXPECT_EQ(maxData, 4u);
  RegCloseKey(key);
}

TEST_F(RegistryKeys, EnumValueHandsOutNameTypeAndData) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SYSTEM\\Enum");
  ASSERT_EQ(SetString(key, L"FriendlyName", L"LMN45"), ERROR_SUCCESS);
  WCHAR name[32], data[4];
  DWORD nameSize = 32, type = 0, dataSize = sizeof(data);
  EXPECT_EQ(RegEnumValueW(key, 0, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize),
            ERROR_MORE_DATA);
  // The failed call still reports the size needed: five characters and the terminator, against
  // room for four.
  EXPECT_EQ(dataSize, 6 * sizeof(WCHAR));
  WCHAR big[8];
  // Both sizes are inputs as well as outputs, so they are set again before the retry.
  nameSize = 32;
  dataSize = sizeof(big);
  ASSERT_EQ(RegEnumValueW(key, 0, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(big), &dataSize),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, L"FriendlyName");
  // The name's length leaves out the terminator, while the data size above includes it.
  EXPECT_EQ(nameSize, 12u);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(big, L"LMN45");
  RegCloseKey(key);
}

// Goes from the refused deletion of a parent to single keys and then to a whole tree. The steps
// build on each other, since each one uses the keys that the one before has left.
TEST_F(RegistryKeys, DeleteKeyRefusesKeysWithSubkeysAndDeleteTreeTakesAll) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tree\\A\\B");
  ASSERT_EQ(SetDword(key, L"v", 1), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tree\\A"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tree\\A\\B"));
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tree\\A\\B"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tree\\A\\B"));
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tree\\A\\B"), ERROR_FILE_NOT_FOUND);

  // A recreated key is a new key without the old values.
  key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tree\\A\\B\\C");
  RegCloseKey(key);
  // B came back only as a step on the way to C. Opening it here shows that such a key also starts
  // without the value its deleted namesake had.
  key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tree\\A\\B");
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(SetDword(key, L"v", 2), ERROR_SUCCESS);
  RegCloseKey(key);

  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tree"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tree"));
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tree"), ERROR_FILE_NOT_FOUND);
  // Deleting a tree removes the named key and what lies below it, but not its parent.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE"));
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L""), ERROR_ACCESS_DENIED);  // a hive stays
}

TEST_F(RegistryKeys, DeleteTreeWithoutSubkeyEmptiesTheKey) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Empty\\Child");
  RegCloseKey(key);
  key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Empty");
  ASSERT_EQ(SetDword(key, L"v", 1), ERROR_SUCCESS);
  // With a null subkey the call empties the key behind the handle but keeps the key itself, so the
  // same handle can still list it afterwards.
  EXPECT_EQ(RegDeleteTreeW(key, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(SubkeyNames(key).empty());
  EXPECT_TRUE(ValueNames(key).empty());
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Empty"));
  RegCloseKey(key);
}

// A handle stands for one particular key, not for its path. After the deletion a new key takes the
// same path, yet reading, writing and creating below the old handle must fail and not reach the
// newcomer.
TEST_F(RegistryKeys, HandleOfADeletedKeyAnswersKeyDeletedEvenAfterRecreation) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Stale");
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Stale"), ERROR_SUCCESS);
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Stale"));
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(key, L"v", 1), ERROR_KEY_DELETED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(key, L"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
  // A handle to a deleted key is still open and has to be closed once. After that the error
  // changes from ERROR_KEY_DELETED to ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetDword(key, L"v", 1), ERROR_INVALID_HANDLE);
}

// Writes through HKEY_CURRENT_USER and reads through HKEY_USERS, so the value is found only if
// both lead to the same key.
TEST_F(RegistryKeys, CurrentUserIsTheUsersSidKey) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Kestrelon\\FWUpdater");
  ASSERT_EQ(SetDword(key, L"NotAsking", 2), ERROR_SUCCESS);
  RegCloseKey(key);
  std::wstring path = std::wstring(CurrentUserSid()) + L"\\Software\\Kestrelon\\FWUpdater";
  DWORD value = 0, size = sizeof(value);
  EXPECT_EQ(RegGetValueW(HKEY_USERS, path.c_str(), L"NotAsking", RRF_RT_REG_DWORD, nullptr, &value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
  // Root gets the SID of the local system account; another user gets one ending in the user id,
  // such as S-1-5-21-0-0-0-1000 for id 1000.
  EXPECT_EQ(std::wstring(CurrentUserSid()), geteuid() == 0 ? L"S-1-5-18" : L"S-1-5-21-0-0-0-" + std::to_wstring(geteuid()));
}

TEST_F(RegistryKeys, EachRootHasItsOwnStore) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\OnlyInFirst"));
  {
    // While it lives, the inner root takes over as the store in use. The check after the block
    // shows that the outer store comes back with its keys when the inner one is destroyed.
    testing::TempRoot other;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\OnlyInFirst"));
  }
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\OnlyInFirst"));
}

}  // namespace
}  // namespace lmn45::registry::test
