// The log operations of a logging class: line texts, levels and feature names, the call-site
// rule, flag words bound once and changed in place, holders and time stamps.
#include <unistd.h>

#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log/LogInterface.h"
#include "common/log/testing/FakeLog.h"
#include "platform/testing/TempRoot.h"

using lmn45::testing::FakeLog;
using lmn45::testing::LoggedLine;
using lmn45::testing::PublishedLog;
using ::testing::ElementsAre;

namespace {

// Drives the log operations both directly and through the LOG_* helpers, and reads back what a
// FakeLog received. A logging object binds its two flag words once, when its log object or feature
// flag is first asked for while its holder has a log; the tests count these bindings and then
// change the words in place. The fixture publishes nothing by itself, so each test decides when a
// sink appears.
constexpr wchar_t kName[] = L"Test Logging Class";
constexpr wchar_t kData[] = L"Test Logging Class.Data";

// A logging class whose members log through the call-site helpers.
class CLoggingThing : public CLogClient {
 public:
  explicit CLoggingThing(const wchar_t* name = kName) : CLogClient(name) {}

  // Each helper with an argument that counts its evaluations.
  void LogAll(int& evaluations) {
    // The counter is also the printed number, so a skipped helper leaves no gap: with only the
    // warning and info bits set, the lines read "warn 1" and "info 2".
    LOG_ERROR(L"error %d", ++evaluations);
    LOG_WARN(L"warn %d", ++evaluations);
    LOG_INFO(L"info %d", ++evaluations);
    LOG_DATA_ERROR(L"data error %d", ++evaluations);
    LOG_DATA_WARN(L"data warn %d", ++evaluations);
    LOG_DATA_INFO(L"data info %d", ++evaluations);
  }
};

class LogInterfaceTest : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot root;
  FakeLog log;
};

TEST_F(LogInterfaceTest, WithoutSinkNothingIsBoundOrSent) {
  CLoggingThing thing;
  int evaluations = 0;
  thing.LogAll(evaluations);
  EXPECT_EQ(thing._getFeatureFlag(), 0u);
  EXPECT_EQ(thing._getDataFlag(), 0u);
  EXPECT_EQ(thing.GetLogObject(), nullptr);
  EXPECT_EQ(evaluations, 0);
  // The feature name is filled in by the set-up, so it stays empty while no log object has been
  // found.
  EXPECT_TRUE(thing.GetFeatureName().empty());
  // The operations themselves find no log object either.
  thing._LogFmtError(L"direct");
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(log.bindings, 0);
}

TEST_F(LogInterfaceTest, EachOperationSendsItsLevelFeatureAndFormattedText) {
  PublishedLog published(&log);
  CLoggingThing thing;
  // Asking for the log object does the set-up, which binds the words and fills in the feature
  // names that the lines below carry.
  ASSERT_EQ(thing.GetLogObject(), &log);
  // No flags are configured, so both words are 0 and yet the lines arrive: the operations do not
  // test the level bit, only the helpers do.
  thing._LogFmtError(L"%s failed because %S (%d)", L"Open", "busy", 170);
  thing._LogFmtWarn(L"w %08X", 0xABCu);
  thing._LogFmtInfo(L"i %s", L"x");
  thing._LogDataFmtError(L"de %d-%d", 1, 2);
  thing._LogDataFmtWarn(L"dw %%");
  thing._LogDataFmtInfo(L"di %ls", L"y");

  struct Expected {
    unsigned level;
    const wchar_t* feature;
    const wchar_t* text;
  };
  const Expected expected[] = {
      {LEC_ERROR, kName, L"Open failed because busy (170)"},
      {LEC_WARNING, kName, L"w 00000ABC"},
      {LEC_INFO, kName, L"i x"},
      {LEC_ERROR, kData, L"de 1-2"},
      {LEC_WARNING, kData, L"dw %"},
      {LEC_INFO, kData, L"di y"},
  };
  // Fatal on purpose, because the loop indexes log.lines by the expected count.
  ASSERT_EQ(log.lines.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log.lines[i].level, expected[i].level);
    EXPECT_EQ(log.lines[i].feature, expected[i].feature);
    EXPECT_EQ(log.lines[i].text, expected[i].text);
    EXPECT_EQ(log.lines[i].processId, static_cast<unsigned>(getpid()));
    EXPECT_NE(log.lines[i].threadId, 0u);
  }
  EXPECT_EQ(thing.GetFeatureName(), kName);
  EXPECT_EQ(thing.GetDataFeatureName(), kData);
}

TEST_F(LogInterfaceTest, AFormatThatCannotBeMadeSendsNothing) {
  PublishedLog published(&log);
  CLoggingThing thing;
  // %n is refused as a format, and a null format is dropped in the same quiet way.
  thing._LogFmtInfo(L"bad %n");
  thing._LogFmtInfo(nullptr);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(LogInterfaceTest, HelpersFormatOnlyWhenTheLevelBitIsSet) {
  struct Case {
    ULONG featureFlags;
    ULONG dataFlags;
    std::vector<std::wstring> texts;
  };
  const Case cases[] = {
      {0, 0, {}},
      {LEC_ERROR, 0, {L"error 1"}},
      {LEC_WARNING | LEC_INFO, 0, {L"warn 1", L"info 2"}},
      {0, LEC_ERROR | LEC_INFO, {L"data error 1", L"data info 2"}},
      {7, LEC_WARNING, {L"error 1", L"warn 2", L"info 3", L"data warn 4"}},
      {0xFFFFFFF8u, 0xFFFFFFF8u, {}},  // other bits are no level
  };
  PublishedLog published(&log);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.featureFlags);
    log.lines.clear();
    // The flags go through SetFlags, which also records them as configured. Each binding rewrites
    // the word from that configuration, so a value written to the word alone would be lost when
    // the new object binds.
    log.SetFlags(kName, c.featureFlags);
    log.SetFlags(kData, c.dataFlags);
    CLoggingThing thing;
    int evaluations = 0;
    thing.LogAll(evaluations);
    EXPECT_EQ(log.Texts(), c.texts);
    EXPECT_EQ(evaluations, static_cast<int>(c.texts.size()));
  }
}

TEST_F(LogInterfaceTest, SinkStartedLaterIsBoundAtTheFirstFlagQueryAndChangesAreSeenInPlace) {
  CLoggingThing thing;
  log.SetFlags(kName, LEC_INFO);
  log.SetFlags(kData, LEC_ERROR);
  EXPECT_EQ(thing._getFeatureFlag(), 0u);  // no sink yet

  PublishedLog published(&log);
  // The data flag does not set up by itself.
  EXPECT_EQ(thing._getDataFlag(), 0u);
  EXPECT_EQ(log.bindings, 0);
  EXPECT_EQ(thing._getFeatureFlag(), static_cast<ULONG>(LEC_INFO));
  EXPECT_EQ(log.bindings, 2);  // feature and data feature, once
  EXPECT_EQ(thing._getDataFlag(), static_cast<ULONG>(LEC_ERROR));

  log.SetFlags(kName, LEC_ERROR | LEC_WARNING);
  log.SetFlags(kData, 0);
  EXPECT_EQ(thing._getFeatureFlag(), static_cast<ULONG>(LEC_ERROR | LEC_WARNING));
  EXPECT_EQ(thing._getDataFlag(), 0u);
  thing.GetLogObject();
  EXPECT_EQ(log.bindings, 2);

  // The words stay bound while the sink is away; without a log object nothing is sent.
  g_LogObject.Set(nullptr);
  int evaluations = 0;
  // The feature word still holds the error and warning bits here, so it is the helper's second
  // test, for a log object, that keeps the arguments from being evaluated.
  thing.LogAll(evaluations);
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(thing._getFeatureFlag(), static_cast<ULONG>(LEC_ERROR | LEC_WARNING));
}

// The feature map has one word per name, so both objects hold the same address and a single write
// reaches both without a new binding.
TEST_F(LogInterfaceTest, TwoObjectsOfOneClassShareTheFeatureWord) {
  PublishedLog published(&log);
  CLoggingThing first;
  CLoggingThing second;
  log.SetFlags(kName, LEC_WARNING);
  EXPECT_EQ(first._getFeatureFlag(), static_cast<ULONG>(LEC_WARNING));
  EXPECT_EQ(second._getFeatureFlag(), static_cast<ULONG>(LEC_WARNING));
  log.SetFlags(kName, LEC_INFO);
  EXPECT_EQ(first._getFeatureFlag(), static_cast<ULONG>(LEC_INFO));
  EXPECT_EQ(second._getFeatureFlag(), static_cast<ULONG>(LEC_INFO));
}

TEST_F(LogInterfaceTest, SetLogObject2MovesTheClassToAnotherHolderAndSetsUpAgain) {
  PublishedLog published(&log);
  log.SetFlags(kName, LEC_ERROR);
  CLoggingThing thing;
  EXPECT_EQ(thing.GetLogObject(), &log);
  EXPECT_EQ(log.bindings, 2);

  FakeLog hostLog;
  // SetFeatureFlag is static, so this also rewrites the word that thing is already bound to. The
  // flag value alone would therefore not show that thing moved; the two bindings counted on
  // hostLog do.
  hostLog.SetFlags(kName, LEC_ERROR | LEC_INFO);
  CLogInterfacePtr hostHolder;
  hostHolder.Set(&hostLog);
  thing.SetLogObject2(&hostHolder);
  EXPECT_EQ(thing.GetLogObject(), &hostLog);
  EXPECT_EQ(hostLog.bindings, 2);
  EXPECT_EQ(thing._getFeatureFlag(), static_cast<ULONG>(LEC_ERROR | LEC_INFO));
  LOG_INFO_OF(thing, L"to the host");
  EXPECT_TRUE(log.lines.empty());
  ASSERT_EQ(hostLog.lines.size(), 1u);
  EXPECT_EQ(hostLog.lines[0].feature, kName);

  // An empty holder: nothing is sent, the next log object sets up again.
  CLogInterfacePtr emptyHolder;
  thing.SetLogObject2(&emptyHolder);
  EXPECT_EQ(thing.GetLogObject(), nullptr);
  emptyHolder.Set(&log);
  EXPECT_EQ(thing.GetLogObject(), &log);
  // Two bindings from the first set-up and two from this one. Coming back to a log used before
  // still binds again, because SetLogObject2 discards the earlier set-up.
  EXPECT_EQ(log.bindings, 4);
}

TEST_F(LogInterfaceTest, ACopyIsANewObjectOnTheSameHolder) {
  FakeLog hostLog;
  CLogInterfacePtr hostHolder;
  hostHolder.Set(&hostLog);
  CLoggingThing thing;
  thing.SetLogObject2(&hostHolder);
  CLoggingThing copy(thing);
  // g_LogObject is empty in this test, so the copy can only have reached hostLog through the
  // holder it took over from thing.
  EXPECT_EQ(copy.GetLogObject(), &hostLog);
  EXPECT_EQ(copy.GetFeatureName(), kName);
}

TEST_F(LogInterfaceTest, GetLogObjectHolderIsTheModuleHolder) {
  EXPECT_EQ(GetLogObjectHolder(), &g_LogObject);
  PublishedLog published(&log);
  EXPECT_EQ(GetLogObjectHolder()->Get(), &log);
}

TEST_F(LogInterfaceTest, TimeStampReadsDateTimeAndMilliseconds) {
  // regex_match needs the whole string to fit, so a stamp with an empty date part or unpadded
  // milliseconds fails. A fitting stamp is 2026-03-05 13:07:09:042.
  const std::wregex form(L"\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}");
  EXPECT_TRUE(std::regex_match(FormatLogTimestamp(), form));
  PublishedLog published(&log);
  CLoggingThing thing;
  thing._LogFmtWarn(L"stamped");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(log.lines[0].timeStamp, form)) << std::string(log.lines[0].timeStamp.begin(), log.lines[0].timeStamp.end());
}

}  // namespace
