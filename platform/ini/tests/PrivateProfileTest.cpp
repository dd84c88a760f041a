/*
 * Checks the profile functions against real files in a temporary drive tree. The fixture writes
 * raw bytes, calls the functions by Windows path, and reads the bytes back, so that line ends,
 * encodings and untouched lines are compared exactly. Reading comes first (names, defaults,
 * cutting, lists), then writing in both encodings, and last the refusals, where the file must come
 * through unchanged. Most tests share one file name, so each writes the content it needs before it
 * calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/fs/WinPath.h"
#include "platform/ini/PrivateProfile.h"
#include "platform/testing/TempRoot.h"

namespace {

constexpr wchar_t kFile[] = L"C:\\Ini\\HWProps.ini";

class PrivateProfile : public ::testing::Test {
 protected:
  // The fixture's members are built before SetUp runs, so m_root is already in place when the
  // folder is made. The folder has to exist because a write creates the file but not its folder.
  void SetUp() override { std::filesystem::create_directories(Host(L"C:\\Ini")); }

  static std::string Host(const wchar_t* path) {
    std::string host;
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a string.
    EXPECT_EQ(lmn45::platform::fs::WindowsToHostPath(path, host), ERROR_SUCCESS);
    return host;
  }
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the next call reads it. Opening it drops the old content, and binary mode keeps
  // line ends as given.
  static void Write(const std::string& bytes) { std::ofstream(Host(kFile), std::ios::binary) << bytes; }
  static std::string Read() {
    std::ifstream in(Host(kFile), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::wstring String(const wchar_t* section, const wchar_t* key, const wchar_t* fallback = L"none",
                             DWORD size = 64) {
    // The filler is not a zero, so the check below passes only when the call itself put a
    // terminator at the count it returned.
    std::vector<wchar_t> buffer(size + 1, L'#');
    DWORD copied = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, kFile);
    EXPECT_EQ(buffer[copied], L'\0');
    return std::wstring(buffer.data(), copied);
  }
  // UTF-16LE bytes of ASCII text.
  static std::string Utf16(const std::string& text) {
    std::string bytes;
    for (char c : text) bytes += std::string{c, '\0'};
    return bytes;
  }

  lmn45::testing::TempRoot m_root;
};

TEST_F(PrivateProfile, ReadsValuesByNamesOfAnyCase) {
  // The text mixes what a reader must cope with: a comment, blanks around a name and a quoted
  // value, an empty value, a line ended by LF alone, and a key that occurs in two sections.
  Write(
      "; settings\r\n[TWAIN]\r\nTWAIN_AutoXfer=1\r\n  drIversProfile =  \"My preset\"  \r\nEmpty=\r\n"
      "Number=-42x\r\nText=abc\n[Other]\nTWAIN_AutoXfer=7\r\n");
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* text;
    // Number reading stops at the first character that is no digit: "-42x" gives -42, which is
    // 4294967254 as a UINT. Text without digits and the empty value give 0, while a missing key or
    // section gives the default, 5.
    UINT number;
  } cases[] = {
      {L"TWAIN", L"TWAIN_AutoXfer", L"1", 1},
      {L"twain", L"twain_autoxfer", L"1", 1},
      {L" TWAIN ", L"DriversProfile", L"My preset", 0},
      {L"TWAIN", L"Empty", L"", 0},
      {L"TWAIN", L"Number", L"-42x", static_cast<UINT>(-42)},
      {L"TWAIN", L"Text", L"abc", 0},
      {L"OTHER", L"TWAIN_AutoXfer", L"7", 7},
      {L"TWAIN", L"Missing", L"none", 5},
      {L"Missing", L"TWAIN_AutoXfer", L"none", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.section) + L"/" + c.key);
    EXPECT_EQ(String(c.section, c.key), c.text);
    EXPECT_EQ(GetPrivateProfileIntW(c.section, c.key, 5, kFile), c.number);
  }
}

TEST_F(PrivateProfile, MissingFileAndBadPathGiveTheDefault) {
  // The first two files do not exist and read as empty text; the last two paths are refused by the
  // translation. The caller sees the default either way.
  for (const wchar_t* file : {L"C:\\Ini\\absent.ini", L"C:\\NoFolder\\x.ini", L"relative.ini", L"C:\\Ini\\a|b.ini"}) {
    SCOPED_TRACE(file);
    wchar_t buffer[16];
    // The default loses its trailing blanks, so 4 characters are copied and not 6.
    EXPECT_EQ(GetPrivateProfileStringW(L"TWAIN", L"Key", L"dflt  ", buffer, 16, file), 4u);
    EXPECT_STREQ(buffer, L"dflt");
    EXPECT_EQ(GetPrivateProfileStringW(L"TWAIN", L"Key", nullptr, buffer, 16, file), 0u);
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(GetPrivateProfileIntW(L"TWAIN", L"Key", 3, file), 3u);
  }
}

TEST_F(PrivateProfile, CutsTheValueToTheBuffer) {
  Write("[TWAIN]\r\nDriversProfile=abcdefgh\r\n");
  struct Case {
    DWORD size;
    // Eight letters need a size of 9 with the terminator. Size 8 leaves seven of them, and size 1
    // has room for the terminator alone.
    const wchar_t* text;
  } cases[] = {{9, L"abcdefgh"}, {8, L"abcdefg"}, {2, L"a"}, {1, L""}, {100, L"abcdefgh"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(String(L"TWAIN", L"DriversProfile", L"", c.size), c.text);
  }
}

TEST_F(PrivateProfile, ListsSectionsAndKeys) {
  Write("[A]\r\nx=1\r\ny=2\r\n[B]\r\n");
  wchar_t buffer[16];
  // The count takes in each name's own terminator but not the one that ends the list: two names of
  // one letter make 4.
  ASSERT_EQ(GetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 16, kFile), 4u);
  EXPECT_EQ(std::wstring(buffer, 5), std::wstring(L"A\0B\0\0", 5));
  ASSERT_EQ(GetPrivateProfileStringW(L"a", nullptr, L"", buffer, 16, kFile), 4u);
  EXPECT_EQ(std::wstring(buffer, 5), std::wstring(L"x\0y\0\0", 5));
  // A size of 4 keeps two places for the closing terminators. "x" and its terminator fill the
  // other two, so "y" no longer fits and the result is size - 2.
  ASSERT_EQ(GetPrivateProfileStringW(L"a", nullptr, L"", buffer, 4, kFile), 2u);
  EXPECT_EQ(std::wstring(buffer, 4), std::wstring(L"x\0\0\0", 4));
}

TEST_F(PrivateProfile, WritesInPlaceAndKeepsOtherLines) {
  // An existing section header keeps its spelling, but a replaced key line takes the caller's:
  // "twain_autoxfer = 0" becomes "TWAIN_AutoXfer=1", without the blanks. An added key goes above
  // the empty line that ends its section. In the code page case U+00FC becomes the byte FC, U+20AC
  // becomes 80, and U+4E2D, which has no byte there, becomes "?".
  struct Case {
    const char* name;
    std::string before;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
    std::string after;
  } cases[] = {
      {"new file", "", L"TWAIN", L"TWAIN_AutoXfer", L"1", "[TWAIN]\r\nTWAIN_AutoXfer=1\r\n"},
      {"replaced, other case", "; c\r\n[twain]\r\ntwain_autoxfer = 0\r\nX=1\r\n", L"TWAIN", L"TWAIN_AutoXfer", L"1",
       "; c\r\n[twain]\r\nTWAIN_AutoXfer=1\r\nX=1\r\n"},
      {"appended to its section", "[TWAIN]\r\nA=1\r\n\r\n[Other]\r\nB=2\r\n", L"TWAIN", L"C", L"3",
       "[TWAIN]\r\nA=1\r\nC=3\r\n\r\n[Other]\r\nB=2\r\n"},
      {"new section at the end, lines read with LF kept", "[Other]\nB=2\n", L"TWAIN", L"C", L"3",
       "[Other]\nB=2\n[TWAIN]\r\nC=3\r\n"},
      {"the last line, read without an end, gets one", "[TWAIN]\r\nA=1", L"TWAIN", L"B", L"2",
       "[TWAIN]\r\nA=1\r\nB=2\r\n"},
      {"bytes the code page leaves unassigned kept in other lines", "; \x81\r\n[TWAIN]\r\nName=\x8d\x8f\x90\x9d\r\nK=0\r\n",
       L"TWAIN", L"K", L"1", "; \x81\r\n[TWAIN]\r\nName=\x8d\x8f\x90\x9d\r\nK=1\r\n"},
      {"unassigned bytes kept when a key is deleted", "[A]\r\nx=\x81\x9d\n[TWAIN]\r\nK=0\r\n", L"TWAIN", L"K", nullptr,
       "[A]\r\nx=\x81\x9d\n[TWAIN]\r\n"},
      {"a key holding \"[\" and \";\" after its first letter", "", L"TWAIN", L"A[;B]", L"1", "[TWAIN]\r\nA[;B]=1\r\n"},
      {"key deleted", "[TWAIN]\r\nA=1\r\nB=2\r\n", L"TWAIN", L"a", nullptr, "[TWAIN]\r\nB=2\r\n"},
      {"section deleted", "[TWAIN]\r\nA=1\r\n[Other]\r\nB=2\r\n", L"twain", nullptr, nullptr, "[Other]\r\nB=2\r\n"},
      {"code page 1252", "[TWAIN]\r\nName=\xe9\x80\r\n", L"TWAIN", L"Other", L"\u00fc\u20ac\u4e2d",
       "[TWAIN]\r\nName=\xe9\x80\r\nOther=\xfc\x80?\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a file, so one with an empty "before" also checks that the write
    // creates it.
    std::filesystem::remove(Host(kFile));
    if (!c.before.empty()) Write(c.before);
    EXPECT_TRUE(WritePrivateProfileStringW(c.section, c.key, c.value, kFile));
    EXPECT_EQ(Read(), c.after);
  }
  // This reads the file that the last case left behind, so the code page case has to stay at the
  // end of the table.
  EXPECT_EQ(String(L"TWAIN", L"Name"), L"\u00e9\u20ac");
  Write("[TWAIN]\r\n");
  EXPECT_TRUE(WritePrivateProfileStringW(L"TWAIN", L"A[;B]", L"1", kFile));
  // "[" and ";" matter only at the start of a key, so this name must be found again under its full
  // spelling.
  EXPECT_EQ(String(L"TWAIN", L"A[;B]"), L"1");
}

TEST_F(PrivateProfile, AUtf16FileStaysUtf16) {
  Write("\xff\xfe" + Utf16("[TWAIN]\r\nA=1\r\n"));
  EXPECT_EQ(GetPrivateProfileIntW(L"TWAIN", L"A", 0, kFile), 1u);
  EXPECT_TRUE(WritePrivateProfileStringW(L"TWAIN", L"B", L"\u4e2d", kFile));
  // U+4E2D is stored low byte first, as 2D 4E, where a code page file would hold "?".
  EXPECT_EQ(Read(), "\xff\xfe" + Utf16("[TWAIN]\r\nA=1\r\nB=") + std::string("\x2d\x4e", 2) + Utf16("\r\n"));
  EXPECT_EQ(String(L"TWAIN", L"B"), L"\u4e2d");
  // Lines the write does not change stay as they were: a lone surrogate and LF line ends.
  const std::string kept = Utf16("; ") + std::string("\x00\xd8", 2) + Utf16("\n[TWAIN]\nA=1\n");
  Write("\xff\xfe" + kept);
  EXPECT_TRUE(WritePrivateProfileStringW(L"TWAIN", L"B", L"2", kFile));
  // The last line read already ends in LF, so nothing is put between it and the new line, which
  // alone ends in CR LF.
  EXPECT_EQ(Read(), "\xff\xfe" + kept + Utf16("B=2\r\n"));
}

// What a write puts into a UTF-16 file reads back, whatever the file held before: characters
// of any value of a UTF-16 unit in names and values, the empty names, and lines added behind a
// last line that ends in half a character (an odd byte, which no character reads from).
TEST_F(PrivateProfile, AUtf16FileReadsBackWhatWasWritten) {
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {
      {L"TWAIN", L"\uffff\uffff", L"1"}, {L"TWAIN", L"K", L"\uffff"}, {L"\uffff", L"K", L"2"},
      {L"", L"", L"3"},                   {L"", L"K", L"4"},            {L"TWAIN", L"", L"5"},
      {L"\ufffe", L"\ufeff", L"\ufeff6"},
  };
  // The starts are no text, a complete file, a lone odd byte, a last line without an end plus half
  // a unit, and a complete header followed by half a unit. In the fourth, the last line has 7
  // bytes: when lines follow, the odd one is dropped and CR LF comes after the other 6.
  const std::string starts[] = {"", Utf16("[TWAIN]\r\nA=1\r\n"), "\xff", Utf16("[TWAIN]\r\nA=1") + "\xff",
                                Utf16("[TWAIN]\r\n") + "A"};
  for (const std::string& start : starts) {
    for (const Case& c : cases) {
      // The loop variable is a reference into the array, so the pointer difference is the index of
      // the case.
      SCOPED_TRACE(::testing::PrintToString(start) + " case " + std::to_string(&c - cases));
      Write("\xff\xfe" + start);
      EXPECT_TRUE(WritePrivateProfileStringW(c.section, c.key, c.value, kFile));
      EXPECT_EQ(String(c.section, c.key), c.value);
      // No case writes the key A, so its value must still be 1 where the start held it, and the
      // default 7 elsewhere.
      EXPECT_EQ(GetPrivateProfileIntW(L"TWAIN", L"A", 7, kFile), start.find(Utf16("A=1")) != std::string::npos ? 1u : 7u);
    }
  }
}

TEST_F(PrivateProfile, RefusesWritesThatWouldMakeOtherLines) {
  Write("[TWAIN]\r\nA=1\r\n");
  // Each text would change how the file splits into lines or names. The first value would add a
  // second key line; "[A]" would read back as a header. Leading blanks do not hide a "[" or ";",
  // and the key is checked even when a null value asks only for its deletion.
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
    DWORD error;
  } cases[] = {
      {L"TWAIN", L"A", L"1\r\nDriversSettingsLock=1", ERROR_INVALID_PARAMETER},
      {L"TWAIN", L"A", L"x\ny", ERROR_INVALID_PARAMETER},
      {L"TWAIN", L"A\r", L"1", ERROR_INVALID_PARAMETER},
      {L"TW\nAIN", L"A", L"1", ERROR_INVALID_PARAMETER},
      {L"TWAIN", L"A=B", L"1", ERROR_INVALID_PARAMETER},
      {L"TW]AIN", L"A", L"1", ERROR_INVALID_PARAMETER},
      {L"TWAIN", L"[A]", L"1", ERROR_INVALID_PARAMETER},
      {L"TWAIN", L" \t[A", L"1", ERROR_INVALID_PARAMETER},
      {L"TWAIN", L";A", L"1", ERROR_INVALID_PARAMETER},
      {L"TWAIN", L"\t;A", nullptr, ERROR_INVALID_PARAMETER},
      {nullptr, L"A", L"1", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Clearing the error first keeps the code of the case before from passing as this one's.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, kFile));
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringW(L"TWAIN", L"A", L"1", L"C:\\NoFolder\\x.ini"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A write into a missing folder fails and must not create that folder on the way.
  EXPECT_FALSE(std::filesystem::exists(Host(L"C:\\NoFolder")));
  // After all the refusals the file still holds exactly its first content.
  EXPECT_EQ(Read(), "[TWAIN]\r\nA=1\r\n");
}

TEST_F(PrivateProfile, AFileThatCannotBeReadIsNeverReplaced) {
  Write("[TWAIN]\r\nA=1\r\n");
  // Without the read permission the file exists but cannot be opened, which must not be taken for
  // an empty file: a write would then replace its content by the one new key.
  std::filesystem::permissions(Host(kFile), std::filesystem::perms::owner_write);
  bool readable = static_cast<bool>(std::ifstream(Host(kFile)));  // root reads anyway
  SetLastError(0);
  BOOL written = WritePrivateProfileStringW(L"TWAIN", L"B", L"2", kFile);
  // Where the permission does not hold the process back, the write may succeed, so its result is
  // checked only when the probe failed to open the file.
  if (!readable) {
    EXPECT_FALSE(written);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  std::filesystem::permissions(Host(kFile), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The 14 bytes are the header line (9) and "A=1" with its end (5). Comparing only these holds
  // whether or not the write added a line behind them.
  EXPECT_EQ(Read().substr(0, 14), "[TWAIN]\r\nA=1\r\n");
  // The new file keeps the old one's permissions; a folder in the file's place is no file.
  std::filesystem::permissions(Host(kFile), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                std::filesystem::perms::group_read);
  EXPECT_TRUE(WritePrivateProfileStringW(L"TWAIN", L"C", L"3", kFile));
  // A write renames a new file over the old one, so the group's read permission is there only
  // because it was copied across.
  EXPECT_EQ(std::filesystem::status(Host(kFile)).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
  std::filesystem::create_directories(Host(L"C:\\Ini\\Folder.ini"));
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringW(L"TWAIN", L"A", L"1", L"C:\\Ini\\Folder.ini"));
  // The folder is turned down while reading, before anything is written, and so it is still a
  // folder afterwards.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(std::filesystem::is_directory(Host(L"C:\\Ini\\Folder.ini")));
}

}  // namespace
