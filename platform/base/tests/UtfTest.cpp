/*
 * Checks the conversions between wide strings, UTF-16 in either byte order and UTF-8 against bytes
 * written out by hand. The counted reader and writer are then held to the results of the plain
 * conversions, so a change to one side alone shows up. The rest covers malformed input, embedded
 * zeros and null data.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/Utf.h"

namespace {

using namespace lmn45::platform;

TEST(Utf, Utf16CarriesCharactersBeyondTheBasicPlaneAsSurrogatePairs) {
  // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give the high unit 0xD83D and its
  // lower ten, 0x200, the low unit 0xDE00. Three characters thus take four units.
  std::wstring text = L"A\u00E9\U0001F600";
  EXPECT_EQ(ToUtf16LE(text), (std::vector<uint8_t>{0x41, 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(ToUtf16BE(text), (std::vector<uint8_t>{0x00, 0x41, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00}));
  auto le = ToUtf16LE(text);
  auto be = ToUtf16BE(text);
  EXPECT_EQ(FromUtf16LE(le.data(), le.size()), text);
  EXPECT_EQ(FromUtf16BE(be.data(), be.size()), text);
  EXPECT_EQ(FromUtf16(ToUtf16(text)), text);
  EXPECT_EQ(ToUtf16(text).size(), 4u);
}

// The counted writer gives the bytes of ToUtf16LE, in place, for plain, paired and invalid text.
TEST(Utf, TheCountedWriterGivesTheSameBytesAsToUtf16LE) {
  const std::wstring texts[] = {L"", L"<Operation/>", L"A\u00E9\U0001F600z",
                                std::wstring{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'b'}};
  for (const std::wstring& text : texts) {
    const std::vector<uint8_t> expected = ToUtf16LE(text);
    ASSERT_EQ(Utf16Bytes(text), expected.size());
    // The spare 0xAA byte must survive, which shows that the writer adds no terminator and stays
    // within the size from Utf16Bytes.
    std::vector<uint8_t> written(expected.size() + 1, 0xAA);
    EXPECT_EQ(WriteUtf16LE(text, written.data()), written.data() + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end() - 1), expected);
    EXPECT_EQ(written.back(), 0xAA) << "nothing past the text";
  }
}

TEST(Utf, TheCountedReaderGivesTheCharactersOfFromUtf16LE) {
  const std::vector<uint8_t> inputs[] = {
      {},
      {0x3C, 0x00, 0x4F, 0x00, 0x2F, 0x00, 0x3E, 0x00},
      {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x7A, 0x00},  // a surrogate pair between two
      {0x61, 0x00, 0x00, 0xDC, 0x00, 0xD8},              // a lone low, then a lone high at the end
      {0x61, 0x00, 0x00, 0x00, 0x62},                    // an embedded zero and an odd byte
  };
  for (const std::vector<uint8_t>& input : inputs) {
    const std::wstring expected = FromUtf16LE(input.data(), input.size());
    ASSERT_EQ(Utf16LECharacters(input.data(), input.size()), expected.size());
    std::wstring read(expected.size() + 1, L'#');
    EXPECT_EQ(ReadUtf16LE(input.data(), input.size(), read.data()), read.data() + expected.size());
    EXPECT_EQ(read.substr(0, expected.size()), expected);
    EXPECT_EQ(read.back(), L'#') << "nothing past the text";
  }
}

TEST(Utf, Utf16KeepsEmbeddedZerosAndDropsAnOddByte) {
  // Seven bytes make three units, and the last 0x63 has no partner. The expected string is built
  // with its length, as a plain literal would end at the embedded zero.
  const uint8_t bytes[] = {0x61, 0x00, 0x00, 0x00, 0x62, 0x00, 0x63};
  EXPECT_EQ(FromUtf16LE(bytes, sizeof bytes), std::wstring(L"a\0b", 3));
  EXPECT_EQ(FromUtf16LE(nullptr, 4), L"");
}

TEST(Utf, InvalidInputBecomesTheReplacementCharacter) {
  const std::u16string loneHigh = {0xD800, u'x'};
  EXPECT_EQ(FromUtf16(loneHigh), L"\uFFFDx");
  const std::u16string loneLow = {0xDC00};
  EXPECT_EQ(FromUtf16(loneLow), L"\uFFFD");
  // The literal is split because \x80 would otherwise take the b as a further hex digit. C0 80
  // together yield one replacement character, not one per byte.
  EXPECT_EQ(FromUtf8("a\xC0\x80" "b"), L"a\uFFFDb") << "overlong form";
  EXPECT_EQ(FromUtf8("\xE2\x82"), L"\uFFFD") << "truncated sequence";
  EXPECT_EQ(FromUtf8("\xFF" "z"), L"\uFFFDz");
  EXPECT_EQ(ToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(ToUtf16(std::wstring(1, static_cast<wchar_t>(0x110000))), u"\uFFFD");
}

TEST(Utf, Utf8RoundTripsEveryLength) {
  // Characters of one, two, three and four UTF-8 bytes, ten bytes in all.
  std::wstring text = L"a\u00DF\u20AC\U00010348";
  std::string utf8 = ToUtf8(text);
  EXPECT_EQ(utf8, "a\xC3\x9F\xE2\x82\xAC\xF0\x90\x8D\x88");
  EXPECT_EQ(FromUtf8(utf8), text);
}

}  // namespace
