// Function traces: entry, parameter and exit lines, the result setters, the parameter types,
// the helpers and a log object that goes away inside a traced call.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log/testing/FakeLog.h"
#include "common/trace/FuncTrace.h"
#include "platform/base/WinError.h"
#include "platform/testing/TempRoot.h"

using lmn45::testing::FakeLog;
using lmn45::testing::LoggedLine;
using lmn45::testing::PublishedLog;

namespace {

// Checks the traces in two ways: directly, on a CFuncTrace given chosen flag words, and through
// the macros inside the methods of CTracedThing. Most tests put the trace in an inner block,
// because its parameter and exit lines appear only when the holder is destroyed, and compare the
// fake log after that block. The fixture publishes its log through g_LogObject, which the traces
// read for each line. Loops clear the recorded lines before each case, so that a case sees only
// its own.
constexpr wchar_t kName[] = L"Traced Class";
// Pointer-sized values and conversions are 32 bits wide in a 32-bit process.
constexpr bool k32BitProcess = sizeof(void*) == 4;
constexpr wchar_t kData[] = L"Traced Class.Data";

// A class with traced methods written as every traced method of the system is written.
class CTracedThing : public CLogClient {
 public:
  CTracedThing() : CLogClient(kName) {}

  // Both outputs change after the macros have run, so the expected exit lines prove that the
  // values are read at scope end. The comma expression counts how often the input arguments are
  // evaluated, which must be zero without the data bit.
  HRESULT Lock(LONG lPID, LONG* lpStatus, DWORD dwTimeout, int& inputEvaluations) {
    HRESULT hr = S_OK;
    FUNC_TRACE(L"CTracedThing::Lock");
    FUNC_TRACE_RESULT(SetReturnHResult, hr, L"LONG lPID = 0x%08X, DWORD dwTimeout = %d", lPID,
                      (++inputEvaluations, dwTimeout));
    FUNC_TRACE_PARAMS(L"*lpStatus = 0x%08X", lpStatus, TPT_DWORD);
    *lpStatus = 0x11;
    // The slot was given the address of hr while it held S_OK. The exit line shows 0x80004005, the
    // value of E_FAIL.
    hr = E_FAIL;
    return hr;
  }

  // The result is the caller's variable, so it is still alive when unwinding destroys the trace
  // that reads it.
  bool Throws(bool& result) {
    FUNC_TRACE(L"CTracedThing::Throws");
    FUNC_TRACE_RESULT(SetReturnBool, result);
    result = true;
    throw std::runtime_error("passing through");
  }

  // The module's sink stops (and is freed) while this call runs.
  void StopsTheSink(FakeLog* sink) {
    FUNC_TRACE(L"CTracedThing::StopsTheSink");
    // The holder must be emptied before the sink is deleted, since the exit line asks the holder
    // for the log object once this body has ended.
    g_LogObject.Set(nullptr);
    delete sink;
  }

  // With no result slot filled, the exit line ends in a plain full stop.
  void Untraced() { FUNC_TRACE(L"CTracedThing::Untraced"); }
};

class FuncTraceTest : public ::testing::Test {
 protected:
  FuncTraceTest() : published(&log) {}

  // A trace of "F" under the test's log with the given flag words.
  CFuncTrace* MakeTrace(ULONG featureFlags, ULONG dataFlags) {
    // The words are stored in the fixture because the trace keeps their addresses. A second call
    // changes the flags seen by a trace that is still alive.
    m_featureFlags = featureFlags;
    m_dataFlags = dataFlags;
    return new CFuncTrace(L"C::F", &g_LogObject, &m_feature, &m_featureFlags, &m_dataFeature, &m_dataFlags);
  }

  lmn45::testing::TempRoot root;
  FakeLog log;
  // Declared after log, so it is built once log exists and destroyed before log goes away.
  PublishedLog published;

 private:
  std::wstring m_feature = kName;
  std::wstring m_dataFeature = kData;
  ULONG m_featureFlags = 0;
  ULONG m_dataFlags = 0;
};

TEST_F(FuncTraceTest, EntryAndExitLinesFollowTheFlags) {
  struct Case {
    ULONG featureFlags;
    ULONG dataFlags;
    std::vector<std::wstring> texts;
    std::vector<std::wstring> features;
  };
  // The third case has both bits and shows the full order: entry, inputs, outputs, exit. The extra
  // error bit must change nothing.
  const Case cases[] = {
      // The setter's format is traced only under the data bit; the exit line always.
      {LEC_INFO, 0, {L"C::F Entered.", L"C::F Exited: (0x00000000)"}, {kName, kName}},
      {0, LEC_INFO, {L"C::F: in 7", L"C::F: *out = 9", L"C::F Exited: (0x00000000)"}, {kData, kData, kName}},
      {LEC_INFO | LEC_ERROR, LEC_INFO,
       {L"C::F Entered.", L"C::F: in 7", L"C::F: *out = 9", L"C::F Exited: (0x00000000)"},
       {kName, kData, kData, kName}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.featureFlags);
    log.lines.clear();
    HRESULT hr = S_OK;
    DWORD out = 0;
    {
      CFuncTraceHolder holder(MakeTrace(c.featureFlags, c.dataFlags));
      holder.Get()->SetReturnHResult(&hr, L"in %d", 7);
      holder.Get()->AddParams(L"*out = %d", &out, TPT_DWORD, static_cast<const wchar_t*>(nullptr));
      // Changed after AddParams, so "*out = 9" can appear only if the entry is read when the trace
      // ends.
      out = 9;
    }
    EXPECT_EQ(log.Texts(), c.texts);
    std::vector<std::wstring> features;
    for (const LoggedLine& line : log.lines) {
      features.push_back(line.feature);
      EXPECT_EQ(line.level, static_cast<unsigned>(LEC_INFO));
    }
    EXPECT_EQ(features, c.features);
  }
}

TEST_F(FuncTraceTest, ExitLineShowsTheFirstResultSlotInItsForm) {
  // The value does not fit a positive HRESULT, hence the cast. It must print as the same eight
  // hexadecimal digits.
  HRESULT hr = static_cast<HRESULT>(0x80070057u);
  bool flag = true;
  int count = -3;
  std::wstring text = L"done";
  // A short address shows the blank padding: 0xBEEF has four digits, so four blanks come before
  // it.
  void* pointer = reinterpret_cast<void*>(uintptr_t{0xBEEF});
  // Every digit of the address is set: a conversion narrower than a pointer would drop some.
  void* widePointer = reinterpret_cast<void*>(static_cast<uintptr_t>(0xFEDCBA9876543210ULL));
  DWORD dword = 0x1234;
  struct Case {
    std::function<void(CFuncTrace&)> set;
    const wchar_t* text;
  };
  const Case cases[] = {
      {[](CFuncTrace&) {}, L"C::F Exited."},
      {[&](CFuncTrace& t) { t.SetReturnHResult(&hr); }, L"C::F Exited: (0x80070057)"},
      {[&](CFuncTrace& t) { t.SetReturnBool(&flag); }, L"C::F Exited: (TRUE)"},
      {[&](CFuncTrace& t) { t.SetReturnInt(&count); }, L"C::F Exited: (-3)"},
      {[&](CFuncTrace& t) { t.SetReturnString(&text); }, L"C::F Exited: (done)"},
      {[&](CFuncTrace& t) { t.SetReturnPointer(&pointer); }, L"C::F Exited: (0x    BEEF)"},
      {[&](CFuncTrace& t) { t.SetReturnPointer(&widePointer); },
       k32BitProcess ? L"C::F Exited: (0x76543210)" : L"C::F Exited: (0xFEDCBA9876543210)"},
      {[&](CFuncTrace& t) { t.SetReturnDword(&dword); }, L"C::F Exited: (0x    1234)"},
      // Slot order decides, not the order of the calls.
      {[&](CFuncTrace& t) {
         // The bool is set last here but comes before the int and the DWORD in the order of the
         // exit line, so TRUE is printed.
         t.SetReturnDword(&dword);
         t.SetReturnInt(&count);
         t.SetReturnBool(&flag);
       },
       L"C::F Exited: (TRUE)"},
  };
  for (const Case& c : cases) {
    // The failure label is a narrow string. The expected texts are plain ASCII, so narrowing them
    // character by character loses nothing.
    SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
    log.lines.clear();
    {
      // With both flag words zero there is no entry or data line, which leaves the exit line as
      // the single line to compare.
      CFuncTraceHolder holder(MakeTrace(0, 0));
      c.set(*holder.Get());
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, c.text);
  }
  // A false bool.
  flag = false;
  log.lines.clear();
  {
    CFuncTraceHolder holder(MakeTrace(0, 0));
    holder.Get()->SetReturnBool(&flag);
  }
  EXPECT_EQ(log.Texts(), std::vector<std::wstring>{L"C::F Exited: (FALSE)"});
}

TEST_F(FuncTraceTest, ParameterEntriesAreReadAsTheirTypeSays) {
  bool b = true;
  int8_t c = -5;
  BYTE by = 200;
  WORD w = 65535;
  // Used with two formats: the same bits print as 0xFFFFFFFE in hexadecimal and as -2 in decimal.
  LONG l = -2;
  SHORT s = -300;
  // The top bit is set, so a wrong signed reading would show under %u, which must print
  // 3735928559.
  DWORD dw = 0xDEADBEEF;
  float f = 1.5f;
  double d = 2.25;
  LONGLONG ll = -1234567890123LL;
  // Both halves are nonzero, so a conversion of the wrong width is visible: 30064771077 in full, 5
  // when only the lower half is read.
  LONGLONG split = 0x700000005LL;  // upper half 7, lower half 5
  LONG_PTR rc = 0x42;
  std::wstring str = L"text";
  // The TPT_WSTR entries pass the address of this pointer variable, not the pointer. The next
  // variable covers a stored null, printed as (null).
  const wchar_t* wsz = L"<Meta/>";
  const wchar_t* nullString = nullptr;
  struct Case {
    const wchar_t* format;
    const void* value;
    TraceParamType type;
    const wchar_t* text;
  };
  // The last entry uses type 13, one past the highest enumerator, to reach the fallback text.
  const Case cases[] = {
      {L"b = %d", &b, TPT_BOOL, L"b = 1"},
      {L"c = %d", &c, TPT_CHAR, L"c = -5"},
      {L"*pbyBufferOut = %d", &by, TPT_BYTE, L"*pbyBufferOut = 200"},
      {L"w = %u", &w, TPT_WORD, L"w = 65535"},
      {L"hr = 0x%08X", &l, TPT_LONG, L"hr = 0xFFFFFFFE"},
      {L"*pdwBoundary = %d", &l, TPT_LONG, L"*pdwBoundary = -2"},
      {L"s = %d", &s, TPT_SHORT, L"s = -300"},
      {L"*lpStatus = 0x%08X", &dw, TPT_DWORD, L"*lpStatus = 0xDEADBEEF"},
      {L"*pstActualSizeOut = %u", &dw, TPT_DWORD, L"*pstActualSizeOut = 3735928559"},
      {L"f = %.2f", &f, TPT_FLOAT, L"f = 1.50"},
      {L"d = %g", &d, TPT_DOUBLE, L"d = 2.25"},
      {L"ll = %I64d", &ll, TPT_INT64, L"ll = -1234567890123"},
      {L"rc = 0x%08X", &rc, TPT_POINTER, L"rc = 0x00000042"},
      // Pointer-sized conversions read what a pointer holds in this process, whatever the type.
      {L"rc = %p", &rc, TPT_POINTER, k32BitProcess ? L"rc = 00000042" : L"rc = 0000000000000042"},
      {L"rc = %Iu", &rc, TPT_POINTER, L"rc = 66"},
      {L"split = %IX", &split, TPT_INT64, k32BitProcess ? L"split = 5" : L"split = 700000005"},
      {L"split = %zu", &split, TPT_INT64, k32BitProcess ? L"split = 5" : L"split = 30064771077"},
      {L"dw = %tX", &dw, TPT_DWORD, L"dw = DEADBEEF"},
      {L"split = %I64X", &split, TPT_INT64, L"split = 700000005"},
      {L"str = %s", &str, TPT_WSTRING, L"str = text"},
      {L"*pstrMetaOut = \r\n%s\r\n", &wsz, TPT_WSTR, L"*pstrMetaOut = \r\n<Meta/>\r\n"},
      {L"null = %s", &nullString, TPT_WSTR, L"null = (null)"},
      {L"x = %d", &l, static_cast<TraceParamType>(13), L"[Unknown Param Type]"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(std::string(cs.format, cs.format + wcslen(cs.format)));
    log.lines.clear();
    {
      // Only the data bit is set, so the lines are the parameter line and the exit line, in that
      // order.
      CFuncTraceHolder holder(MakeTrace(0, LEC_INFO));
      holder.Get()->AddParams(cs.format, cs.value, cs.type, static_cast<const wchar_t*>(nullptr));
    }
    // Stops the test on a wrong count, because indexing a missing line below would be undefined
    // behaviour.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].text, std::wstring(L"C::F: ") + cs.text);
    EXPECT_EQ(log.lines[0].feature, kData);
  }
}

TEST_F(FuncTraceTest, AddParamsJoinsEntriesAndASecondCallReplacesTheFirst) {
  DWORD a = 1;
  DWORD b = 2;
  DWORD c = 3;
  const wchar_t* end = nullptr;
  {
    CFuncTraceHolder holder(MakeTrace(0, LEC_INFO));
    holder.Get()->AddParams(L"a = %d", &a, TPT_DWORD, L"b = %d", &b, TPT_DWORD, L"c = %d", &c, TPT_DWORD, end);
  }
  {
    CFuncTraceHolder holder(MakeTrace(0, LEC_INFO));
    holder.Get()->AddParams(L"a = %d", &a, TPT_DWORD, L"b = %d", &b, TPT_DWORD, end);
    // AddParams clears the earlier entries before storing its own, so a and b vanish and only "c =
    // 3" is logged.
    holder.Get()->AddParams(L"c = %d", &c, TPT_DWORD, end);
  }
  {
    // A null value pointer ends the list as a null format does.
    CFuncTraceHolder holder(MakeTrace(0, LEC_INFO));
    // The list stops at the second triple, so c is not stored although its own triple is complete.
    holder.Get()->AddParams(L"a = %d", &a, TPT_DWORD, L"b = %d", static_cast<const void*>(nullptr), TPT_DWORD,
                            L"c = %d", &c, TPT_DWORD, end);
  }
  {
    // Without the data bit there is no parameter line.
    CFuncTraceHolder holder(MakeTrace(LEC_INFO, 0));
    holder.Get()->AddParams(L"a = %d", &a, TPT_DWORD, end);
  }
  EXPECT_EQ(log.Texts(), (std::vector<std::wstring>{L"C::F: a = 1, b = 2, c = 3", L"C::F Exited.", L"C::F: c = 3",
                                                     L"C::F Exited.", L"C::F: a = 1", L"C::F Exited.",
                                                     L"C::F Entered.", L"C::F Exited."}));
}

TEST_F(FuncTraceTest, TraceSendsUnderTheDataFeatureOnlyWithItsInformationBit) {
  {
    // The error bit in the data flags does not stand in for the information bit, so the hidden
    // text must not be sent.
    CFuncTraceHolder holder(MakeTrace(LEC_INFO, LEC_ERROR));
    holder.Get()->Trace(L"hidden %d", 1);
  }
  {
    CFuncTraceHolder holder(MakeTrace(0, LEC_INFO));
    holder.Get()->Trace(L"shown %s", L"now");
  }
  EXPECT_EQ(log.Texts(), (std::vector<std::wstring>{L"C::F Entered.", L"C::F Exited.", L"C::F: shown now",
                                                     L"C::F Exited."}));
}

TEST_F(FuncTraceTest, HelpersTraceAMethodOnlyWhenItsClassWantsIt) {
  struct Case {
    ULONG featureFlags;
    ULONG dataFlags;
    // Expected count of input evaluations: 1 only where the data feature has the information bit,
    // as the macro otherwise drops the arguments.
    int inputEvaluations;
    std::vector<std::wstring> texts;
  };
  // The second case has flags but no information bit, so no trace is made at all. In the last case
  // lPID 42 prints as 0x0000002A and the status 0x11 as 0x00000011.
  const Case cases[] = {
      {0, 0, 0, {}},
      {LEC_ERROR | LEC_WARNING, LEC_ERROR, 0, {}},
      {LEC_INFO, 0, 0, {L"CTracedThing::Lock Entered.", L"CTracedThing::Lock Exited: (0x80004005)"}},
      {0, LEC_INFO, 1,
       {L"CTracedThing::Lock: LONG lPID = 0x0000002A, DWORD dwTimeout = 5000", L"CTracedThing::Lock: *lpStatus = 0x00000011",
        L"CTracedThing::Lock Exited: (0x80004005)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.featureFlags * 16 + c.dataFlags);
    log.lines.clear();
    log.SetFlags(kName, c.featureFlags);
    log.SetFlags(kData, c.dataFlags);
    CTracedThing thing;
    LONG status = 0;
    int inputEvaluations = 0;
    // The return value must be the same whether or not the call is traced.
    EXPECT_EQ(thing.Lock(42, &status, 5000, inputEvaluations), E_FAIL);
    EXPECT_EQ(log.Texts(), c.texts);
    EXPECT_EQ(inputEvaluations, c.inputEvaluations);
  }
}

TEST_F(FuncTraceTest, AnExceptionPassingThroughStillWritesTheExitLine) {
  log.SetFlags(kName, LEC_INFO);
  log.SetFlags(kData, 0);
  CTracedThing thing;
  bool result = false;
  // The exception must reach the caller with its type unchanged, even though the trace wrote its
  // exit line during unwinding.
  EXPECT_THROW(thing.Throws(result), std::runtime_error);
  EXPECT_EQ(log.Texts(), (std::vector<std::wstring>{L"CTracedThing::Throws Entered.", L"CTracedThing::Throws Exited: (TRUE)"}));
}

TEST_F(FuncTraceTest, ASinkThatStopsInsideTheCallGetsNoExitLine) {
  // The sink of this test lives on the heap and is freed inside the traced call; the exit
  // line must not reach it (the address sanitizer reports any use).
  auto* sink = new FakeLog;
  sink->SetFlags(kName, LEC_INFO);
  g_LogObject.Set(sink);
  CTracedThing thing;
  thing.StopsTheSink(sink);
  EXPECT_EQ(g_LogObject.Get(), nullptr);
  // A sink started again afterwards gets the lines of later calls.
  log.SetFlags(kName, LEC_INFO);
  // The same client now logs to a different object, which works because each line takes the log
  // object from the holder. This also puts the fixture's own log back.
  g_LogObject.Set(&log);
  thing.Untraced();
  EXPECT_EQ(log.Texts(), (std::vector<std::wstring>{L"CTracedThing::Untraced Entered.", L"CTracedThing::Untraced Exited."}));
}

}  // namespace
