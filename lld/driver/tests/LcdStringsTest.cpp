// The display text table, the language choice and the records to and from the device.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <set>

#include "lld/driver/LcdStrings.h"

namespace {

// Checks the display texts from table to wire: the ids and lengths of every language block, the
// choice of a table language from a locale or language id, the bytes of the records sent, and the
// parsing of the block the device returns. The blocks have to match English entry by entry, since
// the same index must mean the same id in each language. The set of ids proves that none is
// repeated.
TEST(LcdStringTableTest, EveryBlockHoldsTheSameIdsAndFitsTheRecord) {
  const int english = LcdLanguageIndex(1033);
  ASSERT_EQ(english, 2);
  std::set<WORD> ids;
  for (const LcdStringEntry& e : g_LcdStrings[english]) ids.insert(e.id);
  EXPECT_EQ(ids.size(), LCD_STRING_COUNT);
  EXPECT_EQ(g_LcdStrings[english][LCD_STRING_COUNT - 1].id, 3004);
  for (size_t l = 0; l < LCD_LANGUAGE_COUNT; ++l) {
    for (size_t i = 0; i < LCD_STRING_COUNT; ++i) {
      const LcdStringEntry& e = g_LcdStrings[l][i];
      SCOPED_TRACE(::testing::Message() << "language " << g_LcdLanguageIds[l] << " id " << e.id);
      EXPECT_EQ(e.id, g_LcdStrings[english][i].id);
      const size_t length = std::wcslen(e.text);
      EXPECT_GT(length, 0u);
      EXPECT_LE(length, LCD_RECORD_TEXT_CHARS);
      // The record carries UTF-16: every character of the table is in the basic plane.
      for (size_t k = 0; k < length; ++k) EXPECT_LT(static_cast<uint32_t>(e.text[k]), 0x10000u);
    }
  }
}

TEST(LcdStringTableTest, SampleTexts) {
  // The samples reach beyond Latin-1, so a source file read in the wrong encoding would show here.
  const struct {
    DWORD language;
    WORD id;
    const wchar_t* text;
  } cases[] = {{1046, 2002, L"Pronto"}, {1049, 2002, L"Готов"}, {1036, 2002, L"Prêt"}, {1031, 2002, L"Bereit"},
               {1034, 2002, L"Listo"},  {1042, 2002, L"준비"},  {1055, 2002, L"Hazır"}, {1033, 4101, L"Ready to scan"},
               {1033, 1016, L"Missfeed"}, {1031, 4005, L"TWAIN"}};
  for (const auto& c : cases) {
    const LcdStringEntry* e = LcdEntry(LcdLanguageIndex(c.language), c.id);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->text, c.text);
  }
}

TEST(LcdLanguageTest, RequestedAndTableLanguage) {
  // A locale with a table language wins over the id: "DE" with 1033 gives 1031. "nl_NL" has none,
  // so the id 1049 decides. Regional ids fall back to the table's variant, as 2057 does to 1033,
  // while Chinese splits between 2052 and 1028. Case does not matter in the locale.
  const struct {
    const wchar_t* locale;
    DWORD langId;
    DWORD table;  // 0: no table language
  } cases[] = {
      {nullptr, 0, 1033},   {L"de_DE", 0, 1031},  {L"DE", 1033, 1031}, {nullptr, 3082, 1034},
      {nullptr, 1043, 0},   {nullptr, 2057, 1033}, {nullptr, 0x0804, 2052}, {nullptr, 0x1004, 2052},
      {nullptr, 0x0C04, 1028}, {L"zh_TW", 0, 1028}, {L"zh_sg", 0, 2052}, {L"tr", 0, 1055},
      {L"nl_NL", 1049, 1049}, {L"pt_BR", 0, 1046},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.locale ? "locale" : "none") << " " << c.langId);
    EXPECT_EQ(LcdTableLanguage(LcdRequestedLanguage(c.locale, c.langId)), c.table);
  }
}

TEST(LcdRecordsTest, HeaderAndStringRecordBytes) {
  const std::vector<BYTE> header = BuildLcdInfoHeader(1031);
  // The language id 1031 is 0x0407 and stands high byte first at offsets 6 and 7.
  const std::vector<BYTE> expectedHeader = {0, 0, 2, 0x14, 0, 0, 0x04, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(header, expectedHeader);

  const std::vector<BYTE> record = BuildLcdStringRecord(4001, L"Aé");
  ASSERT_EQ(record.size(), LCD_STRING_RECORD_SIZE);
  const std::vector<BYTE> head(record.begin(), record.begin() + 15);
  // The id 4001 is 0x0FA1, at offsets 5 and 6. Offset 8 holds the text length in bytes, 4 for two
  // characters, and the text starts at 11, high byte first.
  const std::vector<BYTE> expectedHead = {0, 0, 2, 0x01, 0x09, 0x0F, 0xA1, 0x01, 4, 0, 0, 0x00, 0x41, 0x00, 0xE9};
  EXPECT_EQ(head, expectedHead);
  for (size_t i = 15; i < record.size(); ++i) EXPECT_EQ(record[i], 0) << i;
}

TEST(LcdRecordsTest, TextOf127CharactersFillsTheTextArea) {
  const std::vector<BYTE> record = BuildLcdStringRecord(4101, std::wstring(127, L'x'));
  // 127 characters make 254 bytes, which still fits the one-byte length. From offset 11 they run
  // to 264, so the last character occupies 263 and 264.
  EXPECT_EQ(record[8], 254);
  EXPECT_EQ(record[263], 0);
  EXPECT_EQ(record[264], 'x');
}

// Builds a block as the parser receives it: a 7-byte head with the length at offset 3, then one
// fixed-size record per text. The announced length is a separate argument so that it can disagree
// with the bytes really there. The text must fit the record, as nothing here checks it.
std::vector<BYTE> DeviceBlock(DWORD announcedLength, const std::vector<std::pair<WORD, std::wstring>>& records) {
  // Numbers in host order, as the command layer hands the block on.
  std::vector<BYTE> block = {0, 0, 2, 0, 0, 0, 0};
  std::memcpy(&block[3], &announcedLength, 4);
  for (const auto& [id, text] : records) {
    std::vector<BYTE> r(LCD_DEVICE_RECORD_SIZE, 0);
    std::memcpy(&r[0], &id, 2);
    r[2] = 1;
    r[3] = BYTE(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
      // Unlike the id, the text stays high byte first.
      r[6 + 2 * i] = BYTE(text[i] >> 8);
      r[7 + 2 * i] = BYTE(text[i]);
    }
    block.insert(block.end(), r.begin(), r.end());
  }
  return block;
}

TEST(LcdRecordsTest, DeviceBlockIsBoundByTheBytesThatArrived) {
  // The smaller of announced length and arrived bytes decides, and only whole records count.
  // ShortRead announces 527 bytes but delivers 526, so the second record is dropped; an announced
  // length of 10 has no room for even one.
  const struct {
    const char* name;
    DWORD announced;
    size_t records;
    size_t cut;  // bytes taken off the end
    size_t parsed;
  } cases[] = {
      {"AsAnnounced", 7 + 260 * 2, 2, 0, 2},
      {"LengthClaimsMore", 0x7FFFFFFF, 2, 0, 2},
      {"ShortRead", 7 + 260 * 2, 2, 1, 1},
      {"LengthBelowOneRecord", 10, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> block = DeviceBlock(c.announced, {{2002, L"Bereit"}, {3004, L"Warnung"}});
    block.resize(block.size() - c.cut);
    const auto texts = ParseLcdDeviceBlock(block.data(), block.size());
    EXPECT_EQ(texts.size(), c.parsed);
    if (c.parsed >= 1) {
      EXPECT_EQ(texts.at(2002), L"Bereit");
    }
  }
  // The size is 7 + 260 * n: 12227 bytes for 47 records, and just the 7-byte head for none.
  EXPECT_EQ(LcdBlockReadSize(47), 46 * 260 + 267);
  EXPECT_EQ(LcdBlockReadSize(0), static_cast<WORD>(267 - 260));
}

}  // namespace
