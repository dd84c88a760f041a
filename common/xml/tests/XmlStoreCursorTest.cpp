// The cursor: seeks by path and by walking, the selection, copies between stores, removal,
// and saved contexts that outlive every edit of the document.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/xml/tests/StoreFixture.h"
#include "platform/base/Utf.h"

namespace lmn45::testing {
namespace {

// The fixture has no white space between elements, so walks meet only the nodes written here.
// Distinct texts tell the nodes apart: two of the three Items share the Name "Button", a comment
// sits between siblings, and Value occurs four times under different parents.
constexpr wchar_t kSettings[] =
    L"<Scanner Name=\"LMN45\">"
    L"<HardwareSettings>"
    L"<OffTimeout><Range><Value Default=\"240\">15</Value></Range></OffTimeout>"
    L"<SleepTimeout ModuleID=\"2\"><Range><Value>5</Value></Range></SleepTimeout>"
    L"</HardwareSettings>"
    L"<Buttons><List>"
    L"<Item ID=\"Button0\" Name=\"Button\">A</Item>"
    L"<Item ID='Button1' Name=\"Button\" ModuleID=\"1\">B</Item>"
    L"<!-- spare -->"
    L"<Item ID=\"Button2\" Name=\"Other\">C</Item>"
    L"</List></Buttons>"
    L"<PaperHandling><Enum><Value IsCurrent=\"true\">Normal</Value><Value>Fragile</Value></Enum></PaperHandling>"
    L"</Scanner>";

class CursorTest : public StoreTest {
 protected:
  // Texts of the cursor node and of every further match.
  std::vector<std::wstring> Matches() {
    // SetContext already stands on the first match, so its text is read before the first
    // SeekNextMatch; seeking first would lose it. The walk leaves the cursor on the last match, so
    // a second call without a new seek or restore gives that one text only.
    std::vector<std::wstring> texts{Text()};
    while (store.SeekNextMatch()) texts.push_back(Text());
    return texts;
  }
};

struct PathCase {
  const wchar_t* path;
  std::vector<std::wstring> matches;  // texts of the selection, in document order
};

// An element's text joins the texts of all its descendants and leaves comments out: for "/" the
// pieces 15, 5, A, B, C, Normal and Fragile run together. The path ending in ".." starts from two
// matching Items but gives their common parent List once. In the union, OffTimeout comes first
// although the expression names it last, because document order decides. The comment's own text
// keeps its outer blanks.
TEST_F(CursorTest, PathFormsOfTheCallersSelectInDocumentOrder) {
  const PathCase cases[] = {
      {L"/", {L"155ABC" L"NormalFragile"}},
      {L"/.//*[@ModuleID]", {L"5", L"B"}},
      {L"//./HardwareSettings/OffTimeout/Range/Value", {L"15"}},
      {L"/.//HardwareSettings/SleepTimeout/Range/Value", {L"5"}},
      {L"/.//PaperHandling/Enum/Value[.=\"Normal\"]", {L"Normal"}},
      {L"/.//PaperHandling/Enum/Value[@IsCurrent=\"true\"]", {L"Normal"}},
      {L"/Scanner/Buttons/List/Item[@ID=\"Button1\"][@Name='Button']", {L"B"}},
      {L"//Item[@Name=\"Button\"]", {L"A", L"B"}},
      {L"/Scanner/Buttons   /List/Item[@Name=\"Button\"]  / ..", {L"ABC"}},
      {L"//Item | //OffTimeout", {L"15", L"A", L"B", L"C"}},
      {L"//Item[last()]/preceding-sibling::Item", {L"A", L"B"}},
      {L"//Item/@ID", {L"Button0", L"Button1", L"Button2"}},
      {L"//comment()", {L" spare "}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.path));
    // Parsing again for each path keeps the cursor and selection of the previous case out of this
    // one.
    Load(kSettings);
    ASSERT_TRUE(store.SetContext(c.path));
    EXPECT_EQ(Matches(), c.matches);
  }
}

// The nested a and b elements make the starting node visible. From the root element, b/a/b reaches
// "inner"; from the first child b the same path finds nothing, because that b has only an a below
// it.
TEST_F(CursorTest, RelativePathsCountFromTheRootElementUntilTheFirstSeek) {
  ASSERT_TRUE(store.ParseXML(L"<a><b><a><b>inner</b></a></b><c>x</c></a>"));
  ASSERT_TRUE(store.SetContext(L"b/a/b")) << "before any seek: from the root element";
  EXPECT_EQ(Text(), L"inner");
  ASSERT_TRUE(store.ParseXML(L"<a><b><a><b>inner</b></a></b><c>x</c></a>"));
  ASSERT_TRUE(store.SeekFirstChild());
  EXPECT_EQ(Name(), L"b") << "the root element's first child";
  EXPECT_FALSE(store.SetContext(L"b/a/b")) << "now from the child";
  // This relative path works only because the refused seek before it left the cursor on the outer
  // b.
  ASSERT_TRUE(store.SetContext(L"a/b"));
  EXPECT_EQ(Text(), L"inner");
  ASSERT_TRUE(store.SetContext(L"/a/c")) << "absolute from anywhere";
  EXPECT_EQ(Text(), L"x");
}

// Three Items match and SetContext stands on the first, so two steps succeed and the third fails.
TEST_F(CursorTest, RepeatedMatchesAreWalkedWithSeekNextMatch) {
  Load(kSettings);
  ASSERT_TRUE(store.SetContext(L"//Item"));
  EXPECT_TRUE(store.SeekNextMatch());
  EXPECT_TRUE(store.SeekNextMatch());
  EXPECT_FALSE(store.SeekNextMatch());
  EXPECT_EQ(Text(), L"C") << "the cursor stays on the last match";
}

TEST_F(CursorTest, FailedSeeksKeepTheCursor) {
  // These cover the different ways to fail: no match, a result that is a number, a string or a
  // boolean instead of a node-set, a syntax error, an undeclared prefix and an unknown function.
  const wchar_t* const refused[] = {L"//Nothing", L"count(//Item)", L"string(/Scanner)", L"//Item[",
                                    L"p:Item",    L"unknown(1)",     L"",                 L"1 = 1"};
  for (const wchar_t* path : refused) {
    SCOPED_TRACE(platform::ToUtf8(path));
    Load(kSettings);
    ASSERT_TRUE(store.SetContext(L"//Item"));
    EXPECT_FALSE(store.SetContext(path));
    EXPECT_EQ(Text(), L"A");
    // The cursor and the selection part ways here: the cursor stays on the first Item, but a
    // failed SetContext drops the list, so the second and third Item are no longer reachable by
    // SeekNextMatch. A caller that wants them has to select again.
    EXPECT_FALSE(store.SeekNextMatch()) << "the old selection is gone";
    // The preset value shows that a failing GetString leaves its output alone.
    std::wstring out = L"unchanged";
    EXPECT_FALSE(store.GetString(path, out));
    EXPECT_EQ(out, L"unchanged");
  }
}

TEST_F(CursorTest, ParentSeeksStopAtTheDocument) {
  Load(L"<Result><ErrorCode>0</ErrorCode></Result>");
  // This text has no declaration, so the root seek in Load stands on the element Result, whose
  // name has six characters.
  EXPECT_EQ(store.GetCurrentNodeNameLength(), 6);
  ASSERT_TRUE(store.SetContext(L"ErrorCode"));
  ASSERT_TRUE(store.SetContext(L".."));
  EXPECT_EQ(Name(), L"Result");
  ASSERT_TRUE(store.SetContext(L".."));
  EXPECT_EQ(Name(), L"#document");
  // The parent of the document node is an empty selection, which counts as a failure like any
  // other path without a match.
  EXPECT_FALSE(store.SetContext(L".."));
  EXPECT_FALSE(store.SeekParent());
  EXPECT_EQ(Name(), L"#document");
  // An attribute has no parent node.
  ASSERT_TRUE(store.SetContext(L"/Result"));
  ASSERT_TRUE(store.SetAttribute(L"x", L"1"));
  // In XPath the parent axis leads from an attribute to its element, but SeekParent follows the
  // node model, in which an attribute is not a child of its element.
  ASSERT_TRUE(store.SetContext(L"@x"));
  EXPECT_FALSE(store.SeekParent());
}

TEST_F(CursorTest, WalkMeetsEveryChildAndComesBack) {
  Load(kSettings);
  ASSERT_TRUE(store.SetContext(L"//HardwareSettings"));
  // The record is taken before the walk and does not follow the cursor, so the walk may go
  // anywhere and still return here.
  XmlStoreContext* saved = store.SaveContext();
  ASSERT_NE(saved, nullptr);
  ASSERT_TRUE(store.SetContext(L"/Scanner/Buttons/List"));
  ASSERT_TRUE(store.SeekFirstChild());
  std::vector<std::wstring> names{Name()};
  while (store.SeekNextSibling()) names.push_back(Name());
  // The walk goes over nodes, not elements, so the comment is met too. The failing SeekNextSibling
  // leaves the cursor on the last Item, which is where the next seek starts.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Item", L"Item", L"#comment", L"Item"}));
  ASSERT_TRUE(store.SeekFirstChild()) << "a leaf item's text is its only child";
  EXPECT_EQ(Name(), L"#text");
  // A text node has no children, and this one has no sibling either, so both seeks fail and leave
  // the cursor in place.
  EXPECT_FALSE(store.SeekFirstChild());
  EXPECT_FALSE(store.SeekNextSibling());
  store.RestoreContext(saved);
  EXPECT_EQ(Name(), L"HardwareSettings");
  // Restoring does not use up the record; it still has to be freed by the caller.
  store.FreeContext(saved);
}

TEST_F(CursorTest, ChildWalkOnAFreshDocumentStartsAtTheRoot) {
  ASSERT_TRUE(store.ParseXML(kSettings));
  // Without an earlier seek the walk counts from the root element, so the first step already gives
  // a child of Scanner and not Scanner itself.
  ASSERT_TRUE(store.SeekFirstChild());
  EXPECT_EQ(Name(), L"HardwareSettings");
  // A new parse clears the cursor, so that the length query below again meets a store on which
  // nothing has been sought. "Scanner" has seven characters.
  ASSERT_TRUE(store.ParseXML(kSettings));
  EXPECT_EQ(store.GetCurrentNodeNameLength(), 7) << "the name query seeks the root first";
  // A store that never parsed anything has no document, so even the path "/" fails and lengths are
  // 0.
  MSXML6StoreSTL empty;
  EXPECT_FALSE(empty.SeekRootNode());
  EXPECT_FALSE(empty.SeekFirstChild());
  EXPECT_EQ(empty.GetCurrentNodeNameLength(), 0);
  EXPECT_FALSE(empty.SetContext(L"/"));
}

// The default is for a store without a context, not for text without a number: the empty element
// gives 0, not 99. For "7 days" the leading digits give 7, while the length counts all six
// characters.
TEST_F(CursorTest, NumberTextOfTheContext) {
  Load(L"<a><n>-42</n><e/><t>7 days</t></a>");
  const struct {
    const wchar_t* path;
    int value;
    int length;
  } cases[] = {{L"n", -42, 3}, {L"e", 0, 0}, {L"t", 7, 6}};
  for (const auto& c : cases) {
    ASSERT_TRUE(store.SetContext(c.path));
    EXPECT_EQ(store.GetTextInt(99), c.value);
    EXPECT_EQ(store.GetTextLength(), c.length);
    // Going back to the root element lets the next relative path start from the same place.
    ASSERT_TRUE(store.SetContext(L".."));
  }
  ASSERT_TRUE(store.SetContext(L"e"));
  // The smallest int is written as a difference because the literal 2147483648 does not fit in an
  // int. It checks that the sign and all ten digits reach the document.
  EXPECT_TRUE(store.SetTextInt(-2147483647 - 1));
  EXPECT_EQ(Xml(), L"<a><n>-42</n><e>-2147483648</e><t>7 days</t></a>");
  MSXML6StoreSTL empty;
  EXPECT_EQ(empty.GetTextInt(99), 99);
  EXPECT_EQ(empty.GetTextLength(), 0);
  EXPECT_FALSE(empty.SetTextInt(1));
}

TEST_F(CursorTest, RemoveNodeMovesToTheParent) {
  Load(kSettings);
  ASSERT_TRUE(store.SetContext(L"//Item[@ID=\"Button1\"]"));
  ASSERT_TRUE(store.RemoveNode());
  EXPECT_EQ(Name(), L"List");
  // The relative path works because the cursor is now on List. With Button1 gone, the former third
  // Item is the second, and its text "C" has length 1.
  EXPECT_EQ(store.GetStringLength(L"Item[2]"), 1);
  std::wstring out;
  ASSERT_TRUE(store.GetString(L"Item[2]", out));
  EXPECT_EQ(out, L"C");
  ASSERT_TRUE(store.SeekRootNode());
  // Removing the root element is allowed and leaves the cursor on the document node, but then
  // GetXML has nothing to give and fails.
  ASSERT_TRUE(store.RemoveNode());
  EXPECT_EQ(Name(), L"#document");
  EXPECT_FALSE(store.GetXML(out)) << "no root element left";
  EXPECT_FALSE(store.RemoveNode()) << "the document has no parent";
}

TEST_F(CursorTest, SavedContextKeepsTheSelectionAndItsPosition) {
  // Before any context exists there is nothing to save and the result is null. RestoreContext and
  // FreeContext accept that null, so callers need no check of their own.
  EXPECT_EQ(store.SaveContext(), nullptr) << "no context";
  store.RestoreContext(nullptr);
  store.FreeContext(nullptr);
  Load(kSettings);
  ASSERT_TRUE(store.SetContext(L"//Item"));
  XmlStoreContext* saved = store.SaveContext();
  ASSERT_NE(saved, nullptr);
  // These moves and the new selection come after the save and must not change the position held in
  // the record.
  ASSERT_TRUE(store.SeekNextMatch());
  ASSERT_TRUE(store.SeekNextMatch());
  ASSERT_TRUE(store.SetContext(L"//Value"));
  // Matches walks the restored selection to its end, so the second round passes only if
  // RestoreContext leaves the record's own position at the first Item.
  for (int round = 0; round < 2; ++round) {
    store.RestoreContext(saved);
    EXPECT_EQ(Text(), L"A");
    EXPECT_EQ(Matches(), (std::vector<std::wstring>{L"A", L"B", L"C"}));
  }
  store.FreeContext(saved);
}

// Removed, replaced and overwritten nodes stay valid while a saved context, a selection or the
// cursor holds them (run under the address sanitizer to see a freed node being read).
TEST_F(CursorTest, HeldNodesSurviveRemovalReplacementAndNewDocuments) {
  // The five records hold different kinds of nodes: a selection of elements, a text node, an
  // attribute, an element whose ancestor gets new content, and elements below a subtree that is
  // removed. The edits that follow take each of them out of the tree.
  Load(kSettings);
  ASSERT_TRUE(store.SetContext(L"//Item"));
  XmlStoreContext* items = store.SaveContext();
  ASSERT_TRUE(store.SetContext(L"//Item[1]/text()"));
  XmlStoreContext* text = store.SaveContext();
  ASSERT_TRUE(store.SetContext(L"//Item[2]/@ID"));
  XmlStoreContext* attribute = store.SaveContext();
  ASSERT_TRUE(store.SetContext(L"//OffTimeout/Range/Value"));
  XmlStoreContext* overwritten = store.SaveContext();
  ASSERT_TRUE(store.SetContext(L"//PaperHandling/Enum/Value"));
  XmlStoreContext* removed = store.SaveContext();
  ASSERT_TRUE(store.SetContext(L"/Scanner/PaperHandling"));
  ASSERT_TRUE(store.RemoveNode());

  MSXML6StoreSTL other;
  ASSERT_TRUE(other.ParseXML(L"<List><Item>new</Item></List>"));
  ASSERT_TRUE(other.SeekRootNode());
  ASSERT_TRUE(store.SetContext(L"/Scanner/Buttons/List"));
  // The copy takes the place of the whole List, so the three old Items leave the document together
  // with the text and the attribute held above.
  ASSERT_TRUE(store.ReplaceWithCopy(&other));                  // the old list goes
  ASSERT_TRUE(store.SetContext(L"/Scanner/Buttons/List/Item"));
  ASSERT_TRUE(store.SetText(L"overwritten"));
  ASSERT_TRUE(store.SetContext(L"/Scanner/Buttons"));
  ASSERT_TRUE(store.RemoveNode());                             // the new list goes too
  ASSERT_TRUE(store.SetContext(L"/Scanner/HardwareSettings"));
  // Setting the text of an element drops all its children, here both timeouts with the Value that
  // is still held.
  ASSERT_TRUE(store.SetText(L"flat"));                          // children replaced
  EXPECT_EQ(Xml(), L"<Scanner Name=\"LMN45\"><HardwareSettings>flat</HardwareSettings></Scanner>");

  store.RestoreContext(items);
  // The old Items are no longer in the tree, yet the saved selection still walks through all
  // three.
  EXPECT_EQ(Matches(), (std::vector<std::wstring>{L"A", L"B", L"C"}));
  store.RestoreContext(text);
  EXPECT_EQ(Text(), L"A");
  EXPECT_EQ(Name(), L"#text");
  store.RestoreContext(attribute);
  EXPECT_EQ(Text(), L"Button1");
  store.RestoreContext(overwritten);
  EXPECT_EQ(Text(), L"15");
  store.RestoreContext(removed);
  EXPECT_EQ(Matches(), (std::vector<std::wstring>{L"Normal", L"Fragile"}));
  // A removed subtree can still be read and edited; the document does not see it.
  store.RestoreContext(items);
  // The missing Note is created below the detached Item, since the relative path counts from the
  // restored cursor.
  ASSERT_TRUE(store.SetString(L"Note", L"detached"));
  std::wstring xml;
  ASSERT_TRUE(store.GetContextXML(xml));
  EXPECT_EQ(xml, L"<Item ID=\"Button0\" Name=\"Button\">A<Note>detached</Note></Item>");
  // An absolute path starts at the document even when the cursor stands on a detached node,
  // because each evaluation is given the document's tree besides the context node. This is the way
  // back from a removed subtree.
  ASSERT_TRUE(store.SetContext(L"/Scanner"));
  EXPECT_EQ(Xml().find(L"detached"), std::wstring::npos);

  // A saved context pins the nodes of its document across a new parse.
  ASSERT_TRUE(store.ParseXML(L"<Other/>"));
  // The store now holds the document Other, but the record still refers to the previous document,
  // and restoring it makes that node readable again.
  store.RestoreContext(attribute);
  EXPECT_EQ(Text(), L"Button1");
  store.FreeContext(items);
  store.FreeContext(text);
  store.FreeContext(attribute);
  store.FreeContext(overwritten);
  store.FreeContext(removed);
}

// The record holds attribute nodes, not their names. Removing ID and setting it again gives the
// first Item a different node, so the record goes on reading "Button0" and never sees "Renamed".
TEST_F(CursorTest, AttributeRemovedUnderASelectionStaysReadable) {
  Load(kSettings);
  ASSERT_TRUE(store.SetContext(L"//Item/@ID"));
  XmlStoreContext* ids = store.SaveContext();
  ASSERT_TRUE(store.SetContext(L"//Item[1]"));
  ASSERT_TRUE(store.RemoveAttribute(L"ID"));
  ASSERT_TRUE(store.SetAttribute(L"ID", L"Renamed"));
  store.RestoreContext(ids);
  EXPECT_EQ(Matches(), (std::vector<std::wstring>{L"Button0", L"Button1", L"Button2"}));
  store.FreeContext(ids);
}

TEST_F(CursorTest, AppendCopyCopiesASubtreeThatThenLivesOnItsOwn) {
  Load(L"<Result><Address/></Result>");
  MSXML6StoreSTL source;
  ASSERT_TRUE(source.ParseXML(kSettings));
  ASSERT_TRUE(source.SetContext(L"//OffTimeout"));
  ASSERT_TRUE(store.SetContext(L"/Result/Address"));
  ASSERT_TRUE(store.AppendCopy(&source));
  EXPECT_EQ(Name(), L"OffTimeout") << "the copy becomes the cursor";
  // The relative path works because the cursor stands on the copied OffTimeout. The copy changes
  // to 60 while the source keeps 15, and the source's Default becomes 1 while the copy keeps 240.
  ASSERT_TRUE(store.SetString(L"Range/Value", L"60"));
  ASSERT_TRUE(source.SetString(L"Range/Value/@Default", L"1"));
  EXPECT_EQ(Xml(), L"<Result><Address><OffTimeout><Range><Value Default=\"240\">60</Value></Range></OffTimeout>"
                   L"</Address></Result>");
  std::wstring out;
  // SetString did not move the source's cursor, so the path still counts from OffTimeout.
  ASSERT_TRUE(source.GetString(L"Range/Value", out));
  EXPECT_EQ(out, L"15");
  // A copied text node next to another text node stays a node of its own.
  ASSERT_TRUE(source.SetContext(L"//Item[1]/text()"));
  ASSERT_TRUE(store.SetContext(L"/Result/Address"));
  // This replaces the OffTimeout copied before and leaves a text node as the last child, next to
  // which the copied text will be put.
  ASSERT_TRUE(store.SetText(L"x"));
  ASSERT_TRUE(store.AppendCopy(&source));
  // Only the copied "A" is overwritten. xmlAddChild of libxml2 merges neighbouring text nodes; had
  // that happened here, the cursor would hold the joined text and the result would be "y" instead
  // of "xy".
  ASSERT_TRUE(store.SetText(L"y"));
  EXPECT_EQ(Xml(), L"<Result><Address>xy</Address></Result>");
}

TEST_F(CursorTest, CopiesNeedTwoStoresWithContextsAndAPlaceForTheNode) {
  // A foreign implementation of the interface that reports success wherever it can. A copy from it
  // must be refused because the store cannot take a node from it, not because one of its methods
  // failed.
  class NotAStore : public XmlStoreRoot {
   public:
    bool Initialize() override { return true; }
    void Uninitialize() override {}
    void Destroy() override {}
    bool SeekRootNode() override { return true; }
    bool SeekParent() override { return true; }
    bool SeekFirstChild() override { return true; }
    bool SeekNextSibling() override { return true; }
    bool SeekNextMatch() override { return true; }
    int GetCurrentNodeNameLength() override { return 1; }
    bool AppendCopy(const XmlStoreRoot*) override { return true; }
    bool ReplaceWithCopy(const XmlStoreRoot*) override { return true; }
    bool RemoveNode() override { return true; }
    XmlStoreContext* SaveContext() override { return nullptr; }
    void FreeContext(XmlStoreContext*) override {}
    void RestoreContext(XmlStoreContext*) override {}
    bool SetTextInt(int) override { return true; }
    int GetTextLength() override { return 0; }
    int GetTextInt(int value) override { return value; }
    void ShowContext() override {}
  } notAStore;
  Load(L"<a><b/></a>");
  // This store has a document but was never moved, so it has no context node to copy from or to
  // append to.
  MSXML6StoreSTL noContext;
  ASSERT_TRUE(noContext.ParseXML(L"<x/>"));
  MSXML6StoreSTL attribute;
  ASSERT_TRUE(attribute.ParseXML(L"<x y=\"1\"/>"));
  ASSERT_TRUE(attribute.SetContext(L"/x/@y"));
  MSXML6StoreSTL element;
  ASSERT_TRUE(element.ParseXML(L"<x/>"));
  ASSERT_TRUE(element.SeekRootNode());

  EXPECT_FALSE(store.AppendCopy(&notAStore));
  EXPECT_FALSE(store.AppendCopy(nullptr));
  EXPECT_FALSE(store.AppendCopy(&noContext));
  EXPECT_FALSE(store.AppendCopy(&attribute)) << "an attribute is no child";
  EXPECT_FALSE(store.ReplaceWithCopy(&notAStore));
  EXPECT_FALSE(noContext.AppendCopy(&element)) << "no context here";
  ASSERT_TRUE(store.SetContext(L"/"));
  // A document holds one root element, so a second one is refused, while the replacement further
  // down is accepted because the number stays at one.
  EXPECT_FALSE(store.AppendCopy(&element)) << "a second root element";
  EXPECT_FALSE(store.ReplaceWithCopy(&element)) << "the document has no parent";
  ASSERT_TRUE(store.SeekRootNode());
  EXPECT_TRUE(store.ReplaceWithCopy(&element)) << "the root element may be replaced";
  EXPECT_EQ(Xml(), L"<x/>");
  EXPECT_EQ(Name(), L"x");
  ASSERT_TRUE(store.SetContext(L"/"));
  EXPECT_EQ(Name(), L"#document");
}

TEST_F(CursorTest, DestroyDeletesThroughTheInterface) {
  // The object is handled through XmlStoreRoot as an owner would hold it; the cast is needed only
  // for ParseXML and SetContext, which that interface does not have.
  XmlStoreRoot* heap = new MSXML6StoreBSTR();
  auto* typed = dynamic_cast<MSXML6StoreBSTR*>(heap);
  ASSERT_NE(typed, nullptr);
  ASSERT_TRUE(typed->ParseXML(L"<a><b/></a>"));
  ASSERT_TRUE(typed->SetContext(L"/a/b"));
  XmlStoreContext* saved = heap->SaveContext();
  // The record is freed first because FreeContext is called on the store, and the store no longer
  // exists after Destroy.
  heap->FreeContext(saved);
  heap->Destroy();  // the leak checker sees anything left behind
}

}  // namespace
}  // namespace lmn45::testing
