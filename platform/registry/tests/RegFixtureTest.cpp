// Loading .reg-style text.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/module/ProcessBits.h"
#include "platform/registry/RegFixture.h"
#include "platform/registry/tests/RegTestSupport.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::registry::test {
namespace {

// Fixture paths are taken as written, in the 64-bit view, so keys they write are read with it.
constexpr DWORD kAsWritten = RRF_SUBKEY_WOW6464KEY;

// Every test gets its own TempRoot and so an empty store. The 32-bit declaration belongs to the
// process and outlives the fixture object, so TearDown resets it; otherwise a later test would
// read SOFTWARE through the wrong view.
class RegFixtures : public ::testing::Test {
 protected:
  void TearDown() override { module::DeclareProcess32Bit(false); }
  testing::TempRoot m_root;
};

// One text holds each value form, and the results are read back through the public calls and, for
// exact bytes, through StoredBytes. SYSTEM and HKCU\Software are not redirected for 32-bit
// processes, so these reads need no view flag.
TEST_F(RegFixtures, LoadsEveryValueForm) {
  std::wstring error;
  ASSERT_TRUE(LoadRegText(LR"(Windows Registry Editor Version 5.00

; the device key
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\0003]
"FriendlyName"="LMN45 \"#2\" C:\\x"
@="default"
"STI_ESC"=dword:0000000a
"Blob"=hex:01,ff,\
  10
"Wide"=hex(2):41,00,00,00
"Big"=hex(b):08,07,06,05,04,03,02,01

[HKCU\Software\Kestrelon]
"NotAsking"=dword:00000002
)",
                          &error))
      << Narrow(error);
  const wchar_t* path = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003";
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, path, L"FriendlyName"), L"LMN45 \"#2\" C:\\x");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, path, nullptr), L"default");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS);
  // The digits of a dword are a number, 0x0000000a, stored low byte first. The hex forms below
  // list bytes that are stored in the order written.
  EXPECT_EQ(StoredBytes(key, L"STI_ESC"), (std::vector<BYTE>{10, 0, 0, 0}));
  // The third byte comes from the line after the trailing backslash, so this also checks that a
  // continued line joins its value.
  EXPECT_EQ(StoredBytes(key, L"Blob"), (std::vector<BYTE>{1, 0xff, 0x10}));
  EXPECT_EQ(StoredBytes(key, L"Wide"), (std::vector<BYTE>{0x41, 0, 0, 0}));
  EXPECT_EQ(StoredBytes(key, L"Big"), (std::vector<BYTE>{8, 7, 6, 5, 4, 3, 2, 1}));
  // The bytes alone do not show whether the number in hex(2) or hex(b) reached the store, so the
  // types are queried separately, without a data buffer.
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExW(key, L"Wide", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  ASSERT_EQ(RegQueryValueExW(key, L"Big", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_QWORD);
  RegCloseKey(key);
  DWORD value = 0;
  size = sizeof(value);
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Kestrelon", L"NotAsking", RRF_RT_REG_DWORD, nullptr, &value,
                         &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
}

TEST_F(RegFixtures, DeletesValuesAndKeys) {
  ASSERT_TRUE(LoadRegText(L"[HKLM\\SOFTWARE\\A\\B]\n\"x\"=\"1\"\n\"y\"=\"2\"\n[HKLM\\SOFTWARE\\C]\n"));
  // The second load edits what the first one left: a dash after the equals sign removes one value,
  // and a dash inside the bracket removes a key. Removing a key that never existed must not fail
  // the load.
  ASSERT_TRUE(LoadRegText(L"[HKLM\\SOFTWARE\\A\\B]\n\"x\"=-\n[-HKLM\\SOFTWARE\\C]\n[-HKLM\\SOFTWARE\\Never]\n"));
  // Error 2 is ERROR_FILE_NOT_FOUND, as ReadString spells it. The next line shows that the
  // neighbouring value survives.
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\A\\B", L"x", kAsWritten), L"<error 2>");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\A\\B", L"y", kAsWritten), L"2");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\C", KEY_WOW64_64KEY));
}

// A 32-bit process (whose own view redirects SOFTWARE) writes and deletes the keys as written.
TEST_F(RegFixtures, AThirtyTwoBitProcessWritesAndDeletesThePathsAsWritten) {
  module::DeclareProcess32Bit(true);
  // The two keys share a name but lie in different views, and the values "64" and "32" tell which
  // one a read has reached.
  ASSERT_TRUE(LoadRegText(L"[HKLM\\SOFTWARE\\K]\n\"v\"=\"64\"\n[HKLM\\SOFTWARE\\WOW6432Node\\K]\n\"v\"=\"32\"\n"));
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\K", L"v"), L"32") << "the process's own view";
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\K", L"v", kAsWritten), L"64");
  // The deletion must ignore the process's own view too. If it were redirected, it would remove
  // the WOW6432Node key and leave the named one.
  ASSERT_TRUE(LoadRegText(L"[-HKLM\\SOFTWARE\\K]\n"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\K", KEY_WOW64_64KEY));
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\K", L"v"), L"32") << "the 32-bit key was not named";
}

TEST_F(RegFixtures, ReportsTheFirstBadLine) {
  struct Case {
    const wchar_t* text;
    const wchar_t* error;
  } cases[] = {
      {L"\"x\"=\"1\"", L"line 1: a value outside a section"},
      {L"[HKEY_NOWHERE\\A]", L"line 1: unknown hive in HKEY_NOWHERE\\A"},
      {L"[HKLM\\A]\n\"n\"=dword:123456789", L"line 2: bad dword data"},
      {L"[HKLM\\A]\n\n\"n\"=hex:1,zz", L"line 3: bad hex bytes"},
      {L"[HKLM\\A]\nn=\"1\"", L"line 2: a value name must be quoted"},
      {L"[HKLM\\A]\n\"n\"=word:1", L"line 2: unknown data form: word:1"},
  };
  for (const Case& c : cases) {
    std::wstring error;
    EXPECT_FALSE(LoadRegText(c.text, &error)) << Narrow(c.text);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(RegFixtures, LoadsUtf16FilesWithAByteOrderMark) {
  std::string path = m_root.Path() + "/fixture.reg";
  // The hex escape ends at the bracket only because that is no hex digit; a letter from A to F
  // there would become part of the escape. The accented letter shows that the text is decoded and
  // not just narrowed.
  std::u16string text = u"\xFEFF[HKLM\\SOFTWARE\\Kestrelon]\r\n\"Name\"=\"K\u00e9\"\r\n";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // LoadRegFile opens the path. The count is in bytes, two for each char16_t.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  std::wstring error;
  ASSERT_TRUE(LoadRegFile(path, &error)) << Narrow(error);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon", L"Name", kAsWritten), L"K\u00e9");
  EXPECT_FALSE(LoadRegFile(m_root.Path() + "/missing.reg", &error));
}

}  // namespace
}  // namespace lmn45::registry::test
