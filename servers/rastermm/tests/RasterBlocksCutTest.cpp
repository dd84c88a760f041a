// A buffer whose owner cuts it short under the memory manager: a call that finds the block
// table cut fails with kAccessCutShort, and the process goes on; the blocks whose entries are
// still there answer as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/memory/GuardedAccess.h"
#include "platform/memory/testing/MappingTestSupport.h"
#include "servers/rastermm/tests/RasterMMFixture.h"

namespace lmn45::rastermm::testing {
namespace {

TEST_F(RasterMMTest, ACallThatFindsTheBlockTableCutFailsAndTheProcessGoesOn) {
  constexpr ULONG kBlocks = 400;  // entries on several pages of the table
  IVBufferPtr buffer = NewBuffer(L"Global\\CutTable", 4096ull * kBlocks);
  IRasterBlocksPtr blocks = NewBlocks(buffer);
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->raw_Allocate(4096, kBlocks), S_OK);
  const int file = open(lmn45::testing::GlobalSegmentFile("CutTable").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_EQ(ftruncate(file, 4096), 0);  // the header's page stays, the rest of the table goes
  close(file);

  ASSERT_EQ(blocks->raw_FirstBlock(), S_OK);
  EXPECT_EQ(blocks->raw_SetFilled(1), S_OK) << "the first block's entry is on the header's page";
  while (blocks->raw_NextBlock() == S_OK) {
  }
  EXPECT_EQ(blocks->raw_SetFilled(1), lmn45::platform::kAccessCutShort) << "the last block's entry is cut";
  ULONGLONG capacity = 0;
  EXPECT_EQ(blocks->raw_GetCapacity(&capacity), lmn45::platform::kAccessCutShort);
}

}  // namespace
}  // namespace lmn45::rastermm::testing
