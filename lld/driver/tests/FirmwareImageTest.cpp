// The firmware trailer, the location of the parts in the caller's buffer and their identities.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lld/driver/FirmwareImage.h"
#include "lld/transport/protocol/LLDError.h"

namespace {

// Checks the helpers that prepare a firmware update: the trailer built from a part's bytes, the
// check that the parts exactly cover the caller's buffer, and the check of the identification
// text. The trailer and identity tests share this image, whose bytes follow i * 7 + 1 so that they
// differ from their neighbours, with the master's text written at offset 8. The size must be at
// least 23 for that text to fit.
std::vector<BYTE> MasterImage(size_t size) {
  std::vector<BYTE> image(size, 0);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<BYTE>(i * 7 + 1);
  std::memcpy(image.data() + 8, "master firmware", 15);
  return image;
}

TEST(FirmwareTrailerTest, SumAndLeadingBytes) {
  // The bytes add up to 255 + 15 = 270 = 0x10E, stored low byte first as 0E 01 00 00; the part's
  // first six bytes follow. The capacity goes in as 100 and comes back as the 10 bytes written.
  const BYTE three[] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05};
  BYTE trailer[100] = {};
  size_t capacity = sizeof trailer;
  ASSERT_EQ(BuildFirmwareTrailer(three, 6, trailer, &capacity), LLD_ERR_OK);
  EXPECT_EQ(capacity, 10u);
  const BYTE expected[10] = {0x0E, 0x01, 0, 0, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05};
  EXPECT_EQ(0, std::memcmp(trailer, expected, 10));

  const std::vector<BYTE> image = MasterImage(1000);
  uint32_t sum = 0;
  for (BYTE b : image) sum += b;
  // Exactly ten bytes of room must be enough. The sum of this image is above 65535, so the third
  // byte of the sum is tested as well.
  capacity = 10;
  ASSERT_EQ(BuildFirmwareTrailer(image.data(), image.size(), trailer, &capacity), LLD_ERR_OK);
  EXPECT_EQ(uint32_t(trailer[0]) | uint32_t(trailer[1]) << 8 | uint32_t(trailer[2]) << 16 | uint32_t(trailer[3]) << 24,
            sum);
  EXPECT_EQ(0, std::memcmp(trailer + 4, image.data(), 6));
}

TEST(FirmwareTrailerTest, Refusals) {
  const BYTE part[6] = {1, 2, 3, 4, 5, 6};
  BYTE trailer[10];
  const struct {
    const char* name;
    size_t partSize;
    size_t capacity;
  } cases[] = {{"CapacityNine", 6, 9}, {"PartOfFiveBytes", 5, 10}, {"EmptyPart", 0, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fill value shows that a refusal writes nothing to the trailer, just as the capacity must
    // come back unchanged.
    std::memset(trailer, 0xAA, sizeof trailer);
    size_t capacity = c.capacity;
    EXPECT_EQ(BuildFirmwareTrailer(part, c.partSize, trailer, &capacity), LLD_ERR_WRONG_PARAMETER);
    EXPECT_EQ(capacity, c.capacity);
    EXPECT_EQ(trailer[0], 0xAA);
  }
}

TEST(FirmwareLocationTest, Cases) {
  // The location reads master offset, master size, slave offset, slave size. MasterThenSlave is
  // valid because 600 + 400 fills the 1000 bytes without gap or overlap. In HugeValuesDoNotWrap
  // the two sizes add up to 2^63, one more than int64_t can hold.
  const struct {
    const char* name;
    FirmwareLocation location;
    uint64_t buffer;
    bool valid;
  } cases[] = {
      {"WholeBufferMaster", {0, 1000, 0, 0}, 1000, true},
      {"MasterThenSlave", {0, 600, 600, 400}, 1000, true},
      {"SlaveThenMaster", {400, 600, 0, 400}, 1000, true},
      {"SizesDoNotAddUp", {0, 999, 0, 0}, 1000, false},
      {"OffsetPastTheEnd", {10, 1000, 0, 0}, 1000, false},
      {"SlaveInsideMaster", {0, 600, 300, 400}, 1000, false},
      {"NeitherAtZero", {1, 500, 501, 500}, 1001, false},
      {"NegativeOffset", {-1, 1000, 0, 0}, 1000, false},
      {"HugeValuesDoNotWrap", {0, int64_t(0x7FFFFFFFFFFFFFF0), 0x20, 0x10}, 0x10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirmwareLocationIsValid(c.location, c.buffer), c.valid);
  }
}

TEST(FirmwareIdentityTest, Cases) {
  const std::vector<BYTE> master = MasterImage(100);
  std::vector<BYTE> badMaster = master;
  // Index 12 is the fifth letter of the text that starts at 8, so "master" turns into "mastXr".
  badMaster[12] = 'X';
  std::vector<BYTE> slave(100, 0);
  // The first eight bytes have to be equal in both parts; flipping one bit of them below gives
  // DifferentIds although both texts are right.
  std::memcpy(slave.data(), master.data(), 8);
  std::memcpy(slave.data() + 8, "slave firmware", 14);
  std::vector<BYTE> otherSlave = slave;
  otherSlave[0] ^= 1;
  std::vector<BYTE> badSlave = slave;
  badSlave[9] = 'X';
  const struct {
    const char* name;
    const std::vector<BYTE>* m;
    const std::vector<BYTE>* s;
    FirmwareIdCheck result;
  } cases[] = {
      {"MasterAlone", &master, nullptr, FirmwareIdCheck::Ok},
      {"OneLetterOff", &badMaster, nullptr, FirmwareIdCheck::BadMasterId},
      {"MasterAndSlave", &master, &slave, FirmwareIdCheck::Ok},
      {"DifferentIds", &master, &otherSlave, FirmwareIdCheck::DifferentIds},
      {"BadSlave", &master, &badSlave, FirmwareIdCheck::BadSlaveId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckFirmwareIdentification(c.m->data(), c.m->size(), c.s ? c.s->data() : nullptr,
                                          c.s ? c.s->size() : 0),
              c.result);
  }
}

}  // namespace
