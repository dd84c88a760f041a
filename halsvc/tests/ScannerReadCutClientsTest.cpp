// Client processes of root and of another user cut their raster or their Meta buffer short while
// the root's service reads a page into it: the service lives, the read fails with an error the
// client can read and a log line that names the buffer, and the client's next read is normal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "halsvc/tests/BufferSegment.h"
#include "halsvc/tests/ScannerControlFixture.h"
#include "platform/base/Utf.h"
#include "platform/memory/GuardedAccess.h"
#include "sim/daemon/ControlChannel.h"

namespace lmn45::halsvc::testing {
namespace {

class ScannerReadCutClientsTest : public ControlServiceFixture {
 protected:
  ScannerReadCutClientsTest() : ControlServiceFixture(false) {}

  // Answer of a command with its HRESULT as text ("blocks 0x00000000 <name>" -> "<name>").
  static std::string Rest(const std::string& answer, const std::string& command) {
    const std::string head = command + " 0x00000000 ";
    EXPECT_EQ(answer.substr(0, head.size()), head) << answer;
    return answer.size() > head.size() ? answer.substr(head.size()) : std::string();
  }
};

TEST_F(ScannerReadCutClientsTest, AClientOfEitherUserThatCutsItsBufferFailsItsReadAndTheServiceGoesOn) {
  std::string answer;
  ASSERT_EQ(sim::CallControl(platform::FromUtf8(kSimulatorSerial), "load 12", answer), sim::ControlCallResult::Answered)
      << answer;
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  }
  ClientProcess theirs(m_clsid);
  if (asRoot) {
    ASSERT_EQ(theirs.Run("become 65534"), "become 0x00000000");
    ASSERT_EQ(theirs.Run("create"), "create 0x00000000");
    ASSERT_EQ(theirs.Run("pid"), "pid 0x00000000");
  }
  struct Case {
    const char* what;
    ClientProcess* client;
    bool raster;  // else the Meta buffer
    const char* role;
  };
  const Case cases[] = {
      {"root's client, its raster buffer", m_client.get(), true, "VBuffer"},
      {"root's client, its Meta buffer", m_client.get(), false, "Meta VBuffer"},
      {"another user's client, its raster buffer", &theirs, true, "VBuffer"},
      {"another user's client, its Meta buffer", &theirs, false, "Meta VBuffer"},
  };
  int made = 0;
  for (const Case& c : cases) {
    if (c.client == &theirs && !asRoot) continue;
    SCOPED_TRACE(c.what);
    ClientProcess& client = *c.client;
    ASSERT_EQ(client.Run("ctl 14 ui4:0 empty").substr(0, 14), "ctl 0x00000000");
    ASSERT_EQ(client.Run("lock 5000"), "lock 0x00000000");
    auto makeBuffers = [&](std::string* raster, std::string* meta) {
      *raster = Rest(client.Run("blocks 1048576 8"), "blocks");
      *meta = "Global\\CutMeta" + std::to_string(++made);
      ASSERT_EQ(client.Run("vbuffer " + *meta + " 2097152"), "vbuffer 0x00000000");
    };
    std::string raster, meta;
    makeBuffers(&raster, &meta);
    const std::string cut = c.raster ? raster : meta;
    std::istringstream segment(Rest(client.Run("segment " + cut), "segment"));
    std::string path;
    pid_t pid = 0;
    segment >> path >> pid;

    ASSERT_EQ(kill(m_simulator->Pid(), SIGSTOP), 0);
    EXPECT_EQ(client.Run("readbg " + raster + " " + meta + " 3"), "readbg 0x00000000");
    EXPECT_TRUE(AwaitMappingByAnother(path, {pid})) << "the service maps " << path;
    EXPECT_EQ(client.Run("cut " + cut), "cut 0x00000000");
    ASSERT_EQ(kill(m_simulator->Pid(), SIGCONT), 0);
    char expected[32];
    std::snprintf(expected, sizeof(expected), "readwait 0x%08X", static_cast<unsigned>(platform::kAccessCutShort));
    EXPECT_EQ(client.Run("readwait"), expected);
    EXPECT_NE(Log().find(std::string("raw_Read the ") + c.role + " \"" + cut +
                         "\" was cut short by its owner during the read"),
              std::string::npos);

    // The service goes on: the client's next read into whole buffers is normal.
    makeBuffers(&raster, &meta);
    EXPECT_EQ(client.Run("read " + raster + " " + meta + " 3"), "read 0x00000000");
    ASSERT_EQ(client.Run("unlock"), "unlock 0x00000000");
  }
}

}  // namespace
}  // namespace lmn45::halsvc::testing
