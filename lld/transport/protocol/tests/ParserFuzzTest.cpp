// Hostile device data: a seeded random loop feeds random answers (random lengths, offsets and
// length fields) to the parsers of device data. Run under the sanitizers, any read or write
// past a buffer fails the test; the checks below hold for every answer.
#include <cstring>
#include <random>
#include <vector>

#include "lld/transport/protocol/tests/ProtocolFixture.h"

namespace lmn45::protocol::testing {
namespace {

using Bytes = std::vector<BYTE>;

class ParserFuzzTest : public ProtocolFixture {
 protected:
  // Random bytes of a random length up to `maxLength`; sometimes a plausible length field.
  Bytes RandomAnswer(size_t maxLength, size_t lengthField, bool wide) {
    std::uniform_int_distribution<size_t> length(1, maxLength);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes answer(length(random));
    for (BYTE& b : answer) b = BYTE(byte(random));
    if (answer.size() > lengthField + (wide ? 3 : 1) && byte(random) < 128) {
      // A length field that claims more or less than arrived.
      const DWORD claimed = DWORD(byte(random)) << 8 | DWORD(byte(random));
      if (wide) {
        answer[lengthField] = BYTE(claimed >> 24);
        answer[lengthField + 1] = BYTE(claimed >> 16);
        answer[lengthField + 2] = BYTE(claimed >> 8);
        answer[lengthField + 3] = BYTE(claimed);
      } else {
        answer[lengthField] = BYTE(claimed >> 8);
        answer[lengthField + 1] = BYTE(claimed);
      }
    }
    return answer;
  }

  std::mt19937 random{20261215};
  static constexpr int kRounds = 150;
};

TEST_F(ParserFuzzTest, InquiryNew) {
  for (int round = 0; round < kRounds; ++round) {
    model->SetRawResponse(0xE2, sim::kAnyDataType, RandomAnswer(300, 3, false));
    // Guard bytes around the record show a write past it even without the sanitizers.
    struct {
      BYTE before[16];
      AvisionInq inq;
      BYTE after[16];
    } guarded;
    std::memset(&guarded, 0xCC, sizeof guarded);
    std::memset(&guarded.inq, 0, sizeof guarded.inq);
    scanner.InquiryNew(&guarded.inq);
    for (BYTE b : guarded.before) ASSERT_EQ(b, 0xCC);
    for (BYTE b : guarded.after) ASSERT_EQ(b, 0xCC);
  }
}

TEST_F(ParserFuzzTest, ReadNVRAMNew) {
  for (int round = 0; round < kRounds; ++round) {
    model->SetRawResponse(0xA8, 0x69, RandomAnswer(400, 3, false));
    struct {
      AvisionNVMData nvm;
      BYTE after[16];
    } guarded;
    std::memset(guarded.after, 0xCC, sizeof guarded.after);
    scanner.ReadNVRAMNew(&guarded.nvm);
    for (BYTE b : guarded.after) ASSERT_EQ(b, 0xCC);
  }
}

TEST_F(ParserFuzzTest, SenseParsers) {
  for (int round = 0; round < kRounds; ++round) {
    const bool bNew = round % 2 == 0;
    UseFraming(bNew);
    scanner.m_bLongSense = round % 4 == 1;
    model->SetRawResponse(bNew ? 0xE3 : 0x03, sim::kAnyDataType, RandomAnswer(64, 9, true));
    struct {
      AvisionSenseData sense;
      BYTE after[16];
    } guarded{};
    std::memset(guarded.after, 0xCC, sizeof guarded.after);
    if (bNew) {
      scanner.RequestSenseNew(&guarded.sense, round % 3 == 0);
      // Fields the New response does not carry stay zero.
      ASSERT_EQ(+guarded.sense.SegNum, 0);
      ASSERT_EQ(+guarded.sense.AddLength, 0);
    } else {
      scanner.RequestSense(&guarded.sense);
    }
    for (BYTE b : guarded.after) ASSERT_EQ(b, 0xCC);
    // Whatever arrived maps to some code; a text exists for every answer.
    ASSERT_FALSE(DeviceErrorText(SenseToErrorCode(guarded.sense)).empty());
  }
}

TEST_F(ParserFuzzTest, LcdReads) {
  for (int round = 0; round < kRounds; ++round) {
    model->SetRawResponse(0xA8, 0xE0, RandomAnswer(40, 4, true));
    model->SetRawResponse(0xA8, 0xE2, RandomAnswer(2000, 3, true));
    BYTE header[20 + 16];
    std::memset(header, 0xCC, sizeof header);
    scanner.ReadLCDStringInfoHeaderNew(header);
    for (int i = 20; i < 36; ++i) ASSERT_EQ(header[i], 0xCC);
    std::uniform_int_distribution<int> length(1, 1500);
    const WORD asked = WORD(length(random));
    std::vector<BYTE> data(asked);
    scanner.ReadLCDSpecifyStringDataAllNew(data.data(), asked);
  }
}

}  // namespace
}  // namespace lmn45::protocol::testing
