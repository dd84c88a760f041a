// What a client's arguments cannot make the service do, through real COM with the scripted
// driver: allocate for a pass-through read more than one scanner command transfers, hand back
// bytes the driver did not give, or read into the buffers of another user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "halsvc/tests/ScannerControlFixture.h"

namespace lmn45::halsvc::testing {
namespace {

class ScannerControlLimitsTest : public ControlServiceFixture {
 protected:
  ScannerControlLimitsTest() : ControlServiceFixture(true) {}
};

// The output array of a read: at most what one scanner command transfers (24-bit lengths), and
// cut to the bytes the driver gave, also when it fails.
TEST_F(ScannerControlLimitsTest, PassThroughReadsNoMoreThanOneCommandTransfersAndKeepsOnlyWhatTheDriverGave) {
  Open();
  struct Case {
    const char* length;
    ScriptedAnswer answer;
    unsigned hr;
    const char* out;       // pvBufOut afterwards
    const char* capacity;  // the output capacity the driver got, or null: not called
  };
  const Case cases[] = {
      {"0x01000000", {0xE0000024u, true, 3, "", ""}, 0x80070057u, "ui4:5", nullptr},
      {"0xFFFFFFFF", {0xE0000024u, true, 3, "", ""}, 0x80070057u, "ui4:5", nullptr},
      {"0x00FFFFFF", {0xE0000024u, true, 3, "", ""}, 0, "bytes[fixed]:010203", "16777215"},
      {"0x00000008", {0xE0000024u, false, 2, "", ""}, 12, "bytes[fixed]:0102", "8"},
      {"0x00000008", {0xE0000024u, false, 0, "", ""}, 12, "bytes[fixed]:", "8"},
      // A failing driver that leaves the size at the capacity gave nothing.
      {"0x00000008", {0xE0000024u, false, -1, "", ""}, 12, "bytes[fixed]:", "8"},
      {"0x00000008", {0xE0000024u, true, -1, "", ""}, 0, "bytes[fixed]:0102030405060708", "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.length) + (c.answer.ok ? " ok " : " fail ") + std::to_string(c.answer.size));
    SetAnswers({c.answer});
    ClearCalls();
    const std::string xml = std::string("0x00000001 0x00000028 ") + c.length + " ";
    ControlAnswer answer = Control("30", "bytes:28", "ui4:5", xml);
    EXPECT_EQ(answer.hr, c.hr);
    EXPECT_EQ(answer.rest, std::string(" out=") + c.out + " xml=null");
    std::vector<std::string> expected;
    if (c.capacity) expected.push_back(Call("0xE0000024", kHandle, "\"" + xml + "\"", "28", c.capacity));
    EXPECT_EQ(Calls(), expected);
  }
  EXPECT_NE(Log().find("ZELHAL_CC_PASS_THROUGH length 0x01000000 is more than one scanner command transfers"),
            std::string::npos);
}

// A read opens for the client only buffers of the client's own user, as code 20 does.
TEST_F(ScannerControlLimitsTest, AReadRefusesBuffersOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a client as another user";
  ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  ClientProcess theirs(m_clsid);
  ASSERT_EQ(theirs.Run("become 65534"), "become 0x00000000");
  const std::string own = "Global\\HalReadOwn", ownMeta = "Global\\HalReadOwnMeta", other = "Global\\HalReadTheirs";
  ASSERT_EQ(theirs.Run("vbuffer " + other + " 65536"), "vbuffer 0x00000000");
  ASSERT_EQ(m_client->Run("vbuffer " + own + " 65536"), "vbuffer 0x00000000");
  ASSERT_EQ(m_client->Run("vbuffer " + ownMeta + " 65536"), "vbuffer 0x00000000");
  Open();
  ASSERT_EQ(m_client->Run("lock 100"), "lock 0x00000000");
  struct Case {
    std::string raster, meta;
    std::string logged;  // empty: not refused
  };
  const Case cases[] = {
      {other, ownMeta, "raw_Read the VBuffer does not belong to the caller: \"" + other + "\""},
      {other, "None", "raw_Read the VBuffer does not belong to the caller: \"" + other + "\""},
      {own, other, "raw_Read the Meta VBuffer does not belong to the caller: \"" + other + "\""},
      {own, ownMeta, ""},
      {own, "None", ""},
  };
  const std::string refused = "read 0x80070005";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raster + " " + c.meta);
    const std::string answer = m_client->Run("read " + c.raster + " " + c.meta + " 3");
    if (c.logged.empty()) {
      EXPECT_EQ(answer.rfind("read 0x", 0), 0u) << answer;
      EXPECT_NE(answer, refused);
    } else {
      EXPECT_EQ(answer, refused);
      EXPECT_NE(Log().find(c.logged), std::string::npos) << c.logged;
    }
  }
  EXPECT_EQ(Log().find("does not belong to the caller: \"" + own), std::string::npos);
}

}  // namespace
}  // namespace lmn45::halsvc::testing
