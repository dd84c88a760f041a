// The control dispatch through real COM: a client process calls the running service, whose
// scanner object loads the scripted driver, so every driver call it makes (code, handle, input
// string, input bytes, output capacity) is seen exactly, and every answer can be chosen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halsvc/tests/ScannerControlFixture.h"
#include "platform/base/Utf.h"

namespace lmn45::halsvc::testing {
namespace {

// The tail of an answer line whose string is not null. The leading blank lets it follow the out
// field directly, and the text is escaped so that it compares equal to the client's one-line form.
std::string Xml(const std::string& text) { return " xml=\"" + EscapeText(text) + "\""; }

// The string expected back when the test has set no answer for a driver code. It names that code,
// so control code 6 yields <Out code="0xA000000B"/> and a mix-up of two driver codes would show.
std::string DefaultXml(const char* code) { return Xml("<Out code=\"" + std::string(code) + "\"/>"); }

class ScannerControlTest : public ControlServiceFixture {
 protected:
  ScannerControlTest() : ControlServiceFixture(true) {}
};

// One control call and what is seen of it at both ends: the driver's record and the client's
// answer. The word is the whole 32-bit control word, decimal or hexadecimal; in and out are typed
// values such as ui4:5, or empty.
struct Row {
  const char* word;
  const char* in;
  const char* out;
  const char* xml;       // null: no input string
  unsigned hr;
  std::string call;      // empty: the driver is not called
  std::string answer;    // the rest of the client's answer line
};

// Every code with its arguments as the service takes them, on an open device.
TEST_F(ScannerControlTest, EachCodeCallsTheDriverWithItsArgumentsAndAnswersItsResult) {
  // The rows share this one session, so their order counts: the 33 rows expect no driver call
  // because the 38 row that sets a language comes after them. Open also drops its own driver call
  // from the record.
  Open();
  // The answer when the output argument was passed empty and stays so, and no string comes back.
  const std::string none = " out=empty xml=null";
  // Input bytes are in little-endian order: ui4:0x01020304 must arrive as 04030201. The code is
  // the low byte of the word, so 0x00000106 acts as 6. A numeric output keeps the type the client
  // passed, hence the i4 and ui4 variants of one code, and a refused call leaves it as it was.
  const Row rows[] = {
      {"0", "empty", "empty", nullptr, 0, Call("0x20000003", "handle=0", "null", "null", "null"),
       " out=empty" + DefaultXml("0x20000003")},
      {"1", "empty", "empty", nullptr, 0, "", none},
      {"2", "ui4:5", "empty", nullptr, 0, "", " out=empty xml=null"},
      {"3", "empty", "ui4:7", nullptr, 0, Call("0x88000008", kHandle, "null", "null", "4"), " out=ui4:42 xml=null"},
      {"3", "empty", "i4:7", nullptr, 0, Call("0x88000008", kHandle, "null", "null", "4"), " out=i4:42 xml=null"},
      {"4", "empty", "empty", nullptr, 0, Call("0xA0000009", kHandle, "null", "null", "null"),
       " out=empty" + DefaultXml("0xA0000009")},
      {"5", "empty", "empty", "//Sensor", 0x80070057, "", none},
      {"5", "empty", "i8:1", "//Sensor", 0x80070057, "", " out=i8:1 xml=null"},
      {"5", "empty", "ui4:0", "//Sensor", 0, Call("0xC800000A", kHandle, "\"//Sensor\"", "null", "4"),
       " out=ui4:42 xml=null"},
      {"6", "empty", "empty", nullptr, 0, Call("0xA000000B", kHandle, "null", "null", "null"),
       " out=empty" + DefaultXml("0xA000000B")},
      {"0x00000106", "empty", "empty", nullptr, 0, Call("0xA000000B", kHandle, "null", "null", "null"),
       " out=empty" + DefaultXml("0xA000000B")},
      {"7", "empty", "empty", nullptr, 0, Call("0xA000000C", kHandle, "null", "null", "null"),
       " out=empty" + DefaultXml("0xA000000C")},
      {"8", "empty", "empty", "<Settings/>", 0, Call("0xC000000D", kHandle, "\"<Settings/>\"", "null", "null"),
       " out=empty" + DefaultXml("0xC000000D")},
      {"9", "empty", "empty", nullptr, 0, Call("0xA000000E", kHandle, "null", "null", "null"),
       " out=empty" + DefaultXml("0xA000000E")},
      {"10", "empty", "empty", "ignored", 0, Call("0x8000000F", kHandle, "null", "null", "null"), none},
      {"11", "empty", "empty", nullptr, 0, Call("0x80000010", kHandle, "null", "null", "null"), none},
      {"12", "empty", "empty", nullptr, 0, Call("0xA0000011", kHandle, "null", "null", "null"),
       " out=empty" + DefaultXml("0xA0000011")},
      {"13", "bytes:01", "empty", "<Firmware/>", 0, Call("0xD0000012", kHandle, "\"<Firmware/>\"", "null", "null"),
       " out=empty" + DefaultXml("0xD0000012")},
      {"18", "empty", "empty", "//Item", 0x80004005, "", none},
      {"18", "i4:5", "empty", "//Item", 0x80004005, "", none},
      {"18", "ui4:5", "empty", "//Item", 0, Call("0xD0000016", kHandle, "\"//Item\"", "05000000", "null"),
       " out=empty" + DefaultXml("0xD0000016")},
      {"19", "i4:1", "empty", "//Counter", 0x80004005, "", none},
      {"19", "ui4:0x01020304", "empty", "//Counter",
       0, Call("0xD0000017", kHandle, "\"//Counter\"", "04030201", "null"), " out=empty" + DefaultXml("0xD0000017")},
      {"22", "ui4:1", "empty", "x", 0, Call("0x8000001E", kHandle, "null", "null", "null"), none},
      {"23", "empty", "empty", nullptr, 0, Call("0xA000001A", kHandle, "null", "null", "null"),
       " out=empty" + DefaultXml("0xA000001A")},
      {"24", "i4:3", "ui4:0", nullptr, 0x80004005, "", " out=ui4:0 xml=null"},
      {"24", "ui4:3", "ui4:0", nullptr, 0, Call("0xB8000019", kHandle, "null", "03000000", "4"),
       " out=ui4:42" + DefaultXml("0xB8000019")},
      {"25", "empty", "empty", nullptr, 0, Call("0xA0000020", kHandle, "null", "null", "null"),
       " out=empty" + DefaultXml("0xA0000020")},
      {"26", "empty", "ui4:0", nullptr, 0x80004005, "", " out=ui4:0 xml=null"},
      {"26", "ui4:9", "i4:0", nullptr, 0, Call("0xB800001F", kHandle, "null", "09000000", "4"),
       " out=i4:42" + DefaultXml("0xB800001F")},
      {"27", "empty", "empty", nullptr, 0, Call("0x80000021", kHandle, "null", "null", "null"), none},
      {"28", "ui4:1", "empty", nullptr, 0x80004005, "", none},
      {"28", "i8:0x0102030405060708", "empty", nullptr, 0,
       Call("0x90000022", kHandle, "null", "0807060504030201", "null"), none},
      {"29", "ui4:1", "empty", nullptr, 0x80004005, "", none},
      {"29", "lb1:a1b2", "empty", nullptr, 0x80004005, "", none},
      {"29", "bytes:a1b2c3", "empty", nullptr, 0, Call("0x90000023", kHandle, "null", "a1b2c3", "null"), none},
      {"31", "empty", "empty", "//Button", 0x80070057, "", none},
      {"31", "empty", "i4:0", "//Button", 0, Call("0xC8000013", kHandle, "\"//Button\"", "null", "4"),
       " out=i4:42 xml=null"},
      {"32", "empty", "empty", nullptr, 0, Call("0xA000001B", kHandle, "null", "null", "null"),
       " out=empty" + DefaultXml("0xA000001B")},
      {"32", "i4:9", "empty", nullptr, 0, Call("0xA000001B", kHandle, "null", "null", "null"),
       " out=empty" + DefaultXml("0xA000001B")},
      {"32", "ui4:9", "empty", nullptr, 0, Call("0xA000001B", kHandle, "null", "09000000", "null"),
       " out=empty" + DefaultXml("0xA000001B")},
      // The process id and button codes do not reach the driver (no LCD language is set yet).
      {"35", "i4:self", "empty", nullptr, 0x80004005, "", none},
      {"35", "ui4:self", "empty", nullptr, 0, "", none},
      {"35", "ui4:1", "empty", nullptr, 0x80070005, "", none},  // not the caller's process
      {"33", "i4:self", "empty", nullptr, 0x80004005, "", none},
      {"33", "ui4:self", "empty", nullptr, 0, "", none},
      {"34", "empty", "empty", nullptr, 0, "", none},
      {"17", "empty", "empty", nullptr, 0, "", none},
      {"37", "i4:77", "empty", nullptr, 0x80004005, "", none},
      {"37", "ui4:77", "empty", "x", 0, Call("0x90000026", kHandle, "null", "4d000000", "null"), none},
      {"38", "empty", "empty", "de_DE", 0, Call("0x80000027", kHandle, "\"de_DE\"", "null", "null"), none},
      {"0x00000126", "ui4:1031", "empty", "de_DE", 0, Call("0x80000027", kHandle, "\"de_DE\"", "null", "null"), none},
      // Extended codes, and the codes past the table.
      {"0x80000006", "empty", "empty", nullptr, 0x80004001, "", none},
      {"0xC0000004", "empty", "empty", nullptr, 0x80004001, "", none},
      {"0x27", "empty", "empty", nullptr, 0, "", none},
      {"0xFF", "empty", "empty", nullptr, 0, "", none},
      {"0x00FF1027", "empty", "empty", nullptr, 0, "", none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("ctl ") + row.word + " " + row.in + " " + row.out);
    // Without this a row would also see the calls of the rows before it.
    ClearCalls();
    // A null string must take the overload without one: passing it on would build a std::string
    // from a null pointer.
    ControlAnswer answer = row.xml ? Control(row.word, row.in, row.out, row.xml) : Control(row.word, row.in, row.out);
    EXPECT_EQ(answer.hr, row.hr);
    EXPECT_EQ(answer.rest, row.answer);
    // The whole list is compared, so an extra driver call fails a row as surely as a missing one,
    // and an empty list demands that none was made.
    std::vector<std::string> expected;
    if (!row.call.empty()) expected.push_back(row.call);
    EXPECT_EQ(Calls(), expected);
  }
}

// The error code inside the driver's result picks the answer: 32776 gives 170, while 2 or an empty
// result gives 12. Both are compared as plain values, since neither has the high bit that marks a
// failed HRESULT.
TEST_F(ScannerControlTest, DriverFailuresAre12Or170AndTheirResultIsLogged) {
  Open();
  const std::string inUse = "<Result><ErrorCode>32776</ErrorCode><Description>busy</Description></Result>";
  const std::string jam = "<Result><ErrorCode>2</ErrorCode><Description>jam</Description></Result>";
  // One list serves all the cases, because an answer is chosen by its driver code and not by its
  // place in the list.
  SetAnswers({{0xC000000Du, false, -1, "", inUse},
              {0xA000000Bu, false, -1, "", jam},
              {0x8000000Fu, false, -1, "", jam},
              {0xC800000Au, false, -1, "", jam},
              {0xC8000013u, false, -1, "", jam},
              {0x90000026u, false, -1, "", ""}});
  struct Case {
    const char* word;
    const char* in;
    const char* out;
    const char* xml;
    unsigned hr;
    std::string answer;
    std::string logged;
  };
  // Each case expects the output argument back unchanged: ui4:0 stays 0 where a successful poll in
  // the table above gives 42. The logged text starts with the name of the control code, so two
  // cases that share the jam result cannot satisfy each other's check.
  const Case cases[] = {
      {"8", "empty", "empty", "<Settings/>", 170, " out=empty xml=null", "ZELHAL_CC_SET_CURRENT Failed: \"" + inUse + "\""},
      {"6", "empty", "empty", nullptr, 12, " out=empty xml=null", "ZELHAL_CC_GET_SUPPORTED Failed: \"" + jam + "\""},
      {"10", "empty", "empty", nullptr, 12, " out=empty xml=null", "ZELHAL_CC_RESET_SETTINGS Failed: \"" + jam + "\""},
      // The sensor poll hands the result to the caller; the button poll does not.
      {"5", "empty", "ui4:0", "//S", 12, " out=ui4:0" + Xml(jam), "ZELHAL_CC_POLL_SENSOR Failed: \"" + jam + "\""},
      {"31", "empty", "ui4:0", "//B", 12, " out=ui4:0 xml=null", "ZELHAL_CC_POLL_BUTTON Failed: \"" + jam + "\""},
      {"37", "ui4:1", "empty", nullptr, 12, " out=empty xml=null", "ZELHAL_CC_CONTROL Failed: \"NULL\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ctl ") + c.word);
    ControlAnswer answer = c.xml ? Control(c.word, c.in, c.out, c.xml) : Control(c.word, c.in, c.out);
    EXPECT_EQ(answer.hr, c.hr);
    EXPECT_EQ(answer.rest, c.answer);
    // The log is not cleared between cases, so this looks for the text anywhere in it.
    EXPECT_NE(Log().find(c.logged), std::string::npos) << c.logged;
  }
  // Left by the last case: control code 37 is 0x25, and its word has no higher bits set.
  EXPECT_NE(Log().find("STANDARD CONTROL CODE: CC: 0x25, Flags: 0x00, Value: 0x0000"), std::string::npos);
}

TEST_F(ScannerControlTest, TheLogLineSplitsTheControlWord) {
  // The word 0x12345601 splits from the top into flags 0x12, value 0x3456 and code 0x01. No open
  // is needed, as the line is expected whatever the call answers, and the answer is not looked at.
  Control("0x12345601", "empty", "empty");
  EXPECT_NE(Log().find("STANDARD CONTROL CODE: CC: 0x01, Flags: 0x12, Value: 0x3456"), std::string::npos) << Log();
}

TEST_F(ScannerControlTest, OpenKeepsOneSessionAndCloseEndsIt) {
  // Status before any open: 0 and E_FAIL, the driver not asked.
  ClearCalls();
  // The 9 passed in must come back as 0, which shows that the service writes the output even
  // though the call fails.
  ControlAnswer status = Control("3", "empty", "ui4:9");
  EXPECT_EQ(status.hr, 0x80004005u);
  EXPECT_EQ(status.rest, " out=ui4:0 xml=null");
  EXPECT_TRUE(Calls().empty());
  EXPECT_NE(Log().find("ZELHAL_CC_STATUS: Scanner is not opened"), std::string::npos);

  ASSERT_EQ(Control("14", "ui4:0", "empty").hr, 0u);
  // The open is recorded with handle=0 because no session exists yet. Its input is the device's
  // symbolic name, escaped as the record prints it, and its output has room for 8 bytes.
  std::string open = Call("0x48000004", "handle=0", "\"" + EscapeText(lmn45::platform::ToUtf8(m_symbolicName)) + "\"",
                          "null", "8");
  EXPECT_EQ(Calls(), std::vector<std::string>{open});
  // A second open answers as the first, with no second session.
  EXPECT_EQ(Control("14", "ui4:0", "empty").hr, 0u);
  // The record was not cleared after the first open, so the same single line proves that the
  // second one did not reach the driver.
  EXPECT_EQ(Calls(), std::vector<std::string>{open});
  EXPECT_EQ(m_client->Run("lock 100"), "lock 0x00000000");
  // Drops the open from the record, and anything the lock may have added, so that the close is
  // seen alone.
  ClearCalls();
  EXPECT_EQ(Control("15", "empty", "empty").hr, 0u);
  // A close makes two driver calls, both on the open handle, and the comparison fixes their order.
  EXPECT_EQ(Calls(), (std::vector<std::string>{Call("0x80000002", kHandle, "null", "null", "null"),
                                               Call("0x80000005", kHandle, "null", "null", "null")}));
  ClearCalls();
  // Both calls must succeed or fail without the driver: the status because the handle is gone, the
  // second close because there is nothing left to end.
  EXPECT_EQ(Control("3", "empty", "ui4:9").hr, 0x80004005u) << "closed again";
  EXPECT_EQ(Control("15", "empty", "empty").hr, 0u) << "a close of a closed object";
  EXPECT_TRUE(Calls().empty());
  // The next open is a new session with the next handle.
  EXPECT_EQ(Control("14", "ui4:0", "empty").hr, 0u);
  // The open itself is recorded with handle=0, so a status call is made to bring the new handle
  // into view.
  ClearCalls();
  Control("3", "empty", "ui4:9");
  EXPECT_EQ(Calls(), std::vector<std::string>{Call("0x88000008", "handle=102", "null", "null", "4")});
}

TEST_F(ScannerControlTest, AFailedOpenIsEFailOr170AndAFailedCloseStillForgetsTheHandle) {
  // The same 32776 that gives 170 for other codes gives 170 for an open as well.
  SetAnswers({{kScriptedOpenCode, false, -1, "", "<Result><ErrorCode>32776</ErrorCode><Description>b</Description></Result>"}});
  EXPECT_EQ(Control("14", "empty", "empty").hr, 170u);
  // Replaces the previous answer. An open that fails with another error code gives E_FAIL, not the
  // 12 of the other codes.
  SetAnswers({{kScriptedOpenCode, false, -1, "", "<Result><ErrorCode>32768</ErrorCode><Description>c</Description></Result>"}});
  EXPECT_EQ(Control("14", "empty", "empty").hr, 0x80004005u);
  EXPECT_NE(Log().find("Failed connecting to scanner: " + lmn45::platform::ToUtf8(m_symbolicName)), std::string::npos);
  // This list has no entry for the open code, so the open below succeeds again and only the
  // driver's close call 0x80000005 fails.
  SetAnswers({{0x80000005u, false, -1, "", ""}});
  EXPECT_EQ(Control("14", "empty", "empty").hr, 0u);
  EXPECT_EQ(Control("15", "empty", "empty").hr, 0x80004005u);
  EXPECT_NE(Log().find("Failed to disconnect scanner"), std::string::npos);
  ClearCalls();
  // Had the failed close kept the handle, this status call would reach the driver. E_FAIL with an
  // empty record shows that the object counts as closed.
  EXPECT_EQ(Control("3", "empty", "ui4:1").hr, 0x80004005u);
  EXPECT_TRUE(Calls().empty());
}

// The binding document the in-process HAL forwards with code 14, as its writers write it.
TEST_F(ScannerControlTest, OpenReadsTheBindingDocument) {
  const std::string own = lmn45::platform::ToUtf8(m_clsid);
  const std::string other = "{404DFE78-CD04-4CD5-BB19-E626504E31FF}";
  // The test means nothing if the instance happens to have the fixed class id, so that is ruled
  // out first.
  ASSERT_NE(own, other);
  ClearCalls();
  // The class id stands between line breaks and a tab, so the service has to strip white space
  // before it compares. A different id gives E_INVALIDARG before the driver is called.
  EXPECT_EQ(Control("14", "ui4:0", "empty", "<HAL_CLSID>\r\n\t" + other + "\r\n</HAL_CLSID>").hr, 0x80070057u);
  EXPECT_TRUE(Calls().empty()) << "another instance's class opens nothing";
  // The right id opens the device, and the DoNotCombine attribute on the element does not get in
  // the way.
  EXPECT_EQ(Control("14", "ui4:0", "empty", "<HAL_CLSID DoNotCombine=\"1\">\r\n\t" + own + "\r\n</HAL_CLSID>").hr, 0u);
  EXPECT_EQ(Calls().size(), 1u);
  // The record still holds the first open, so a count of 1 means that no further call was made.
  EXPECT_EQ(Control("14", "ui4:0", "empty", "<HAL_CLSID>\r\n\t" + own + "\r\n</HAL_CLSID>").hr, 0u);
  EXPECT_EQ(Calls().size(), 1u) << "the same document again: the same session";
}

// Pass-through: the header's three fields, and the output array cut to what the driver gave.
TEST_F(ScannerControlTest, PassThroughReadsIntoAnArrayShortenedToTheDriversCount) {
  Open();
  // The driver will report 3 bytes written. The answer stays in force for the later calls of this
  // test too.
  SetAnswers({{0xE0000024u, true, 3, "<PassThrough/>", ""}});
  // In the first field 1 asks for a read and 0 does not; the third field is the length, here 8,
  // which becomes the output capacity the driver gets.
  const std::string header = "0x00000001 0x00000028 0x00000008 ";
  // The driver gets the whole string, header included, and not just the part after it.
  ControlAnswer in = Control("30", "bytes:2801", "empty", header + "<Rest/>");
  EXPECT_EQ(in.hr, 0u);
  // Of the 8 bytes allocated the driver filled 3, so the client sees 010203 and no tail. The array
  // replaces the empty value the client passed.
  EXPECT_EQ(in.rest, " out=bytes[fixed]:010203" + Xml("<PassThrough/>"));
  EXPECT_EQ(Calls(), std::vector<std::string>{Call("0xE0000024", kHandle, "\"" + header + "<Rest/>\"", "2801", "8")});
  ClearCalls();
  // With 0 in the first field the driver gets no output buffer, although the length is 1, and the
  // client's ui4:5 stays. The output string is still handed back.
  ControlAnswer written = Control("30", "bytes:2a", "ui4:5", "0x00000000 0x0000002A 0x00000001 ");
  EXPECT_EQ(written.hr, 0u);
  EXPECT_EQ(written.rest, " out=ui4:5" + Xml("<PassThrough/>")) << "no output array for another direction";
  EXPECT_EQ(Calls(), std::vector<std::string>{
                         Call("0xE0000024", kHandle, "\"0x00000000 0x0000002A 0x00000001 \"", "2a", "null")});
  ClearCalls();
  // Too few fields and a wrong input type are told apart by their answers, 12 and E_FAIL. The
  // record is cleared once before both, so the check below covers the two calls.
  EXPECT_EQ(Control("30", "bytes:2a", "empty", "0x00000001 0x0000002A").hr, 12u) << "a header of two fields";
  EXPECT_EQ(Control("30", "ui4:1", "empty", header).hr, 0x80004005u) << "no byte array";
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ScannerControlTest, TheLcdLanguageDecidesTheReadyTextOfCode33) {
  Open();
  // The text as the record prints it, with each tab escaped to a backslash and a t: two tabs
  // first, then nine entries of a title, a tab, the ready text and two tabs. The lambda is called
  // on the spot so that the string can be const.
  const std::string german = "\\t\\t" + [] {
    std::string entry;
    for (int i = 0; i < 9; ++i) entry += "TWAIN\\tBereit zum Scannen\\t\\t";
    return entry;
  }();
  // The input bytes 03000000 are the number 3 in little-endian order, sent along with the text.
  const std::string ready = Call("0xD0000025", kHandle, "\"" + german + "\"", "03000000", "null");
  struct Step {
    const char* word;
    const char* in;
    const char* xml;
    unsigned hr;
    std::vector<std::string> calls;
  };
  // The steps form one sequence on one object, since each 33 depends on the language left by the
  // steps before it. In 0x126 the low byte 0x26 is code 38 and the value field is 1. The number
  // 1031 is 0x0407, German, so it has to beat fr_FR; the bare DE must select German as well.
  const Step steps[] = {
      // 38 with a value in the word reaches the driver but sets no language: 33 sends nothing.
      {"0x126", "empty", "de_DE", 0, {Call("0x80000027", kHandle, "\"de_DE\"", "null", "null")}},
      {"33", "ui4:self", nullptr, 0, {}},
      {"38", "empty", "de_DE", 0, {Call("0x80000027", kHandle, "\"de_DE\"", "null", "null")}},
      {"33", "ui4:self", nullptr, 0, {ready}},
      {"33", "i4:self", nullptr, 0x80004005, {}},
      // 34 forgets the language.
      {"34", "empty", nullptr, 0, {}},
      {"33", "ui4:self", nullptr, 0, {}},
      // A value wins over the text; 0 leaves the text to decide.
      {"38", "ui4:1031", "fr_FR", 0, {Call("0x80000027", kHandle, "\"fr_FR\"", "null", "null")}},
      {"33", "ui4:self", nullptr, 0, {ready}},
      {"38", "ui4:0", "DE", 0, {Call("0x80000027", kHandle, "\"DE\"", "null", "null")}},
      {"33", "ui4:self", nullptr, 0, {ready}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("ctl ") + step.word + " " + step.in);
    // Each step lists only its own calls; the language set earlier lives in the service and is not
    // touched by this.
    ClearCalls();
    ControlAnswer answer = step.xml ? Control(step.word, step.in, "empty", step.xml) : Control(step.word, step.in, "empty");
    EXPECT_EQ(answer.hr, step.hr);
    EXPECT_EQ(Calls(), step.calls);
  }
  // A driver that refuses the ready text: 12.
  SetAnswers({{0xD0000025u, false, -1, "", ""}});
  // The last step left German set, so 33 does call the driver here. With no language it would
  // answer 0 without a call, and the refusal would not be tested.
  EXPECT_EQ(Control("33", "ui4:self", "empty").hr, 12u);
}

}  // namespace
}  // namespace lmn45::halsvc::testing
