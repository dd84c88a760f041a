// Typed values: what the store keeps, what callers get back, and the size protocol.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/fs/Environment.h"
#include "platform/registry/tests/RegTestSupport.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::registry::test {
namespace {

// Checks how typed values travel between the caller and the store. Strings are UTF-16 in the
// store, while callers here use WCHARs of four bytes, so the first suite compares both the stored
// bytes and what is read back. The second suite shares one open key and covers sizes, names, type
// filters, expansion, access rights and deletion. Both work in the store of a TempRoot that has to
// exist before the first key is made.
std::vector<BYTE> Bytes(const void* data, size_t size) {
  const BYTE* p = static_cast<const BYTE*>(data);
  return std::vector<BYTE>(p, p + size);
}

// The two byte lists differ for strings, which are converted on the way in, and are equal for
// numbers and binary data on a little-endian machine.
struct TypeCase {
  const char* label;
  DWORD type;
  std::vector<BYTE> written;  // the caller's bytes
  std::vector<BYTE> stored;   // what the store keeps (the Windows form)
};

// Adds no terminator. Texts that need one carry it in their length, as in std::wstring(L"ab\0",
// 3), because building from the pointer alone would stop at the first null.
std::vector<BYTE> Wide(const std::wstring& text) { return Bytes(text.data(), text.size() * sizeof(WCHAR)); }

class ValueTypes : public ::testing::TestWithParam<TypeCase> {
 protected:
  testing::TempRoot m_root;
};

// Looks at the value from both sides: StoredBytes gives the stored form, and a size query followed
// by a read gives the caller's form.
TEST_P(ValueTypes, StoredAsWindowsStoresThemAndReadBackUnchanged) {
  const TypeCase& c = GetParam();
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Types");
  ASSERT_EQ(RegSetValueExW(key, L"v", 0, c.type, c.written.data(), static_cast<DWORD>(c.written.size())),
            ERROR_SUCCESS);
  EXPECT_EQ(StoredBytes(key, L"v"), c.stored);

  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExW(key, L"v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, c.type);
  // The size is in the caller's form: "sz" keeps 6 bytes in the store but reports three WCHARs,
  // which are 12 bytes.
  EXPECT_EQ(size, c.written.size());
  // For the empty binary value this vector has no elements and data() may be null; the read must
  // still succeed with a size of 0.
  std::vector<BYTE> back(size);
  ASSERT_EQ(RegQueryValueExW(key, L"v", nullptr, nullptr, back.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(back, c.written);
  RegCloseKey(key);
}

const DWORD kDword = 0x0000000A;
// Each byte is different, so a wrong byte order would show: 08 is the lowest and is stored first.
const ULONGLONG kQword = 0x0102030405060708ull;
const BYTE kBinary[] = {0x00, 0xFF, 0x10};

// A string is stored as given: no terminator is added to the unterminated one, and the inner nulls
// of the multi-string stay. U+1F600 is one WCHAR but becomes the pair D83D DE00 in the store,
// which is the bytes 3D D8 00 DE.
INSTANTIATE_TEST_SUITE_P(
    Registry, ValueTypes,
    ::testing::Values(
        TypeCase{"sz", REG_SZ, Wide(std::wstring(L"ab\0", 3)), {'a', 0, 'b', 0, 0, 0}},
        TypeCase{"sz_unterminated", REG_SZ, Wide(L"ab"), {'a', 0, 'b', 0}},
        TypeCase{"sz_outside_bmp", REG_SZ, Wide(std::wstring(L"\U0001F600\0", 2)), {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        TypeCase{"expand_sz", REG_EXPAND_SZ, Wide(std::wstring(L"%X%\0", 4)), {'%', 0, 'X', 0, '%', 0, 0, 0}},
        TypeCase{"multi_sz", REG_MULTI_SZ, Wide(std::wstring(L"a\0bc\0\0", 6)),
                 {'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}},
        TypeCase{"dword", REG_DWORD, Bytes(&kDword, 4), {0x0A, 0, 0, 0}},
        TypeCase{"qword", REG_QWORD, Bytes(&kQword, 8), {8, 7, 6, 5, 4, 3, 2, 1}},
        TypeCase{"binary", REG_BINARY, Bytes(kBinary, 3), {0x00, 0xFF, 0x10}},
        TypeCase{"binary_empty", REG_BINARY, {}, {}}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.label); });

// The root is a member, so it is in place before SetUp creates the key, and TearDown closes the
// key before the root goes away.
class RegistryValues : public ::testing::Test {
 protected:
  void SetUp() override { m_key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Values"); }
  void TearDown() override { RegCloseKey(m_key); }
  testing::TempRoot m_root;
  HKEY m_key = nullptr;
};

// Runs one value through the ways of asking for it. The size always comes back as the full need,
// whether there was no buffer, one a byte too small, or more room than necessary.
TEST_F(RegistryValues, QuerySizeProtocol) {
  ASSERT_EQ(SetString(m_key, L"Name", L"abcd"), ERROR_SUCCESS);  // 5 characters
  const DWORD needed = 5 * sizeof(WCHAR);
  WCHAR buffer[8];
  struct Case {
    const char* label;
    bool withData;
    DWORD capacity;
    LONG result;
    DWORD sizeAfter;
  } cases[] = {
      {"size only", false, 0, ERROR_SUCCESS, needed},
      {"too small", true, needed - 1, ERROR_MORE_DATA, needed},
      {"exact", true, needed, ERROR_SUCCESS, needed},
      {"larger", true, sizeof(buffer), ERROR_SUCCESS, needed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Filled with a visible character so that the string comparison succeeds only if the call
    // wrote the terminator itself.
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    DWORD size = c.capacity, type = 0;
    EXPECT_EQ(RegQueryValueExW(m_key, L"name", nullptr, &type, c.withData ? reinterpret_cast<BYTE*>(buffer) : nullptr,
                               &size),
              c.result);
    EXPECT_EQ(size, c.sizeAfter);
    // The type is filled in even when the data does not fit.
    EXPECT_EQ(type, REG_SZ);
    if (c.withData && c.result == ERROR_SUCCESS) {
      EXPECT_STREQ(buffer, L"abcd");
    }
  }
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(m_key, L"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A data buffer without a size is refused, since the call could not know how much room there is.
  EXPECT_EQ(RegQueryValueExW(m_key, L"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryValues, NamesIgnoreCaseKeepCaseAndTheDefaultValueHasTwoSpellings) {
  ASSERT_EQ(SetString(m_key, L"MixedCase", L"one"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(m_key, L"MIXEDCASE", L"two"), ERROR_SUCCESS);  // overwrites, keeps the first spelling
  EXPECT_EQ(ValueNames(m_key), std::vector<std::wstring>{L"MixedCase"});
  // A null path makes ReadString look in the key behind the handle itself.
  EXPECT_EQ(ReadString(m_key, nullptr, L"mixedcase"), L"two");

  ASSERT_EQ(SetString(m_key, nullptr, L"default"), ERROR_SUCCESS);
  // The default value was written with a null name and is read here with an empty one, then with a
  // null one; all of these mean the same value.
  EXPECT_EQ(ReadString(m_key, nullptr, L""), L"default");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Values", nullptr), L"default");
}

TEST_F(RegistryValues, GetValueChecksTypesAndTerminatesStrings) {
  ASSERT_EQ(SetDword(m_key, L"Number", 7), ERROR_SUCCESS);
  // Stored without a terminator on purpose: the size covers only the two letters.
  ASSERT_EQ(RegSetValueExW(m_key, L"Open", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"xy"), 2 * sizeof(WCHAR)),
            ERROR_SUCCESS);
  DWORD four = 4;
  ASSERT_EQ(RegSetValueExW(m_key, L"Bin4", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&four), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(m_key, L"Bin3", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&four), 3), ERROR_SUCCESS);

  // RRF_RT_DWORD accepts REG_DWORD and also binary data, but the latter only at 4 bytes, so Bin4
  // passes and Bin3 is a mismatch. The size is compared only for rows that succeed; the 0 in the
  // others is a filler.
  struct Case {
    const wchar_t* name;
    DWORD flags;
    LONG result;
    DWORD size;
  } cases[] = {
      {L"Number", RRF_RT_REG_DWORD, ERROR_SUCCESS, 4},
      {L"Number", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, 0},
      {L"Number", RRF_RT_ANY, ERROR_SUCCESS, 4},
      {L"Open", RRF_RT_REG_SZ, ERROR_SUCCESS, 3 * sizeof(WCHAR)},  // terminator added
      {L"Bin4", RRF_RT_DWORD, ERROR_SUCCESS, 4},
      {L"Bin3", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, 0},
      {L"Missing", RRF_RT_ANY, ERROR_FILE_NOT_FOUND, 0},
      {L"Open", RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, 0},  // expansion asked of an expand type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name) + " " + std::to_string(c.flags));
    // Large enough for every row, so no failure here can come from a lack of room.
    BYTE buffer[64];
    DWORD size = sizeof(buffer);
    EXPECT_EQ(RegGetValueW(m_key, nullptr, c.name, c.flags, nullptr, buffer, &size), c.result);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(size, c.size);
    }
  }
  WCHAR text[8];
  DWORD size = sizeof(text);
  ASSERT_EQ(RegGetValueW(m_key, nullptr, L"Open", RRF_RT_REG_SZ, nullptr, text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, L"xy");
}

TEST_F(RegistryValues, GetValueExpandsUnlessAskedNotTo) {
  platform::fs::EnvironmentSnapshot environment;
  SetEnvironmentVariableW(L"LMN45_REG_TEST_VAR", L"expanded");
  // Holds one variable that is set and one that is not. Expansion replaces the first and leaves
  // the second as it stands, percent signs included.
  ASSERT_EQ(SetString(m_key, L"Path", L"<%LMN45_REG_TEST_VAR%|%UNDEFINED_LMN45%>", REG_EXPAND_SZ), ERROR_SUCCESS);
  DWORD type = 0;
  WCHAR text[128];
  DWORD size = sizeof(text);
  // Asking for REG_SZ matches a REG_EXPAND_SZ value, because expansion turns it into a plain
  // string; the type reported is that of the result.
  ASSERT_EQ(RegGetValueW(m_key, nullptr, L"Path", RRF_RT_REG_SZ, &type, text, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(text, L"<expanded|%UNDEFINED_LMN45%>");
  // The call before has replaced the size with the length of its answer, so the full capacity is
  // set again.
  size = sizeof(text);
  ASSERT_EQ(RegGetValueW(m_key, nullptr, L"Path", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, text, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_STREQ(text, L"<%LMN45_REG_TEST_VAR%|%UNDEFINED_LMN45%>");
}

TEST_F(RegistryValues, ZeroOnFailureClearsTheBuffer) {
  ASSERT_EQ(SetString(m_key, L"Long", L"a text longer than the buffer"), ERROR_SUCCESS);
  WCHAR text[4] = {L'x', L'x', L'x', L'x'};
  DWORD size = sizeof(text);
  EXPECT_EQ(RegGetValueW(m_key, nullptr, L"Long", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr, text, &size),
            ERROR_MORE_DATA);
  // The text has 29 characters and the terminator makes 30. The need is reported although the
  // four-character buffer is wiped.
  EXPECT_EQ(size, 30 * sizeof(WCHAR));
  for (WCHAR c : text) EXPECT_EQ(c, L'\0');
}

// Two handles to one key with opposite rights. What counts is the access a handle was opened with,
// not what the user could do with the key otherwise.
TEST_F(RegistryValues, AccessRightsOfTheHandleAreHonoured) {
  ASSERT_EQ(SetDword(m_key, L"Set", 1), ERROR_SUCCESS);
  HKEY readOnly = nullptr, writeOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Values", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Values", 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(readOnly, L"Set", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(readOnly, L"Set"), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  // Creating a subkey needs the right on the parent handle; asking for only KEY_READ on the new
  // key does not help.
  EXPECT_EQ(RegCreateKeyExW(readOnly, L"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  DWORD size = 0;
  // Even asking for the size alone counts as reading.
  EXPECT_EQ(RegQueryValueExW(writeOnly, L"Set", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(writeOnly, L"Set", 3), ERROR_SUCCESS);
  DWORD value = 0;
  size = sizeof(value);
  EXPECT_EQ(RegQueryValueExW(readOnly, L"Set", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  // The 3 shows that the refused write of 2 left no trace and that a change made through one
  // handle is visible through the other.
  EXPECT_EQ(value, 3u);
  RegCloseKey(readOnly);
  RegCloseKey(writeOnly);
}

TEST_F(RegistryValues, DeleteValue) {
  ASSERT_EQ(SetDword(m_key, L"Gone", 1), ERROR_SUCCESS);
  // Deletion ignores case like lookup does, so the second attempt, in the original spelling, finds
  // nothing.
  EXPECT_EQ(RegDeleteValueW(m_key, L"GONE"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(m_key, L"Gone"), ERROR_FILE_NOT_FOUND);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(m_key, L"Gone", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace lmn45::registry::test
