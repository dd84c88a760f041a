// Client processes of root and of another user cut their raster or their Meta buffer short while
// the root's service reads a page into it: the service lives, the read fails with an error the
// client can read and a log line that names the buffer, and the client's next read is normal.
// A client killed while the service reads a page for it leaves the service running and the
// scanner free for the next client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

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
  // A raster buffer of 8 blocks of 1 MiB and a Meta buffer of a new name, made by the client.
  void MakeBuffers(ClientProcess& client, std::string* raster, std::string* meta) {
    *raster = Rest(client.Run("blocks 1048576 8"), "blocks");
    *meta = "Global\\CutMeta" + std::to_string(++m_buffersMade);
    ASSERT_EQ(client.Run("vbuffer " + *meta + " 2097152"), "vbuffer 0x00000000");
  }
  // The file of the client's buffer and the client's process id.
  static void SegmentOf(ClientProcess& client, const std::string& buffer, std::string* path, pid_t* pid) {
    std::istringstream segment(Rest(client.Run("segment " + buffer), "segment"));
    segment >> *path >> *pid;
  }

  int m_buffersMade = 0;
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
  for (const Case& c : cases) {
    if (c.client == &theirs && !asRoot) continue;
    SCOPED_TRACE(c.what);
    ClientProcess& client = *c.client;
    ASSERT_EQ(client.Run("ctl 14 ui4:0 empty").substr(0, 14), "ctl 0x00000000");
    ASSERT_EQ(client.Run("lock 5000"), "lock 0x00000000");
    std::string raster, meta;
    MakeBuffers(client, &raster, &meta);
    const std::string cut = c.raster ? raster : meta;
    std::string path;
    pid_t pid = 0;
    SegmentOf(client, cut, &path, &pid);

    ASSERT_EQ(kill(m_simulator->Pid(), SIGSTOP), 0);
    EXPECT_EQ(client.Run("readbg " + raster + " " + meta + " 3"), "readbg 0x00000000");
    EXPECT_NE(AwaitMappingByAnother(path, {pid}), 0) << "the service maps " << path;
    EXPECT_EQ(client.Run("cut " + cut), "cut 0x00000000");
    ASSERT_EQ(kill(m_simulator->Pid(), SIGCONT), 0);
    char expected[32];
    std::snprintf(expected, sizeof(expected), "readwait 0x%08X", static_cast<unsigned>(platform::kAccessCutShort));
    EXPECT_EQ(client.Run("readwait"), expected);
    EXPECT_NE(Log().find(std::string("raw_Read the ") + c.role + " \"" + cut +
                         "\" was cut short by its owner during the read"),
              std::string::npos);

    // The service goes on: the client's next read into whole buffers is normal.
    MakeBuffers(client, &raster, &meta);
    EXPECT_EQ(client.Run("read " + raster + " " + meta + " 3"), "read 0x00000000");
    ASSERT_EQ(client.Run("unlock"), "unlock 0x00000000");
  }
}

// The client is killed while its read waits for the scanner (the simulator stopped once the
// service maps the client's buffer): the wait inside the driver sees the client's connection
// end, the read goes on when the scanner does, and the client's object (which unlocks and
// closes its device session) is released only once the read has returned. The service lives,
// the same process each time, and another client's next read is normal; three times in a row.
TEST_F(ScannerReadCutClientsTest, AClientKilledDuringItsReadLeavesTheServiceRunningAndTheScannerFree) {
  std::string answer;
  ASSERT_EQ(sim::CallControl(platform::FromUtf8(kSimulatorSerial), "load 12", answer), sim::ControlCallResult::Answered)
      << answer;
  pid_t service = 0;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::unique_ptr<ClientProcess> killed = NewClient();
    ASSERT_EQ(killed->Run("ctl 14 ui4:0 empty").substr(0, 14), "ctl 0x00000000");
    ASSERT_EQ(killed->Run("lock 5000"), "lock 0x00000000");
    std::string raster, meta, path;
    MakeBuffers(*killed, &raster, &meta);
    pid_t pid = 0;
    SegmentOf(*killed, raster, &path, &pid);

    ASSERT_EQ(kill(m_simulator->Pid(), SIGSTOP), 0);
    EXPECT_EQ(killed->Run("readbg " + raster + " " + meta + " 3"), "readbg 0x00000000");
    const pid_t reader = AwaitMappingByAnother(path, {pid});
    EXPECT_NE(reader, 0) << "the service maps " << path;
    killed->Kill();
    // A moment for the service's wait inside the read to see the connection's end.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(kill(m_simulator->Pid(), SIGCONT), 0);
    if (round == 1) service = reader;
    EXPECT_EQ(reader, service) << "the service process of the first round reads";

    // The scanner is free once the dead client's read has returned and its object is gone (until
    // then the open is answered busy): the other client opens, locks and reads a page.
    ControlAnswer opened;
    for (int tries = 0; tries < 400 && (opened = Control("14", "ui4:0", "empty")).hr == 170; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(opened.hr, 0u);
    ASSERT_EQ(m_client->Run("lock 5000"), "lock 0x00000000");
    MakeBuffers(*m_client, &raster, &meta);
    EXPECT_EQ(m_client->Run("read " + raster + " " + meta + " 3"), "read 0x00000000");
    ASSERT_EQ(m_client->Run("unlock"), "unlock 0x00000000");
  }
}

}  // namespace
}  // namespace lmn45::halsvc::testing
