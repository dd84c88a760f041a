// The typed operations: texts, numbers and attributes of the context, the SetString rule,
// creating documents, the two string adapters and the schema operations.
#include <climits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/xml/tests/StoreFixture.h"
#include "platform/base/Utf.h"

using ::testing::StartsWith;

namespace lmn45::testing {
namespace {

// Holds one element with text and one empty one, with no white space between them, so an untouched
// document serialises to exactly this string and the refused cases can be compared with it
// directly.
constexpr wchar_t kResult[] = L"<Result><ErrorCode>1</ErrorCode><Value/></Result>";

class TextTest : public StoreTest {};

// One row of the SetString table. The row gives the starting context, the path and value to write,
// then the expected return value and the whole document afterwards.
struct SetStringCase {
  const wchar_t* context;
  const wchar_t* xpath;
  const wchar_t* value;
  bool result;
  const wchar_t* xml;
  const wchar_t* contextAfter;  // name of the context node afterwards
};

TEST_F(TextTest, SetStringSetsCreatesOrRefuses) {
  const SetStringCase cases[] = {
      // a node the path selects
      {L"/Result", L"ErrorCode", L"0", true, L"<Result><ErrorCode>0</ErrorCode><Value/></Result>", L"Result"},
      {L"/Result/Value", L"/Result/ErrorCode", L"7", true, L"<Result><ErrorCode>7</ErrorCode><Value/></Result>",
       L"Value"},
      {L"/Result", L"ErrorCode", L"<&>", true, L"<Result><ErrorCode>&lt;&amp;&gt;</ErrorCode><Value/></Result>",
       L"Result"},
      // the context itself, by its own name
      {L"/Result/Value", L"Value", L"5", true, L"<Result><ErrorCode>1</ErrorCode><Value>5</Value></Result>",
       L"Value"},
      // a new last child of that name; the context stays
      {L"/Result", L"Description", L"x", true,
       L"<Result><ErrorCode>1</ErrorCode><Value/><Description>x</Description></Result>", L"Result"},
      {L"/Result/ErrorCode", L"Detail", L"", true, L"<Result><ErrorCode>1<Detail/></ErrorCode><Value/></Result>",
       L"ErrorCode"},
      // nothing is created below a missing path or for a refused expression
      {L"/Result", L"Missing/Child", L"x", false, kResult, L"Result"},
      {L"/Result", L"count(*)", L"x", false, kResult, L"Result"},
      {L"/Result", L"Result[", L"x", false, kResult, L"Result"},
      {L"/Result", L"", L"x", false, kResult, L"Result"},
  };
  for (const SetStringCase& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(std::wstring(c.context) + L" " + c.xpath));
    // Every row starts from a fresh document, so a value written by one row cannot reach the next
    // and the rows may stand in any order.
    Load(kResult);
    // A failed ASSERT leaves the whole test, not just the row, because the checks below mean
    // nothing from the wrong context.
    ASSERT_TRUE(store.SetContext(c.context));
    EXPECT_EQ(store.SetString(c.xpath, c.value), c.result);
    EXPECT_EQ(Xml(), c.xml);
    EXPECT_EQ(Name(), c.contextAfter);
  }
}

// The three calls take the three ways of the rule: ErrorCode exists and is overwritten, Count is
// missing and is appended after Value, and No/Such has a missing parent, so it fails and leaves no
// trace in the XML.
TEST_F(TextTest, SetIntWritesDecimalThroughTheSameRule) {
  Load(kResult);
  EXPECT_TRUE(store.SetInt(L"ErrorCode", -42));
  EXPECT_TRUE(store.SetInt(L"Count", 2147483647));
  EXPECT_FALSE(store.SetInt(L"No/Such", 1));
  EXPECT_EQ(Xml(), L"<Result><ErrorCode>-42</ErrorCode><Value/><Count>2147483647</Count></Result>");
  // Set after the XML comparison, so Size does not appear in the expected string above.
  EXPECT_TRUE(store.SetAttributeInt(L"Size", -1));
  EXPECT_EQ(store.GetAttributeInt(L"Size", 0), -1);
}

TEST_F(TextTest, EveryOperationNeedsAContext) {
  // Calls ParseXML directly because parsing alone selects no context node, which is the state
  // under test.
  ASSERT_TRUE(store.ParseXML(kResult));
  // A marker value: the failing getters below must leave their output alone, and the one check
  // after them covers them all.
  std::wstring out = L"unchanged";
  EXPECT_FALSE(store.GetString(L"/Result/ErrorCode", out)) << "no fallback to the document";
  // The default -5 differs from the stored 1, so a value read from the document by mistake would
  // show.
  EXPECT_EQ(store.GetInt(L"/Result/ErrorCode", -5), -5);
  EXPECT_EQ(store.GetStringLength(L"/Result/ErrorCode"), 0);
  EXPECT_FALSE(store.SetString(L"/Result/ErrorCode", L"0"));
  EXPECT_FALSE(store.GetText(out));
  EXPECT_FALSE(store.SetText(L"x"));
  EXPECT_FALSE(store.GetContextXML(out));
  EXPECT_FALSE(store.GetAttribute(L"x", out));
  EXPECT_FALSE(store.SetAttribute(L"x", L"1"));
  EXPECT_EQ(out, L"unchanged");
  // With a context set, the same absolute path now succeeds, which shows that only the context was
  // missing and not the node.
  ASSERT_TRUE(store.SeekRootNode());
  EXPECT_TRUE(store.GetString(L"/Result/ErrorCode", out));
  EXPECT_EQ(out, L"1");
}

// Leading white space and a sign are accepted and reading stops at the first character that is no
// digit, so "12abc" gives 12. Text without digits gives 0, and a value out of range is clamped to
// INT_MAX or INT_MIN. The caller's default is returned only when there is no node to read.
TEST_F(TextTest, NumbersReadAsTheRuntimeReadsThem) {
  Load(L"<R a=\"12abc\" b=\"  -7\" c=\"abc\" d=\"99999999999\" e=\"\" f=\"+3\">"
       L"<a>12abc</a><b>\n  -7 </b><c>abc</c><d>99999999999</d><e/><f>-99999999999</f></R>");
  const struct {
    const wchar_t* name;
    int value;
  } cases[] = {{L"a", 12}, {L"b", -7}, {L"c", 0}, {L"d", INT_MAX}, {L"e", 0}, {L"f", 3}};
  // The default 99 is none of the expected values, so the 0 for c and e proves that the attribute
  // was found and converted.
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.name));
    EXPECT_EQ(store.GetAttributeInt(c.name, 99), c.value);
  }
  EXPECT_EQ(store.GetAttributeInt(L"missing", 99), 99);
  EXPECT_EQ(store.GetInt(L"a", 99), 12);
  EXPECT_EQ(store.GetInt(L"b", 99), -7);
  EXPECT_EQ(store.GetInt(L"c", 99), 0);
  EXPECT_EQ(store.GetInt(L"d", 99), INT_MAX);
  EXPECT_EQ(store.GetInt(L"e", 99), 0);
  EXPECT_EQ(store.GetInt(L"f", 99), INT_MIN);
  EXPECT_EQ(store.GetInt(L"missing", 99), 99);
  // The expression yields a number and not a node, so the default comes back as it does for a
  // missing path.
  EXPECT_EQ(store.GetInt(L"count(*)", 99), 99);
}

TEST_F(TextTest, AttributesOfTheContextElement) {
  Load(L"<a x=\"1\" xmlns:p=\"urn:p\" p:y=\"2\">text</a>");
  std::wstring value = L"unchanged";
  EXPECT_FALSE(store.GetAttribute(L"missing", value));
  EXPECT_EQ(value, L"unchanged");
  EXPECT_EQ(store.GetAttributeLength(L"missing"), 0);
  EXPECT_TRUE(store.GetAttribute(L"p:y", value));
  EXPECT_EQ(value, L"2");
  EXPECT_TRUE(store.GetAttribute(L"xmlns:p", value));
  EXPECT_EQ(value, L"urn:p");

  EXPECT_TRUE(store.SetAttribute(L"x", L"a\"b<c&"));
  // The length counts the characters of the value itself: a, quote, b, <, c and & make 6, although
  // the serialised form with its entities is longer.
  EXPECT_EQ(store.GetAttributeLength(L"x"), 6);
  EXPECT_TRUE(store.SetAttribute(L"z", L"&amp;"));
  EXPECT_TRUE(store.GetAttribute(L"z", value));
  EXPECT_EQ(value, L"&amp;") << "taken literally";
  EXPECT_FALSE(store.SetAttribute(L"bad name", L"1"));
  EXPECT_FALSE(store.SetAttribute(L"", L"1"));
  EXPECT_TRUE(store.RemoveAttribute(L"p:y"));
  // The first call has already removed the attribute, so the second finds nothing. The declaration
  // of the prefix p stays, as the XML below shows.
  EXPECT_FALSE(store.RemoveAttribute(L"p:y"));
  EXPECT_EQ(Xml(), L"<a xmlns:p=\"urn:p\" x=\"a&quot;b&lt;c&amp;\" z=\"&amp;amp;\">text</a>");

  // Only elements have attributes.
  ASSERT_TRUE(store.SetContext(L"/a/text()"));
  // The context is now a text node, so each attribute call fails and GetAttributeInt falls back to
  // its default.
  EXPECT_FALSE(store.SetAttribute(L"x", L"1"));
  EXPECT_FALSE(store.GetAttribute(L"x", value));
  EXPECT_FALSE(store.RemoveAttribute(L"x"));
  EXPECT_EQ(store.GetAttributeInt(L"x", 4), 4);
}

// In the first document the pieces are "  x ", "y" and " z ". The comment and the processing
// instruction add nothing, and trimming happens once on the joined text, so the inner blanks
// survive and "x y z" has 5 characters.
TEST_F(TextTest, TextIsTrimmedUnlessSpaceIsPreserved) {
  Load(L"<a>  x <b>y</b><!--no--><?pi no?> <![CDATA[ z ]]>\n</a>");
  // The blank text between the processing instruction and the CDATA section is dropped.
  EXPECT_EQ(Text(), L"x y z") << "descendant text and CDATA, trimmed at both ends";
  EXPECT_EQ(store.GetTextLength(), 5);
  Load(L"<a xml:space=\"preserve\"> x <b> y </b></a>");
  // Nothing is trimmed here: " x " followed by " y " leaves two blanks in the middle.
  EXPECT_EQ(Text(), L" x  y ");
  std::wstring out;
  // The element b has no xml:space of its own; it inherits the setting from a, so its blanks are
  // kept too.
  ASSERT_TRUE(store.GetString(L"b", out));
  EXPECT_EQ(out, L" y ");
  ASSERT_TRUE(store.GetString(L"/a/@xml:space", out));
  EXPECT_EQ(out, L"preserve");
}

// On an element all children go, so b loses its child c, and an empty value leaves no text node at
// all. Text, comment and attribute nodes just change their value. The path text()[2] selects "u",
// because b splits the text of a into two nodes. The document node takes no text.
TEST_F(TextTest, SetTextReplacesTheChildrenLiterally) {
  const struct {
    const wchar_t* context;
    const wchar_t* value;
    bool result;
    const wchar_t* xml;
  } cases[] = {
      {L"/a", L"v&lt;<", true, L"<a x=\"1\">v&amp;lt;&lt;</a>"},
      {L"/a", L"", true, L"<a x=\"1\"/>"},
      {L"/a/b", L"new", true, L"<a x=\"1\">t<b>new</b>u<!--c--></a>"},
      {L"/a/text()[2]", L"U", true, L"<a x=\"1\">t<b><c/></b>U<!--c--></a>"},
      {L"/a/comment()", L"d", true, L"<a x=\"1\">t<b><c/></b>u<!--d--></a>"},
      {L"/a/@x", L"<v>", true, L"<a x=\"&lt;v&gt;\">t<b><c/></b>u<!--c--></a>"},
      {L"/", L"v", false, L"<a x=\"1\">t<b><c/></b>u<!--c--></a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.context));
    Load(L"<a x=\"1\">t<b><c/></b>u<!--c--></a>");
    ASSERT_TRUE(store.SetContext(c.context));
    EXPECT_EQ(store.SetText(c.value), c.result);
    EXPECT_EQ(Xml(), c.xml);
  }
}

TEST_F(TextTest, CreateNodeBuildsADocumentFromNothing) {
  ASSERT_TRUE(store.Initialize());
  std::wstring out;
  EXPECT_FALSE(store.GetXML(out)) << "no root element yet";
  ASSERT_TRUE(store.CreateNode(L"Result"));
  EXPECT_EQ(Name(), L"Result");
  ASSERT_TRUE(store.CreateNode(L"ErrorCode"));
  EXPECT_TRUE(store.SetTextInt(0));
  // CreateNode makes the new node the context, so ErrorCode is current here. Without this step
  // Description would become a child of ErrorCode instead of its sibling.
  ASSERT_TRUE(store.SeekParent());
  EXPECT_TRUE(store.SetString(L"Description", L"OK"));
  EXPECT_TRUE(store.CreateNodeNS(L"Extra", L"urn:x"));
  EXPECT_FALSE(store.CreateNode(L"two steps/no"));
  EXPECT_FALSE(store.CreateNode(L"p:x")) << "a prefix needs a namespace";
  EXPECT_EQ(Xml(), L"<Result><ErrorCode>0</ErrorCode><Description>OK</Description><Extra xmlns=\"urn:x\"/></Result>");
  // A second root element cannot be made.
  ASSERT_TRUE(store.SetContext(L"/"));
  EXPECT_FALSE(store.CreateNode(L"Second"));
  // This store has had neither Initialize nor ParseXML, so there is no document to create a node
  // in.
  MSXML6StoreSTL fresh;
  EXPECT_FALSE(fresh.CreateNode(L"Result")) << "no document";
}

TEST_F(TextTest, GetXmlGivesTheRootElementOnly) {
  Load(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><!--c--><Scanner Name=\"LMN45\"><A/></Scanner><!--d-->");
  EXPECT_EQ(Xml(), L"<Scanner Name=\"LMN45\"><A/></Scanner>");
}

// The same operations over BSTR strings, logged under the BSTR store's own name.
TEST_F(TextTest, BstrStoreWorksOverComStrings) {
  MSXML6StoreBSTR bstr;
  log.SetFlags(L"MSXML6StoreBSTR", LEC_ERROR);
  // The unclosed element makes the parse fail, which must log exactly one line.
  EXPECT_FALSE(bstr.ParseXML(L"<a>"));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].feature, L"MSXML6StoreBSTR");
  ASSERT_TRUE(bstr.ParseXML(L"<a n=\"12x\"><b>  text  </b><c/></a>"));
  ASSERT_TRUE(bstr.SeekRootNode());
  CComBSTR out;
  ASSERT_TRUE(bstr.GetString(L"b", out));
  EXPECT_TRUE(out == L"text");
  EXPECT_EQ(bstr.GetAttributeInt(L"n", 0), 12);
  EXPECT_TRUE(bstr.SetInt(L"c", 7));
  EXPECT_EQ(bstr.GetInt(L"c", 0), 7);
  ASSERT_TRUE(bstr.GetString(L"c", out));
  EXPECT_EQ(out.Length(), 1u);
  ASSERT_TRUE(bstr.GetXML(out));
  // Reading b above gave the trimmed "text", but trimming affects only what is returned: the
  // blanks are still in the document.
  EXPECT_TRUE(out == L"<a n=\"12x\"><b>  text  </b><c>7</c></a>") << platform::ToUtf8(out.View());
}

TEST_F(TextTest, StringAdapters) {
  MSXML6StoreBSTR bstr;
  // The smallest int is written as a subtraction because 2147483648 does not fit an int; the
  // literal would take a wider type and the braced list would no longer have a single element
  // type.
  for (int value : {0, -2147483647 - 1, 2147483647}) {
    wchar_t* text = nullptr;
    store.IntToText(text, value);
    EXPECT_EQ(std::wstring(text), std::to_wstring(value));
    store.FreeText(text);
    // FreeText also clears the caller's pointer, so the same variable can go to the other store
    // next.
    EXPECT_EQ(text, nullptr);
    bstr.IntToText(text, value);
    EXPECT_EQ(std::wstring(text), std::to_wstring(value));
    bstr.FreeText(text);
    EXPECT_EQ(text, nullptr);
  }
  std::wstring s = L"old";
  // A std::wstring has no null state, so a null BSTR empties it, whereas the CComBSTR below does
  // become null.
  store.FromBSTR(s, nullptr);
  EXPECT_EQ(s, L"");
  CComBSTR b(L"old");
  bstr.FromBSTR(b, nullptr);
  EXPECT_TRUE(b == nullptr) << "a null string stays null";
  CComBSTR source(L"abc");
  bstr.FromBSTR(b, source);
  EXPECT_TRUE(b == L"abc");
  // The two pointers must differ, since both CComBSTR objects free their string on destruction and
  // a shared one would be freed twice.
  EXPECT_NE(b.m_str, source.m_str);
  // The caller owns the BSTR that either adapter returns and releases it with SysFreeString.
  BSTR copy = nullptr;
  store.StringToBSTR(copy, L"xy");
  EXPECT_EQ(SysStringLen(copy), 2u);
  SysFreeString(copy);
  bstr.TextToBSTR(copy, L"xyz");
  EXPECT_EQ(SysStringLen(copy), 3u);
  SysFreeString(copy);
  // Starts as true so that the check below proves TextOf wrote false: the empty text for a null
  // string needs no freeing.
  bool mustFree = true;
  EXPECT_EQ(std::wstring(bstr.TextOf(CComBSTR(), &mustFree)), L"");
  EXPECT_FALSE(mustFree);
}

// The elements are qualified, so ErrorCode must be in the target namespace as well, and its type
// xs:int gives the validation test a value to break.
constexpr wchar_t kSchema[] =
    L"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:lmn45:test\""
    L" xmlns=\"urn:lmn45:test\" elementFormDefault=\"qualified\">"
    L"<xs:element name=\"Result\"><xs:complexType><xs:sequence>"
    L"<xs:element name=\"ErrorCode\" type=\"xs:int\"/></xs:sequence></xs:complexType></xs:element>"
    L"</xs:schema>";

TEST_F(TextTest, AddSchemaCompilesOrRefusesTheSchema) {
  log.SetFlags(L"MSXML6StoreSTL", LEC_ERROR);
  EXPECT_FALSE(store.AddSchema(L"urn:lmn45:test", kSchema)) << "no document";
  Load(L"<Result xmlns=\"urn:lmn45:test\"><ErrorCode>0</ErrorCode></Result>");
  EXPECT_TRUE(store.AddSchema(L"urn:lmn45:test", kSchema));
  // Neither the refusal without a document nor the accepted schema has left a log line by now, so
  // the two lines counted below belong to the two bad schemas.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(store.AddSchema(L"urn:lmn45:test", L"<xs:schema"));
  // The schema itself is well formed, but its target namespace is not the one passed in, so the
  // message names the namespace and not a line.
  EXPECT_FALSE(store.AddSchema(L"urn:other", kSchema));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_THAT(platform::ToUtf8(log.lines[0].text), StartsWith("Parse error in line 1: "));
  EXPECT_THAT(platform::ToUtf8(log.lines[1].text), StartsWith("Parse error in urn:other: "));
}

TEST_F(TextTest, ValidateChecksTheDocumentAgainstTheCache) {
  log.SetFlags(L"MSXML6StoreSTL", LEC_ERROR);
  Load(L"<Result xmlns=\"urn:lmn45:test\"><ErrorCode>0</ErrorCode></Result>");
  EXPECT_FALSE(store.Validate()) << "no schema cache";
  ASSERT_TRUE(store.AddSchema(L"urn:lmn45:test", kSchema));
  EXPECT_TRUE(store.Validate());
  // The wildcards select ErrorCode whatever its namespace; a plain name in XPath means an element
  // in no namespace and would not match here.
  ASSERT_TRUE(store.SetString(L"/*/*", L"not a number"));
  EXPECT_FALSE(store.Validate());
  // Only one line for two failed calls: Validate without a cache returns false without logging.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_THAT(platform::ToUtf8(log.lines[0].text), StartsWith("Parse error in line 1: "));
}

TEST_F(TextTest, RemoveSchemasDropsTheCache) {
  Load(L"<Result xmlns=\"urn:lmn45:test\"><ErrorCode>x</ErrorCode></Result>");
  EXPECT_FALSE(store.RemoveSchemas()) << "no cache yet";
  ASSERT_TRUE(store.AddSchema(L"urn:lmn45:test", kSchema));
  EXPECT_TRUE(store.RemoveSchemas());
  EXPECT_FALSE(store.RemoveSchemas());
  EXPECT_FALSE(store.Validate());
  ASSERT_TRUE(store.AddSchema(L"urn:lmn45:test", kSchema));
  // This document would satisfy the schema, so the failure below can only come from the lost
  // cache.
  ASSERT_TRUE(store.ParseXML(L"<Result xmlns=\"urn:lmn45:test\"><ErrorCode>0</ErrorCode></Result>"));
  EXPECT_FALSE(store.Validate()) << "a new document drops the cache";
}

}  // namespace
}  // namespace lmn45::testing
