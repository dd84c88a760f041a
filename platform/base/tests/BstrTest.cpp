/*
 * Pins down the BSTR functions and the CComBSTR wrapper: the byte-length prefix, null against
 * empty, reallocation, and who owns a string. The tests of the plain functions free each string by
 * hand. The CComBSTR tests leave that to the objects, except for a string handed out by CopyTo,
 * which the caller must free.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "platform/base/Bstr.h"
#include "platform/base/WinError.h"

namespace {

// Reads the four bytes just before the first character, so text must not be null. memcpy avoids
// reading characters through a pointer of another type.
uint32_t PrefixOf(BSTR text) {
  uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<const char*>(text) - 4, 4);
  return prefix;
}

TEST(Bstr, LengthPrefixCountsBytesAndEmbeddedZerosAreKept) {
  // The count has to be given, since a search for the terminator would stop after the first
  // letter.
  BSTR s = SysAllocStringLen(L"a\0b", 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 3u * sizeof(OLECHAR));
  EXPECT_EQ(PrefixOf(s), 3u * sizeof(OLECHAR));
  EXPECT_EQ(s[1], L'\0');
  EXPECT_EQ(s[3], L'\0') << "terminated after the counted characters";
  SysFreeString(s);

  // A null source with a length asks for that many zero characters.
  BSTR zeroed = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(SysStringLen(zeroed), 4u);
  EXPECT_EQ(std::wstring(zeroed, 4), std::wstring(4, L'\0'));
  SysFreeString(zeroed);
}

TEST(Bstr, NullReadsAsEmptyButStaysDistinctFromAnAllocatedEmptyString) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  BSTR empty = SysAllocString(L"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);

  CComBSTR none;
  CComBSTR blank(L"");
  EXPECT_TRUE(none == nullptr);
  EXPECT_TRUE(blank != nullptr);
  EXPECT_TRUE(none == blank) << "as content both read empty";
  EXPECT_TRUE(none == L"");
}

TEST(Bstr, ReAllocReplacesTheStringAndKeepsItOnBadArguments) {
  BSTR s = SysAllocString(L"first");
  EXPECT_TRUE(SysReAllocString(&s, L"second value"));
  EXPECT_STREQ(s, L"second value");
  EXPECT_EQ(SysStringLen(s), 12u);
  // Only the first 2 of the six characters are taken.
  EXPECT_TRUE(SysReAllocStringLen(&s, L"abcdef", 2));
  EXPECT_STREQ(s, L"ab");
  EXPECT_FALSE(SysReAllocString(nullptr, L"x"));
  SysFreeString(s);
}

TEST(CComBSTR, CopiesAreIndependentAndOwnershipMovesOnce) {
  CComBSTR a(L"scanner");
  CComBSTR b(a);
  ASSERT_NE(a.m_str, b.m_str);
  // Writing through b shows that the two objects do not share a buffer.
  b.m_str[0] = L'S';
  EXPECT_TRUE(a == L"scanner");
  EXPECT_TRUE(b == L"Scanner");

  CComBSTR c(std::move(b));
  EXPECT_TRUE(b == nullptr);
  EXPECT_TRUE(c == L"Scanner");
  a = c;
  a = a;  // self-assignment keeps the text
  EXPECT_TRUE(a == L"Scanner");

  BSTR out = nullptr;
  ASSERT_EQ(c.CopyTo(&out), S_OK);
  EXPECT_STREQ(out, L"Scanner");
  EXPECT_NE(out, c.m_str);
  SysFreeString(out);
  EXPECT_EQ(c.CopyTo(nullptr), E_POINTER);

  // Detach gives up ownership and Attach takes it over, so raw is not freed here: d releases it.
  BSTR raw = c.Detach();
  EXPECT_TRUE(c == nullptr);
  CComBSTR d;
  d.Attach(raw);
  EXPECT_TRUE(d == L"Scanner");
}

TEST(CComBSTR, AppendWorksFromNullAndKeepsEmbeddedCharacters) {
  CComBSTR s;
  EXPECT_EQ(s.Append(L"Kestrelon"), S_OK);
  s += L"\\";
  s += CComBSTR(L"LMN45");
  EXPECT_TRUE(s == L"Kestrelon\\LMN45");
  // 9 + 1 + 5 characters. The three appended next include a zero and make 18.
  EXPECT_EQ(s.Length(), 15u);
  EXPECT_EQ(s.Append(L"x\0y", 3), S_OK);
  EXPECT_EQ(s.Length(), 18u);
  EXPECT_EQ(s.Append(nullptr), S_OK);
  EXPECT_EQ(s.Length(), 18u);

  CComBSTR fromNothing;
  EXPECT_EQ(fromNothing.Append(L"", 0), S_OK);
  EXPECT_TRUE(fromNothing != nullptr) << "appending to null yields an allocated string";

  CComBSTR mixed(L"AbC");
  mixed.ToUpper();
  EXPECT_TRUE(mixed == L"ABC");
  mixed.ToLower();
  EXPECT_TRUE(mixed == L"abc");
  EXPECT_TRUE(CComBSTR(3, L"abcdef") == L"abc");
}

}  // namespace
