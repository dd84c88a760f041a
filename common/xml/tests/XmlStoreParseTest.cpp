// Reading and writing documents: the parse policy of text and files, the parse-error log line,
// the declaration node and the serialised form.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/xml/tests/StoreFixture.h"
#include "platform/base/Utf.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace lmn45::testing {
namespace {

class ParseTest : public StoreTest {
 protected:
  // Writes bytes to a file below the test's root and answers its host path.
  std::wstring WriteFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(root.Path()) / name;
    // A name may contain a folder, and opening the stream would fail if that folder did not exist.
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps line ends and encoded bytes as given. The temporary stream closes at the
    // end of the statement, so the file is complete before a test loads it.
    std::ofstream(path, std::ios::binary) << bytes;
    return platform::FromUtf8(path.string());
  }
};

struct TextCase {
  const wchar_t* text;
  const wchar_t* xml;  // GetXML after the parse
};

// Each of these parses, serialises as shown, and parses back to the same text.
const TextCase kParsed[] = {
    {L"<a/>", L"<a/>"},
    {L"<a></a>", L"<a/>"},
    {L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Result><ErrorCode>0</ErrorCode></Result>",
     L"<Result><ErrorCode>0</ErrorCode></Result>"},
    {L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00e9\u4e2d</a>", L"<a>\u00e9\u4e2d</a>"},
    {L"\ufeff<a/>", L"<a/>"},
    {L"<!-- before --><a/><!-- after -->", L"<a/>"},
    {L"<a>\n  <b> </b>\r\n\t<c xml:space=\"preserve\"> <d/> </c></a>",
     L"<a><b/><c xml:space=\"preserve\"> <d/> </c></a>"},
    {L"<a x='1 &quot;2&quot; &lt;&amp;&gt;'>&lt;&amp;&gt;\"'</a>",
     L"<a x=\"1 &quot;2&quot; &lt;&amp;&gt;\">&lt;&amp;&gt;\"'</a>"},
    {L"<a z=\"1\" b=\"2\" m=\"3\"/>", L"<a z=\"1\" b=\"2\" m=\"3\"/>"},
    {L"<a x=\"t&#9;n&#10;r&#13;\">l1&#13;\nl2</a>", L"<a x=\"t&#9;n&#10;r&#13;\">l1&#13;\nl2</a>"},
    {L"<a><!--c--><?pi data?><![CDATA[<x>&]]></a>", L"<a><!--c--><?pi data?><![CDATA[<x>&]]></a>"},
    {L"<s:a xmlns:s=\"urn:s\" s:x=\"1\"><s:b/><c xmlns=\"urn:d\"/></s:a>",
     L"<s:a xmlns:s=\"urn:s\" s:x=\"1\"><s:b/><c xmlns=\"urn:d\"/></s:a>"},
    // Namespace names keep what the declaration means, whatever it escapes.
    {L"<s:a xmlns:s=\"u&amp;rn:s\"/>", L"<s:a xmlns:s=\"u&amp;rn:s\"/>"},
    {L"<a xmlns=\"u&#38;&amp;amp;rn\"/>", L"<a xmlns=\"u&amp;&amp;amp;rn\"/>"},
    {L"<s:a xmlns:s='&lt;u&gt; &quot;q&quot; \"d\" &apos;a&apos;'/>",
     L"<s:a xmlns:s=\"&lt;u&gt; &quot;q&quot; &quot;d&quot; 'a'\"/>"},
    {L"<s:a xmlns:s=\"urn:\u00e9\u4e2d&#x1F600;&amp;\"><s:b/></s:a>",
     L"<s:a xmlns:s=\"urn:\u00e9\u4e2d\U0001F600&amp;\"><s:b/></s:a>"},
};

// Wide text is already decoded, so a declared encoding is not applied: the ISO-8859-1 case keeps a
// character which that encoding lacks. White space between elements goes unless
// xml:space="preserve" holds, and whatever stands outside the root element is not part of GetXML.
TEST_F(ParseTest, TextParsesSerialisesAndRoundTrips) {
  for (const TextCase& c : kParsed) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    ASSERT_TRUE(store.ParseXML(c.text));
    const std::wstring first = Xml();
    EXPECT_EQ(first, c.xml);
    // The second parse takes the first output, not the input, because the input may be normalised
    // once, as <a></a> becomes <a/>. From then on the text must no longer change.
    ASSERT_TRUE(store.ParseXML(first.c_str()));
    EXPECT_EQ(Xml(), first);
  }
}

struct DeclarationCase {
  const wchar_t* text;
  const wchar_t* declaration;  // the attribute name of the root's namespace declaration
  const wchar_t* uri;          // what it reads as
};

// Each value must be unescaped exactly once. In the second case &#38; and &amp; each give one
// ampersand and the remaining "amp;" is plain text, so the result is u&&amp;. Decoding it again
// would give u&& instead.
const DeclarationCase kDeclarations[] = {
    {L"<s:a xmlns:s=\"u&amp;rn:s\"/>", L"xmlns:s", L"u&rn:s"},
    {L"<a xmlns=\"u&#38;&amp;amp;\"/>", L"xmlns", L"u&&amp;"},
    {L"<s:a xmlns:s='&lt;&gt;&quot;\"&apos;'/>", L"xmlns:s", L"<>\"\"'"},
    {L"<s:a xmlns:s=\"\u00e9&#x4E2D;&amp;#38;\"/>", L"xmlns:s", L"\u00e9\u4e2d&#38;"},
};

TEST_F(ParseTest, NamespaceDeclarationReadsAsTheDocumentMeansIt) {
  for (const DeclarationCase& c : kDeclarations) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    Load(c.text);
    std::wstring uri;
    // libxml2 keeps namespace declarations apart from an element's attributes, so reading one by
    // its attribute name is a case of its own.
    EXPECT_TRUE(store.GetAttribute(c.declaration, uri));
    EXPECT_EQ(uri, c.uri);
  }
}

struct FailCase {
  const wchar_t* text;
  int line;
  const char* reason;  // part of the logged reason
};

const FailCase kRefused[] = {
    {L"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", 1, "DTD is prohibited."},
    {L"<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"file:///etc/passwd\">\n<a/>", 2, "DTD is prohibited."},
    {L"<a>\n<b>\n</a>", 3, ""},
    {L"", 1, ""},
    {L"<p:a/>", 1, "p"},
    {L"<a>&undeclared;</a>", 1, "undeclared"},
    {L"<a/><b/>", 1, ""},
};

TEST_F(ParseTest, RefusedTextFailsAndLogsLineAndReason) {
  log.SetFlags(L"MSXML6StoreSTL", LEC_ERROR);
  for (const FailCase& c : kRefused) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    // The log object is shared by all cases, and the check below expects exactly one line for each
    // failed parse.
    log.lines.clear();
    EXPECT_FALSE(store.ParseXML(c.text));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, unsigned(LEC_ERROR));
    EXPECT_EQ(log.lines[0].feature, L"MSXML6StoreSTL");
    const std::string text = platform::ToUtf8(log.lines[0].text);
    EXPECT_THAT(text, StartsWith("Parse error in line " + std::to_string(c.line) + ": "));
    EXPECT_THAT(text, HasSubstr(c.reason));
    // Nothing to read afterwards.
    std::wstring out = L"unchanged";
    // A refused text leaves the store without a document, so seeks and reads fail and the output
    // string is not touched.
    EXPECT_FALSE(store.SeekRootNode());
    EXPECT_FALSE(store.GetString(L"/a", out));
    EXPECT_FALSE(store.GetXML(out));
    EXPECT_EQ(out, L"unchanged");
  }
}

TEST_F(ParseTest, ParseErrorIsNotLoggedWithoutTheErrorBit) {
  // The flags choose what is logged, not what is reported: the parse fails in the same way with
  // the error bit off.
  log.SetFlags(L"MSXML6StoreSTL", LEC_WARNING | LEC_INFO);
  EXPECT_FALSE(store.ParseXML(L"<a>"));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ParseTest, ParseOfNewTextDropsTheOldDocument) {
  Load(L"<old><x>1</x></old>");
  ASSERT_TRUE(store.ParseXML(L"<new/>"));
  std::wstring out;
  EXPECT_FALSE(store.GetString(L"/old/x", out)) << "no cursor after a parse";
  ASSERT_TRUE(store.SeekRootNode());
  EXPECT_EQ(Name(), L"new");
}

// The declaration, comments and processing instructions before the root element are children
// of the document; SeekRootNode stands on the first of them.
struct PrologCase {
  const wchar_t* text;
  std::vector<std::wstring> children;  // names met from SeekRootNode on with SeekNextSibling
};

TEST_F(ParseTest, RootSeekStandsOnTheFirstChildOfTheDocument) {
  const PrologCase cases[] = {
      {L"<Result/>", {L"Result"}},
      {L"<?xml version=\"1.0\"?><Result/>", {L"xml", L"Result"}},
      {L"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n<!--c-->\n<?app x?>\n<Result/>",
       {L"xml", L"#comment", L"app", L"Result"}},
  };
  for (const PrologCase& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    ASSERT_TRUE(store.ParseXML(c.text));
    ASSERT_TRUE(store.SeekRootNode());
    std::vector<std::wstring> names{Name()};
    while (store.SeekNextSibling()) names.push_back(Name());
    // The line breaks between the nodes of the prolog do not show up as text nodes. Because the
    // declaration counts as a child, callers that want the root element cannot rely on
    // SeekRootNode when the text has one.
    EXPECT_EQ(names, c.children);
  }
  // The declaration keeps its pseudo-attributes as its text.
  ASSERT_TRUE(store.ParseXML(cases[2].text));
  ASSERT_TRUE(store.SeekRootNode());
  // The cursor is on the declaration, which behaves like a processing instruction named xml with
  // this content.
  EXPECT_EQ(Text(), L"version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"");
  std::wstring xml;
  ASSERT_TRUE(store.GetContextXML(xml));
  EXPECT_EQ(xml, L"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>");
}

TEST_F(ParseTest, BindingDocumentYieldsTheBareClassId) {
  // The class id stands between line breaks and a tab. GetText takes white space off both ends, so
  // the caller can use the result as it is.
  Load(L"<HAL_CLSID DoNotCombine=\"1\">\r\n\t{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\r\n</HAL_CLSID>");
  EXPECT_EQ(Text(), L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}");
}

TEST_F(ParseTest, LoadFileAcceptsAnInternalDtdAndExpandsItsEntities) {
  const std::wstring path = WriteFile("dtd.xml",
                                      "<?xml version=\"1.0\"?>\n"
                                      "<!DOCTYPE Scanner [<!ENTITY model \"LMN45\"><!ELEMENT Scanner ANY>]>\n"
                                      "<Scanner><Name>&model; &amp; co</Name></Scanner>");
  ASSERT_TRUE(store.LoadFile(path.c_str()));
  std::wstring out;
  ASSERT_TRUE(store.SeekRootNode());
  // The file has a declaration, so the root seek stands on that and not on Scanner; the reads
  // below therefore use an absolute path.
  EXPECT_EQ(Name(), L"xml");
  EXPECT_TRUE(store.GetString(L"/Scanner/Name", out));
  EXPECT_EQ(out, L"LMN45 & co");
  EXPECT_TRUE(store.GetXML(out));
  // The entity reference is replaced by its value and is not written back, the DTD is left out,
  // and the ampersand is escaped again.
  EXPECT_EQ(out, L"<Scanner><Name>LMN45 &amp; co</Name></Scanner>");
}

TEST_F(ParseTest, LoadFileNeverReadsExternalEntitiesOrDtds) {
  // Both files lie beside the loaded one, so the relative names would resolve if the loader
  // followed them. The test therefore cannot pass merely because a file is missing.
  WriteFile("secret.txt", "SECRET");
  WriteFile("defaults.dtd", "<!ATTLIST a x CDATA \"SECRET\"><!ENTITY ext \"SECRET\">");
  // An external entity reads as empty; an external parameter entity is not read, so the
  // entity it would declare stays undeclared and the document is refused.
  const struct {
    std::string text;
    bool loads;
  } cases[] = {
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"secret.txt\">]><a>&e;</a>", true},
      {"<!DOCTYPE a SYSTEM \"defaults.dtd\"><a/>", true},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"http://127.0.0.1:9/x\">]><a>&e;</a>", true},
      {"<!DOCTYPE a [<!ENTITY % p SYSTEM \"defaults.dtd\"> %p;]><a>&ext;</a>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::wstring path = WriteFile("external.xml", c.text);
    ASSERT_EQ(store.LoadFile(path.c_str()), c.loads);
    // A refused file leaves nothing to read, so the checks below apply only to documents that
    // load.
    if (!c.loads) continue;
    std::wstring xml;
    ASSERT_TRUE(store.GetXML(xml));
    EXPECT_EQ(xml.find(L"SECRET"), std::wstring::npos) << platform::ToUtf8(xml);
    // This path picks the root element whatever its name and whatever stands before it. Had the
    // external DTD been read, its ATTLIST would have given that element a default x.
    ASSERT_TRUE(store.SetContext(L"/*"));
    EXPECT_FALSE(store.GetAttribute(L"x", xml)) << "no default from the external DTD";
  }
}

TEST_F(ParseTest, LoadFileStopsEntityAmplification) {
  std::string dtd = "<!DOCTYPE lolz [<!ENTITY lol0 \"lollollollollollollollollollol\">";
  // Each level refers ten times to the one below, so lol9 stands for 10^9 copies of lol0. A file
  // of a few hundred bytes to a few kilobytes would grow to many gigabytes, so the parser has to
  // give up during expansion.
  for (int i = 1; i <= 9; ++i) {
    dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) dtd += "&lol" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  const std::wstring path = WriteFile("lolz.xml", dtd + "]><lolz>&lol9;</lolz>");
  log.SetFlags(L"MSXML6StoreSTL", LEC_ERROR);
  EXPECT_FALSE(store.LoadFile(path.c_str()));
  // Giving up is reported like any other parse error, with a single line in the log.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_THAT(platform::ToUtf8(log.lines[0].text), StartsWith("Parse error in line "));
}

TEST_F(ParseTest, LoadFileDetectsTheFileEncoding) {
  const std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<a>\u00e9\u4e2d</a>";
  std::vector<uint8_t> bytes = platform::ToUtf16LE(text);
  // The byte-order mark is put in front here so that the file starts the way a UTF-16 file does.
  std::string utf16("\xFF\xFE", 2);
  utf16.append(bytes.begin(), bytes.end());
  // A lone E9 byte is not valid UTF-8, so this case passes only if the declared encoding is used.
  // The last case has neither mark nor declaration and is read as UTF-8, where C3 A9 is the same
  // letter.
  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>";
  const struct {
    std::string bytes;
    const wchar_t* text;
  } cases[] = {{utf16, L"\u00e9\u4e2d"}, {latin, L"\u00e9"}, {"<a>\xC3\xA9</a>", L"\u00e9"}};
  for (const auto& c : cases) {
    const std::wstring path = WriteFile("encoded.xml", c.bytes);
    ASSERT_TRUE(store.LoadFile(path.c_str()));
    std::wstring out;
    ASSERT_TRUE(store.SeekRootNode());
    EXPECT_TRUE(store.GetString(L"/a", out));
    EXPECT_EQ(out, c.text);
  }
}

TEST_F(ParseTest, LoadFileOfAMissingOrBrokenFileFailsAndLogs) {
  log.SetFlags(L"MSXML6StoreSTL", LEC_ERROR);
  // This file exists but has no content, which is a failure just like the missing file in the next
  // case.
  EXPECT_FALSE(store.LoadFile(WriteFile("missing/../nothing-here.xml", "").c_str()));
  const std::wstring missing = platform::FromUtf8(root.Path() + "/does-not-exist.xml");
  EXPECT_FALSE(store.LoadFile(missing.c_str()));
  EXPECT_FALSE(store.LoadFile(WriteFile("broken.xml", "<a>\n<b></a>").c_str()));
  // Each of the three failures logs one line. The last file breaks at </a> on its second line,
  // where b is still open.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_THAT(platform::ToUtf8(log.lines[2].text), StartsWith("Parse error in line 2: "));
}

TEST_F(ParseTest, SaveFileWritesWhatLoadFileReads) {
  Load(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Scanner><Name>A &amp; B \u4e2d</Name></Scanner>");
  ASSERT_TRUE(store.SetString(L"/Scanner/Name", L"x<y"));
  const std::wstring windowsPath = L"C:\\ProgramData\\settings.xml";
  // The drive letter C: is mapped to the folder drive_c below the test's root. The folder is made
  // here because SaveFile does not create it, as the failing save further down shows.
  std::filesystem::create_directories(std::filesystem::path(root.Path()) / "drive_c" / "ProgramData");
  ASSERT_TRUE(store.SaveFile(windowsPath.c_str()));
  // Reading the raw bytes through the host path checks the encoding without relying on LoadFile.
  std::ifstream file(std::filesystem::path(root.Path()) / "drive_c" / "ProgramData" / "settings.xml", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 2u);
  // The encoding follows the declaration of the parsed text, although the store took that text as
  // a wide string.
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << "a UTF-16 document is saved as UTF-16";

  MSXML6StoreSTL other;
  ASSERT_TRUE(other.LoadFile(windowsPath.c_str()));
  std::wstring xml;
  ASSERT_TRUE(other.GetXML(xml));
  // The new text was given unescaped; the "<" is escaped on saving and survives the way through
  // the file.
  EXPECT_EQ(xml, L"<Scanner><Name>x&lt;y</Name></Scanner>");
  EXPECT_FALSE(store.SaveFile(L"C:\\no such folder\\x.xml"));
  MSXML6StoreSTL empty;
  EXPECT_FALSE(empty.SaveFile(windowsPath.c_str())) << "no document";
}

// One element holds a node of each kind as its children, in the order text, comment, CDATA
// section, processing instruction and element, so node()[3] is the CDATA section. XPath counts
// CDATA as text too, so text() matches both, and the cursor stands on the first.
TEST_F(ParseTest, NodeNamesAndSerialisedFormsOfEveryNodeType) {
  Load(L"<?xml version=\"1.0\"?><a x=\"1&amp;\">t<!--c--><![CDATA[d]]><?pi v?><b/></a>");
  const struct {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* xml;
  } cases[] = {
      {L"/", L"#document", L"<?xml version=\"1.0\"?>\r\n<a x=\"1&amp;\">t<!--c--><![CDATA[d]]><?pi v?><b/></a>\r\n"},
      {L"/a", L"a", L"<a x=\"1&amp;\">t<!--c--><![CDATA[d]]><?pi v?><b/></a>"},
      {L"/a/@x", L"x", L"x=\"1&amp;\""},
      {L"/a/text()", L"#text", L"t"},
      {L"/a/comment()", L"#comment", L"<!--c-->"},
      {L"/a/node()[3]", L"#cdata-section", L"<![CDATA[d]]>"},
      {L"/a/processing-instruction()", L"pi", L"<?pi v?>"},
      {L"/processing-instruction('xml')", L"xml", L"<?xml version=\"1.0\"?>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.path));
    ASSERT_TRUE(store.SetContext(c.path));
    EXPECT_EQ(Name(), c.name);
    // The length is that of the reported name, including made-up ones: "#text" counts five
    // characters.
    EXPECT_EQ(store.GetCurrentNodeNameLength(), static_cast<int>(std::wstring(c.name).size()));
    std::wstring xml;
    ASSERT_TRUE(store.GetContextXML(xml));
    EXPECT_EQ(xml, c.xml);
  }
}

}  // namespace
}  // namespace lmn45::testing
