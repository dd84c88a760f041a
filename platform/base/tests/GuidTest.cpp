/*
 * Checks GUID parsing and printing against one known value. CLSIDFromString and IIDFromString are
 * given the braced form, ParseGuid also the bare one, and the printed form is read back to prove
 * the round trip.
 */
#include <gtest/gtest.h>

#include "platform/base/Guid.h"
#include "platform/base/WinError.h"

namespace {

const GUID kStillImage = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

TEST(Guid, ParsesTheBracedFormInEitherCase) {
  CLSID g{};
  ASSERT_EQ(CLSIDFromString(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", &g), S_OK);
  EXPECT_EQ(g, kStillImage);
  ASSERT_EQ(CLSIDFromString(L"{6bdd1fc6-810f-11d0-bec7-08002be2092f}", &g), S_OK);
  EXPECT_EQ(g, kStillImage);
  IID iid{};
  EXPECT_EQ(IIDFromString(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", &iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, kStillImage));
}

TEST(Guid, MalformedTextIsRefusedAndZeroesTheResult) {
  const wchar_t* bad[] = {
      L"6BDD1FC6-810F-11D0-BEC7-08002BE2092F",    // no braces: not a registered ProgID either
      L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F",   // unclosed
      L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}x",  // trailing text
      L"{6BDD1FC6-810F11D0-BEC7-08002BE2092F0}",  // dash missing
      L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092G}",  // not hex
      L"{6BDD1FC6-810F-11D0-BEC7-08002BE209}",    // short
      L" {6BDD1FC6-810F-11D0-BEC7-08002BE2092F}",  // leading blank
      L"",
  };
  for (const wchar_t* text : bad) {
    // Starts from a non-zero value, so the check below proves that a failed parse overwrites the
    // result.
    CLSID g = kStillImage;
    EXPECT_EQ(CLSIDFromString(text, &g), CO_E_CLASSSTRING) << text;
    EXPECT_EQ(g, GUID_NULL) << text;
  }
  EXPECT_EQ(CLSIDFromString(nullptr, nullptr), E_INVALIDARG);
}

TEST(Guid, ParseGuidAcceptsBothFormsForRegistryText) {
  GUID g{};
  EXPECT_TRUE(lmn45::platform::ParseGuid(L"6bdd1fc6-810f-11d0-bec7-08002be2092f", &g));
  EXPECT_EQ(g, kStillImage);
  EXPECT_TRUE(lmn45::platform::ParseGuid(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", &g));
  // Braces must come as a pair: one without the other is refused on either side.
  EXPECT_FALSE(lmn45::platform::ParseGuid(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F", &g));
  EXPECT_FALSE(lmn45::platform::ParseGuid(L"6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", &g));
}

TEST(Guid, StringFormsAreUpperCaseBracedAndRoundTrip) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kStillImage, &text), S_OK);
  EXPECT_STREQ(text, L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}");
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, kStillImage);
  // StringFromCLSID allocates the text and the caller frees it.
  CoTaskMemFree(text);

  // Small numbers show that each field is filled with zeros to its full width.
  const GUID small = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 0xA}};
  wchar_t buffer[39];
  // The text has 32 digits, 4 dashes and 2 braces, 38 characters, so 39 are needed with the
  // terminator. The returned count includes it.
  EXPECT_EQ(StringFromGUID2(small, buffer, 38), 0) << "no room for the terminator";
  EXPECT_EQ(StringFromGUID2(small, buffer, 39), 39);
  EXPECT_STREQ(buffer, L"{00000001-0002-0003-0000-00000000000A}");
  EXPECT_NE(small, kStillImage);
}

}  // namespace
