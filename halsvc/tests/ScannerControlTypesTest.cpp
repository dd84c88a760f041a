// The control dispatch under every argument type the wire carries: each of the 39 codes with
// every pvBufIn and pvBufOut (empty, VT_I4, VT_UI4, VT_I8, VT_BSTR, a byte array and a null
// pointer) through real COM, against the scripted driver. Each call answers the code's result
// where the types are the ones it takes and its error where they are not, leaves pvBufOut as
// the code says (unchanged unless it gives an output there), reaches the driver only with the
// types it takes, and the service answers the next call.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "halsvc/tests/ScannerControlFixture.h"

namespace lmn45::halsvc::testing {
namespace {

// What a code takes in pvBufIn: anything, or only one type (else E_FAIL).
enum class In { Any, Ui4, I8, Bytes };
// What it does with pvBufOut: nothing; a DWORD into VT_I4 or VT_UI4 (else E_INVALIDARG); or
// it puts a byte array there in place of whatever was there.
enum class Out { None, Dword, Array };

struct CodeRule {
  int code;
  In in;
  Out out;
  const char* xml;         // strXMLIn, or null
  unsigned hr;             // the result with the types it takes
  const char* driverCode;  // the driver call it then makes, or null
  bool xmlOut;             // the driver's output string comes back in pstrXMLOut
};

constexpr char kReadEight[] = "0x00000001 0x00000028 0x00000008 ";
constexpr char kMissingBuffer[] =
    "<Parameters><MMFName>Global\\HalTypesMissing</MMFName><ReqSize>4096</ReqSize></Parameters>";

// clang-format off
const CodeRule kCodes[] = {
    {0, In::Any, Out::None, nullptr, 0, "0x20000003", true},
    {1, In::Any, Out::None, nullptr, 0, nullptr, false},
    {2, In::Any, Out::None, nullptr, 0, nullptr, false},
    {3, In::Any, Out::Dword, nullptr, 0, "0x88000008", false},
    {4, In::Any, Out::None, nullptr, 0, "0xA0000009", true},
    {5, In::Any, Out::Dword, "//Sensor", 0, "0xC800000A", false},
    {6, In::Any, Out::None, nullptr, 0, "0xA000000B", true},
    {7, In::Any, Out::None, nullptr, 0, "0xA000000C", true},
    {8, In::Any, Out::None, "<Settings/>", 0, "0xC000000D", true},
    {9, In::Any, Out::None, nullptr, 0, "0xA000000E", true},
    {10, In::Any, Out::None, nullptr, 0, "0x8000000F", false},
    {11, In::Any, Out::None, nullptr, 0, "0x80000010", false},
    {12, In::Any, Out::None, nullptr, 0, "0xA0000011", true},
    {13, In::Any, Out::None, "<Firmware/>", 0, "0xD0000012", true},
    {14, In::Any, Out::None, nullptr, 0, nullptr, false},  // open already
    {15, In::Any, Out::None, nullptr, 0, "0x80000005", false},
    {16, In::Any, Out::None, "<Allocate><MemSize>4096</MemSize></Allocate>", 0, nullptr, false},
    {17, In::Any, Out::None, nullptr, 0, nullptr, false},
    {18, In::Ui4, Out::None, "//Item", 0, "0xD0000016", true},
    {19, In::Ui4, Out::None, "//Counter", 0, "0xD0000017", true},
    {20, In::Any, Out::None, kMissingBuffer, 0x80070002, nullptr, false},
    {21, In::Any, Out::None, kMissingBuffer, 0x80070002, nullptr, false},
    {22, In::Any, Out::None, nullptr, 0, "0x8000001E", false},
    {23, In::Any, Out::None, nullptr, 0, "0xA000001A", true},
    {24, In::Ui4, Out::Dword, nullptr, 0, "0xB8000019", true},
    {25, In::Any, Out::None, nullptr, 0, "0xA0000020", true},
    {26, In::Ui4, Out::Dword, nullptr, 0, "0xB800001F", true},
    {27, In::Any, Out::None, nullptr, 0, "0x80000021", false},
    {28, In::I8, Out::None, nullptr, 0, "0x90000022", false},
    {29, In::Bytes, Out::None, nullptr, 0, "0x90000023", false},
    {30, In::Bytes, Out::Array, kReadEight, 0, "0xE0000024", true},
    {31, In::Any, Out::Dword, "//Button", 0, "0xC8000013", false},
    {32, In::Any, Out::None, nullptr, 0, "0xA000001B", true},
    {33, In::Ui4, Out::None, nullptr, 0, nullptr, false},
    {34, In::Any, Out::None, nullptr, 0, nullptr, false},
    {35, In::Ui4, Out::None, nullptr, 0, nullptr, false},
    {36, In::Any, Out::None, nullptr, 0, nullptr, false},
    {37, In::Ui4, Out::None, nullptr, 0, "0x90000026", false},
    {38, In::Any, Out::None, "de_DE", 0, "0x80000027", false},
};
// clang-format on

// The VARIANTs as the test client writes them ("null": a null pointer). The process id is the
// value of VT_UI4 and VT_I4 in, as the process-id codes take only the caller's.
const char* const kIns[] = {"empty", "i4:self", "ui4:self", "i8:7", "bstr:text", "bytes:2801", "null"};
const char* const kOuts[] = {"empty", "i4:7", "ui4:7", "i8:7", "bstr:text", "bytes:2801", "null"};

bool Is(const std::string& text, const char* kind) { return text.rfind(kind, 0) == 0; }

bool TakesIn(In rule, const std::string& in) {
  switch (rule) {
    case In::Any: return true;
    case In::Ui4: return Is(in, "ui4:");
    case In::I8: return Is(in, "i8:");
    case In::Bytes: return Is(in, "bytes:");
  }
  return false;
}

struct Expected {
  unsigned hr;
  std::string out;    // pvBufOut afterwards, as the client shows it
  bool called;        // the driver is called
  bool xmlOut;
};

Expected ExpectedOf(const CodeRule& rule, const std::string& in, const std::string& out) {
  if (in == "null" || out == "null") return {0x80004005u, out, false, false};
  const bool fourBytes = Is(out, "i4:") || Is(out, "ui4:");
  if (rule.out == Out::Dword && !fourBytes) return {0x80070057u, out, false, false};
  if (!TakesIn(rule.in, in)) return {0x80004005u, out, false, false};
  std::string after = out;
  if (rule.out == Out::Dword) after = out.substr(0, out.find(':') + 1) + std::to_string(kScriptedDword);
  if (rule.out == Out::Array) after = "bytes[fixed]:0102030405060708";
  return {rule.hr, after, rule.driverCode != nullptr, rule.xmlOut};
}

class ScannerControlTypesTest : public ControlServiceFixture {
 protected:
  ScannerControlTypesTest() : ControlServiceFixture(true) {}
};

TEST_F(ScannerControlTypesTest, EveryCodeAnswersEveryArgumentTypeAndTheServiceAnswersOn) {
  const std::string open = "ctl 14 empty empty";
  ASSERT_EQ(m_client->Run(open), "ctl 0x00000000 out=empty xml=null");
  for (const CodeRule& rule : kCodes) {
    SCOPED_TRACE(::testing::Message() << "code " << rule.code);
    const std::string xml = rule.xml ? rule.xml : "";
    // One code's calls go to the client at once, each followed by an open, which must succeed:
    // the service lives on (and a closed device is opened again).
    std::vector<Expected> expected;
    std::vector<std::string> commands, driverCalls;
    ClearCalls();
    for (const char* in : kIns) {
      for (const char* out : kOuts) {
        commands.push_back(ControlCommand(std::to_string(rule.code), in, out, rule.xml ? &xml : nullptr));
        expected.push_back(ExpectedOf(rule, in, out));
        if (expected.back().called) driverCalls.push_back(rule.driverCode);
        if (expected.back().called && rule.code == 15) driverCalls.push_back("0x48000004");
        m_client->Send(commands.back());
        m_client->Send(open);
      }
    }
    bool answersOn = true;
    for (size_t i = 0; i < commands.size(); ++i) {
      SCOPED_TRACE(commands[i]);
      const ControlAnswer answer = ParseControlAnswer(m_client->Answer());
      EXPECT_EQ(answer.hr, expected[i].hr);
      const std::string outText = " out=" + expected[i].out + " xml=";
      EXPECT_EQ(answer.rest.substr(0, outText.size()), outText) << answer.rest;
      const std::string xmlText =
          expected[i].xmlOut ? "\"" + EscapeText(DefaultScriptedOutput(std::stoul(rule.driverCode, nullptr, 16))) + "\""
                             : std::string("null");
      EXPECT_EQ(answer.rest.substr(std::min(outText.size(), answer.rest.size())), xmlText);
      const std::string next = m_client->Answer();
      if (answersOn && next != "ctl 0x00000000 out=empty xml=null") {
        ADD_FAILURE() << "the service does not answer the call after this one: " << next;
        answersOn = false;
      }
    }
    ASSERT_TRUE(answersOn) << "the codes after this one are not tried";
    std::vector<std::string> codes;
    for (const std::string& call : Calls()) codes.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(codes, driverCalls) << "the driver is called exactly for the types the code takes";
  }
}

}  // namespace
}  // namespace lmn45::halsvc::testing
