// Capability containers as the source answers them, read within their global blocks; the
// containers the module sends; strings and the probing enumerations.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cw4hal/TWAINsession.h"
#include "cw4hal/tests/StandInSource.h"

namespace {

using cw4test::kSourcePath;
constexpr TW_UINT16 kCap = 0x8050;  // a vendor capability the source answers as told

std::vector<BYTE> Bytes(std::initializer_list<int> values) {
  std::vector<BYTE> bytes;
  for (int v : values) bytes.push_back(static_cast<BYTE>(v));
  return bytes;
}

// Appends the low size bytes of value, lowest first, as the container fields lie in memory: 65537
// in 4 bytes becomes 01 00 01 00. size may be at most 4, since a shift by 32 or more is undefined
// for uint32_t.
void Le(std::vector<BYTE>& bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Lays out a TW_RANGE by hand: a 2-byte item type and five 4-byte fields, 22 bytes. current goes
// in twice, as the default and as the current value. A TWTY_FIX32 bound is passed as its bits,
// Whole in the low half and Frac in the high half: 2 | (0x8000u << 16) is 2.5.
std::vector<BYTE> Range(TW_UINT16 type, uint32_t minimum, uint32_t maximum, uint32_t step, uint32_t current) {
  std::vector<BYTE> bytes;
  Le(bytes, type, 2);
  for (uint32_t v : {minimum, maximum, step, current, current}) Le(bytes, v, 4);
  return bytes;
}

// source is declared before session, so it is built first and destroyed last: the session still
// has its source while it is torn down.
class CapabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.Create();
    session.SetIdentity(1);
    source.SetCap(kCap, TWTY_UINT16, 0, nullptr, 0);
    ASSERT_EQ(session.OpenDS(kSourcePath), 0u);
  }
  // The answer carries the exact length of bytes, which lets a case claim more items than its
  // block holds.
  void Answer(TW_UINT16 msg, TW_UINT16 conType, const std::vector<BYTE>& bytes) {
    source.SetAnswer(kCap, msg, conType, bytes.data(), static_cast<TW_UINT32>(bytes.size()));
  }
  cw4test::StandInSource source;
  CTWAINsession session;
};

TEST_F(CapabilityTest, CurrentValueOfEachContainer) {
  struct Case {
    const char* what;
    TW_UINT16 conType;
    std::vector<BYTE> bytes;
    TWRESULT result;
    int64_t raw;
    bool fixed;
  };
  // The first two bytes are the item type, which decides how the rest is read: FE FF is -2 as
  // int16, while uint8 takes FE alone. As fix32, 02 00 00 80 is Whole 2 and Frac 0x8000, so 2 *
  // 65536 + 32768 = 0x28000, or 2.5. An enumeration has its count, current index and default index
  // before the items: index 2 of 1, 2, 3 gives 3, but is out of range with two items.
  const Case cases[] = {
      {"one value int16", TWON_ONEVALUE, Bytes({1, 0, 0xFE, 0xFF, 0, 0}), 0, -2, false},
      {"one value uint8", TWON_ONEVALUE, Bytes({3, 0, 0xFE, 0xFF, 0, 0}), 0, 0xFE, false},
      {"one value int8", TWON_ONEVALUE, Bytes({0, 0, 0xFE, 0, 0, 0}), 0, -2, false},
      {"one value bool", TWON_ONEVALUE, Bytes({6, 0, 5, 0, 0, 0}), 0, 1, false},
      {"one value fix32", TWON_ONEVALUE, Bytes({7, 0, 2, 0, 0, 0x80}), 0, 0x28000, true},
      {"one value uint32", TWON_ONEVALUE, Bytes({5, 0, 0xFF, 0xFF, 0xFF, 0xFF}), 0, 0xFFFFFFFF, false},
      {"array: the first", TWON_ARRAY, Bytes({4, 0, 2, 0, 0, 0, 9, 0, 8, 0}), 0, 9, false},
      {"empty array", TWON_ARRAY, Bytes({4, 0, 0, 0, 0, 0}), TWRESULT_BADVALUE, 0, false},
      {"enumeration: the current", TWON_ENUMERATION,
       Bytes({4, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0}), 0, 3, false},
      {"current index out of range", TWON_ENUMERATION,
       Bytes({4, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0}), TWRESULT_BADVALUE, 0, false},
      {"range: the current", TWON_RANGE, Range(TWTY_INT32, 1, 9, 1, 5), 0, 5, false},
      {"item type above fix32", TWON_ONEVALUE, Bytes({8, 0, 0, 0, 0, 0}), TWRESULT_BADVALUE, 0, false},
      {"unknown container", 2, Bytes({4, 0, 1, 0, 0, 0}), TWRESULT_BADVALUE, 0, false},
      // Counts that reach past the block that holds them are not read.
      {"array past its block", TWON_ARRAY, Bytes({4, 0, 0xFF, 0xFF, 0, 0, 1, 0}), TWRESULT_BADVALUE, 0, false},
      {"short range", TWON_RANGE, Bytes({4, 0, 1, 0, 0, 0}), TWRESULT_BADVALUE, 0, false},
      {"short one value", TWON_ONEVALUE, Bytes({2, 0, 1}), TWRESULT_BADVALUE, 0, false},
  };
  for (const Case& c : cases) {
    Answer(MSG_GETCURRENT, c.conType, c.bytes);
    FixedValue value;
    TW_UINT16 type = 0xFFFF;
    EXPECT_EQ(session.GetCapCurrent(kCap, &value, &type), c.result) << c.what;
    if (c.result != 0) continue;
    EXPECT_EQ(value.Raw(), c.raw) << c.what;
    EXPECT_EQ(value.IsFixed(), c.fixed) << c.what;
  }
}

TEST_F(CapabilityTest, EnumerationsOfEachContainer) {
  struct Case {
    const char* what;
    TW_UINT16 conType;
    std::vector<BYTE> bytes;
    TWRESULT result;
    std::vector<int64_t> raws;
  };
  // 65537 items that the block really holds, so the refusal must come from the limit on the number
  // of items and not from the check against the block's length. The list called most, with 65536,
  // is just within the limit.
  std::vector<BYTE> huge;
  Le(huge, TWTY_UINT8, 2);
  Le(huge, 65537, 4);
  huge.resize(6 + 65537);
  std::vector<BYTE> most;
  Le(most, TWTY_UINT8, 2);
  Le(most, 65536, 4);
  most.resize(6 + 65536);
  // A range is expanded from its minimum by its step, the maximum included: 100, 250, 400. The
  // fixed range runs from 1.0 to 2.5 by 0.5 (0x80000000 is Whole 0, Frac 0x8000) and gives four
  // values. From 0 to 70000 by 1 would be 70001 values, above the limit.
  const Case cases[] = {
      {"array", TWON_ARRAY, Bytes({4, 0, 2, 0, 0, 0, 9, 0, 8, 0}), 0, {9, 8}},
      {"one value", TWON_ONEVALUE, Bytes({4, 0, 7, 0, 0, 0}), 0, {7}},
      {"range", TWON_RANGE, Range(TWTY_UINT16, 100, 400, 150, 100), 0, {100, 250, 400}},
      {"fixed range", TWON_RANGE, Range(TWTY_FIX32, 1, 2 | (0x8000u << 16), 0x80000000u, 1), 0,
       {0x10000, 0x18000, 0x20000, 0x28000}},
      {"step 0", TWON_RANGE, Range(TWTY_UINT16, 1, 9, 0, 1), TWRESULT_BADVALUE, {}},
      {"minimum above maximum", TWON_RANGE, Range(TWTY_UINT16, 9, 1, 1, 1), TWRESULT_BADVALUE, {}},
      {"a range of more than 65536 values", TWON_RANGE, Range(TWTY_UINT32, 0, 70000, 1, 0), TWRESULT_BADVALUE, {}},
      {"more than 65536 items", TWON_ARRAY, huge, TWRESULT_BADVALUE, {}},
      {"count past its block", TWON_ARRAY, Bytes({4, 0, 9, 0, 0, 0, 1, 0}), TWRESULT_BADVALUE, {}},
  };
  for (const Case& c : cases) {
    Answer(MSG_GET, c.conType, c.bytes);
    // The list starts with a value of its own, so the comparison also shows that EnumCap replaces
    // old contents, and that it leaves the list empty when it fails.
    std::vector<FixedValue> values{FixedValue(99)};
    EXPECT_EQ(session.EnumCap(kCap, &values, nullptr), c.result) << c.what;
    std::vector<int64_t> raws;
    for (const FixedValue& v : values) raws.push_back(v.Raw());
    EXPECT_EQ(raws, c.raws) << c.what;
  }
  Answer(MSG_GET, TWON_ARRAY, most);
  std::vector<FixedValue> values;
  EXPECT_EQ(session.EnumCap(kCap, &values, nullptr), 0u);
  EXPECT_EQ(values.size(), 65536u);
}

TEST_F(CapabilityTest, SetBuildsTheContainer) {
  // The value is brought to the item type before it is packed: 5 becomes 1 as a bool, and 2.5
  // becomes 3 as uint16. With empty set, the value 7 is dropped and the count is 0. The
  // enumeration's item follows the count and two indexes, at offset 14.
  const struct {
    const char* what;
    TW_UINT16 type;
    TW_UINT16 conType;
    FixedValue value;
    bool empty;
    std::vector<BYTE> sent;
  } cases[] = {
      {"one value bool", TWTY_BOOL, TWON_ONEVALUE, FixedValue(5), false, Bytes({6, 0, 1, 0, 0, 0})},
      {"one value rounded", TWTY_UINT16, TWON_ONEVALUE, FixedValue::Fixed(0x28000), false, Bytes({4, 0, 3, 0, 0, 0})},
      {"one value fix32 of an integer", TWTY_FIX32, TWON_ONEVALUE, FixedValue(3), false, Bytes({7, 0, 3, 0, 0, 0})},
      {"array of one", TWTY_INT16, TWON_ARRAY, FixedValue(-1), false, Bytes({1, 0, 1, 0, 0, 0, 0xFF, 0xFF})},
      {"empty array", TWTY_UINT16, TWON_ARRAY, FixedValue(7), true, Bytes({4, 0, 0, 0, 0, 0, 0, 0})},
      {"enumeration of one", TWTY_UINT8, TWON_ENUMERATION, FixedValue(9), false,
       Bytes({3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9})},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(session.SetCap(kCap, c.type, c.conType, c.value, c.empty), 0u) << c.what;
    TW_UINT16 conType = 0;
    std::vector<BYTE> sent = source.LastSetBytes(kCap, &conType);
    ASSERT_EQ(sent.size(), sizeof(TW_RANGE)) << c.what;  // always a container of 22 bytes
    EXPECT_EQ(conType, c.conType) << c.what;
    // Just the bytes named in the case are compared; what fills the container up to its 22 bytes
    // is left open.
    EXPECT_EQ(std::vector<BYTE>(sent.begin(), sent.begin() + static_cast<long>(c.sent.size())), c.sent) << c.what;
  }
  int before = source.Calls(DAT_CAPABILITY, MSG_SET);
  EXPECT_EQ(session.SetCap(kCap, TWTY_STR32, TWON_ONEVALUE, 1), TWRESULT_BADVALUE);
  EXPECT_EQ(source.Calls(DAT_CAPABILITY, MSG_SET), before);  // nothing sent
}

TEST_F(CapabilityTest, ResolutionsAndLengthsInTheSourcesUnit) {
  source.SetCap(ICAP_XRESOLUTION, TWTY_FIX32, 300, nullptr, 0);  // any resolution taken
  session.m_unit = TWUN_CENTIMETERS;
  ASSERT_EQ(session.SetCap(ICAP_XRESOLUTION, TWTY_FIX32, TWON_ONEVALUE, FixedValue(300)), 0u);
  std::vector<BYTE> sent = source.LastSetBytes(ICAP_XRESOLUTION);
  ASSERT_GE(sent.size(), 6u);
  // 300 dots per inch are 300 / 2.54 = 118.11 per centimetre. In 16.16 that is 19660800 * 100 /
  // 254 = 7740472, cut off and not rounded: Whole 118, Frac 7224.
  int64_t raw = (int64_t(300) << 16) * 100 / 254;
  EXPECT_EQ(sent[2] | (sent[3] << 8), raw >> 16);        // Whole 118
  EXPECT_EQ(sent[4] | (sent[5] << 8), raw & 0xFFFF);     // Frac
  FixedValue back;
  ASSERT_EQ(session.GetCapCurrent(ICAP_XRESOLUTION, &back, nullptr), 0u);
  // The way back is not exact: 7740472 * 254 / 100 is 19660798, just below the 19660800 of 300, so
  // the whole number is compared and not Raw().
  EXPECT_EQ(back.ToInt32(), 300);
  // Integer items are not converted.
  source.SetCap(ICAP_YRESOLUTION, TWTY_UINT16, 300, nullptr, 0);
  // The unit is still centimetres: a converted 300 would come back as 762.
  ASSERT_EQ(session.GetCapCurrent(ICAP_YRESOLUTION, &back, nullptr), 0u);
  EXPECT_EQ(back.Raw(), 300);
}

TEST_F(CapabilityTest, Strings) {
  std::vector<BYTE> one = Bytes({9, 0});
  for (char c : std::string("Front")) one.push_back(static_cast<BYTE>(c));
  one.resize(2 + sizeof(TW_STR32));
  Answer(MSG_GETCURRENT, TWON_ONEVALUE, one);
  std::string text;
  TW_UINT16 type = 0;
  ASSERT_EQ(session.GetStringCap(kCap, &text, &type), 0u);
  EXPECT_EQ(text, "Front");
  EXPECT_EQ(type, TWTY_STR32);
  // A string without terminator is read only within its block.
  std::vector<BYTE> unterminated = Bytes({12, 0, 'A', 'B', 'C'});
  Answer(MSG_GETCURRENT, TWON_ONEVALUE, unterminated);
  ASSERT_EQ(session.GetStringCap(kCap, &text, &type), 0u);
  EXPECT_EQ(text, "ABC");
  EXPECT_EQ(type, TWTY_STR255);
  Answer(MSG_GETCURRENT, TWON_ONEVALUE, Bytes({4, 0, 1, 0}));
  EXPECT_EQ(session.GetStringCap(kCap, &text, &type), TWRESULT_BADVALUE) << "no string";
  std::vector<BYTE> list = Bytes({9, 0, 2, 0, 0, 0});
  for (const char* name : {"Front", "Back"}) {
    size_t at = list.size();
    list.resize(at + sizeof(TW_STR32));
    // resize has zero-filled the item, so the name is copied without its terminator. The address
    // is taken after the resize, which may move the buffer.
    std::memcpy(&list[at], name, std::strlen(name));
  }
  Answer(MSG_GET, TWON_ARRAY, list);
  std::vector<std::string> texts;
  ASSERT_EQ(session.EnumStringCap(kCap, &texts), 0u);
  EXPECT_EQ(texts, (std::vector<std::string>{"Front", "Back"}));
  EXPECT_EQ(session.SetStringCap(kCap, TWTY_STR32, "Duplex"), 0u);
  // 33 characters are one more than TWTY_STR32 allows and are refused, although they would fit the
  // type's 34 bytes with a terminator.
  EXPECT_EQ(session.SetStringCap(kCap, TWTY_STR32, std::string(33, 'x')), TWRESULT_SEQERROR);
}

// These capabilities are enumerated by trying values on the source, so the list holds what it
// accepts. Trying changes the current value, which is why it is read again after an enumeration.
TEST_F(CapabilityTest, ProbingEnumerations) {
  std::vector<bool> bools;
  ASSERT_EQ(session.EnumBoolCap(CAP_FEEDERENABLED, &bools), 0u);
  EXPECT_EQ(bools, (std::vector<bool>{true, false}));
  FixedValue current;
  ASSERT_EQ(session.GetCapCurrent(CAP_FEEDERENABLED, &current, nullptr), 0u);
  EXPECT_EQ(current.Raw(), 1);  // set back
  source.RefuseSet(CAP_FEEDERENABLED, 0, 1, TWCC_BADVALUE);
  ASSERT_EQ(session.EnumBoolCap(CAP_FEEDERENABLED, &bools), 0u);
  EXPECT_EQ(bools, (std::vector<bool>{true}));

  // The source turns down a count of 2, which leaves -1 (in TWAIN, as many as there are) and 1.
  source.RefuseSet(CAP_XFERCOUNT, 2, 1, TWCC_BADVALUE);
  std::vector<FixedValue> counts;
  ASSERT_EQ(session.EnumCap(CAP_XFERCOUNT, &counts, nullptr), 0u);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].Raw(), -1);
  EXPECT_EQ(counts[1].Raw(), 1);
  ASSERT_EQ(session.GetCapCurrent(CAP_XFERCOUNT, &current, nullptr), 0u);
  EXPECT_EQ(current.Raw(), -1);  // the remembered value again
}

}  // namespace
