// Shared buffers, raster blocks and help extraction through real COM: a client process calls
// the running service (its scanner object loads the scripted driver) to open and release named
// buffers, to lay raster blocks out in a named buffer and to extract help files; each is done
// only for what the calling client (its process and its user) may use, and a killed client's
// buffers are closed with its rundown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "halsvc/tests/ScannerControlFixture.h"
#include "platform/base/Handle.h"
#include "platform/base/Utf.h"
#include "platform/fs/WinPath.h"
#include "platform/memory/FileMapping.h"
#include "servers/rastermm/RasterMM.h"
#include "servers/rastermm/RasterSegment.h"

namespace lmn45::halsvc::testing {
namespace {

class ScannerControlBuffersTest : public ControlServiceFixture {
 protected:
  ScannerControlBuffersTest() : ControlServiceFixture(true) {}
};

std::string BufferDocument(const std::string& name, const char* size = "4096") {
  std::string text = "<Parameters><MMFName>" + name + "</MMFName>";
  if (size) text += std::string("<ReqSize>") + size + "</ReqSize>";
  return text + "</Parameters>";
}

// Whether a named mapping still exists (this process holds it only for the look).
bool MappingExists(const std::string& name) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, lmn45::platform::FromUtf8(name).c_str());
  if (mapping) CloseHandle(mapping);
  return mapping != nullptr;
}

TEST_F(ScannerControlBuffersTest, SharedBuffersOpenOnceByNameAndCloseByName) {
  const std::string name = "Global\\HalCtlBuffer";
  ASSERT_EQ(m_client->Run("map " + name + " 4096"), "map 0x00000000");
  struct Case {
    const char* word;
    std::string xml;
    bool withXml;
    unsigned hr;
    std::string logged;
  };
  const Case cases[] = {
      {"20", BufferDocument(name), true, 0, ""},
      {"20", BufferDocument(name), true, 0x80070050, "ZELHAL_CC_ALLOCATEVBUFF VBuffer already exists: \"" + name + "\""},
      {"20", BufferDocument(name, nullptr), true, 0x80070057, "ZELHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: \"<Parameters>"},
      {"20", BufferDocument("Global\\HalCtlMissing"), true, 0x80070002,
       "ZELHAL_CC_ALLOCATEVBUFF Failed to create VBuffer: \"Global\\HalCtlMissing\", Result=0x80070002"},
      {"20", "", false, 0x80070057, "ZELHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: \"NULL\""},
      {"20", "not xml", true, 0x80070057, "ZELHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: \"not xml\""},
      {"21", BufferDocument("Global\\HalCtlOther", nullptr), true, 0x80070002,
       "ZELHAL_CC_RELEASEVBUFF VBuffer not found: \"Global\\HalCtlOther\""},
      {"21", "<Parameters/>", true, 0x80070057, "ZELHAL_CC_RELEASEVBUFF Unable to parse XMLIn: \"<Parameters/>\""},
      {"21", BufferDocument(name, nullptr), true, 0, ""},
      {"21", BufferDocument(name, nullptr), true, 0x80070002, ""},
      // Opened again after its release.
      {"20", BufferDocument(name), true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ctl ") + c.word + " " + c.xml);
    ControlAnswer answer = c.withXml ? Control(c.word, "empty", "empty", c.xml) : Control(c.word, "empty", "empty");
    EXPECT_EQ(answer.hr, c.hr);
    if (!c.logged.empty()) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << c.logged;
    }
  }
  // The service holds the buffer: it outlives the client's own handle until released.
  ASSERT_EQ(m_client->Run("unmap " + name), "unmap 0x00000000");
  EXPECT_TRUE(MappingExists(name));
  EXPECT_EQ(Control("21", "empty", "empty", BufferDocument(name, nullptr)).hr, 0u);
  EXPECT_FALSE(MappingExists(name));
}

TEST_F(ScannerControlBuffersTest, AKilledClientsBuffersAreClosed) {
  // A second client keeps the server running, so the first one's buffers go with its rundown.
  auto other = NewClient();
  const std::string names[] = {"Global\\HalCtlOrphanA", "Global\\HalCtlOrphanB"};
  for (const std::string& name : names) {
    ASSERT_EQ(m_client->Run("map " + name + " 65536"), "map 0x00000000");
    ASSERT_EQ(Control("20", "empty", "empty", BufferDocument(name)).hr, 0u);
  }
  m_client->Kill();
  for (const std::string& name : names) {
    bool gone = false;
    for (int turn = 0; turn < 1000 && !gone; ++turn) {
      gone = !MappingExists(name);
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << name << " is still held after its client was killed";
    EXPECT_NE(Log().find("Closing orphaned MMFile: " + name), std::string::npos) << name;
  }
  EXPECT_EQ(other->Run("ctl 1 empty empty"), "ctl 0x00000000 out=empty xml=null") << "the service runs on";
}

TEST_F(ScannerControlBuffersTest, RasterBlocksAreLaidOutInANamedBuffer) {
  struct Case {
    std::string xml;
    unsigned hr;
    bool named;
  };
  const Case cases[] = {
      {"<Allocate><MemSize>4096</MemSize></Allocate>", 0, false},
      {"<Allocate><BlockSize>4096</BlockSize></Allocate>", 0, false},
      {"not xml", 0x80070057, false},
      {"<Allocate><MemSize>4096</MemSize><BlockSize>0</BlockSize></Allocate>", 0x80070057, false},
      {"<Allocate><MemSize>-8</MemSize><BlockSize>4096</BlockSize></Allocate>", 0x80070057, false},
      {"<Allocate><MemSize>12288</MemSize><BlockSize>4096</BlockSize></Allocate>", 0, true},
  };
  std::string name;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    ControlAnswer answer = Control("16", "empty", "empty", c.xml);
    EXPECT_EQ(answer.hr, c.hr);
    const std::string head = " out=empty xml=\"<Buffer><Name>", end = "</Name></Buffer>\"";
    if (!c.named) {
      EXPECT_EQ(answer.rest, " out=empty xml=null");
      continue;
    }
    ASSERT_EQ(answer.rest.rfind(head, 0), 0u) << answer.rest;
    ASSERT_GT(answer.rest.size(), head.size() + end.size());
    ASSERT_EQ(answer.rest.substr(answer.rest.size() - end.size()), end);
    name = UnescapeText(answer.rest.substr(head.size(), answer.rest.size() - head.size() - end.size()));
  }
  EXPECT_NE(Log().find("ZELHAL_CC_ALLOCATE_RBLOCKS problem with strXMLIn"), std::string::npos);
  // The client sees the three blocks in the buffer the name gives.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    _com_ptr_t<IVBuffer> buffer;
    _com_ptr_t<IRasterBlocks> blocks;
    ASSERT_EQ(buffer.CreateInstance(CLSID_VBuffer), S_OK);
    ASSERT_EQ(blocks.CreateInstance(CLSID_RasterBlocks), S_OK);
    CComBSTR text(lmn45::platform::FromUtf8(name).c_str());
    ASSERT_EQ(buffer->raw_Open(text), S_OK) << name;
    ASSERT_EQ(blocks->raw_AttachBuffer(buffer), S_OK);
    ULONG count = 0;
    EXPECT_EQ(blocks->raw_GetBlockCount(&count), S_OK);
    EXPECT_EQ(count, 3u);
  }
  EXPECT_EQ(Control("17", "empty", "empty").hr, 0u);
  CoUninitialize();
}

TEST_F(ScannerControlBuffersTest, HelpIsExtractedForTheCaller) {
  std::string src, dst;
  ASSERT_EQ(lmn45::platform::fs::WindowsToHostPath(L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm", src), 0u);
  ASSERT_EQ(lmn45::platform::fs::WindowsToHostPath(L"C:\\Users\\Public\\Help", dst), 0u);
  std::filesystem::create_directories(std::filesystem::path(src).parent_path());
  std::ofstream(src) << "help pages";
  const std::string document =
      "<Parameters><Src>C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm</Src><Dst>C:\\Users\\Public\\Help</Dst></Parameters>";
  // Without both paths nothing is done, and that is no failure.
  EXPECT_EQ(Control("36", "empty", "empty", "<Parameters><Src>C:\\x.chm</Src></Parameters>").hr, 0u);
  EXPECT_EQ(Control("36", "empty", "empty", "not xml").hr, 0u);
  EXPECT_EQ(Control("36", "empty", "empty").hr, 0u);
  EXPECT_FALSE(std::filesystem::exists(dst));
  // A folder outside the drive tree is no place the caller may write.
  EXPECT_EQ(Control("36", "empty", "empty",
                    "<Parameters><Src>C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm</Src>"
                    "<Dst>\\\\server\\share</Dst></Parameters>")
                .hr,
            0u);
  EXPECT_NE(Log().find("ZELHAL_CC_EXTRACT_HELP refused: the caller may not read"), std::string::npos);
  EXPECT_EQ(Control("36", "empty", "empty", document).hr, 0u);
  std::ifstream copy(dst + "/LMN45.chm");
  std::stringstream text;
  text << copy.rdbuf();
  EXPECT_EQ(text.str(), "help pages");
}

// A buffer that another user's process made is not opened for this client.
TEST_F(ScannerControlBuffersTest, AnotherUsersBufferIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a client as another user";
  ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  ClientProcess theirs(m_clsid);
  ASSERT_EQ(theirs.Run("become 65534"), "become 0x00000000");
  const std::string name = "Global\\HalCtlTheirs";
  ASSERT_EQ(theirs.Run("map " + name + " 4096"), "map 0x00000000");
  EXPECT_EQ(Control("20", "empty", "empty", BufferDocument(name)).hr, 0x80070005u);
  EXPECT_NE(Log().find("ZELHAL_CC_ALLOCATEVBUFF VBuffer does not belong to the caller: \"" + name + "\""),
            std::string::npos);
}

// A client's session buffer is found in that client's session, whatever the service's: the
// client of another user shares it with code 20; root's client naming it finds none of its own.
TEST_F(ScannerControlBuffersTest, AClientsSessionBufferIsFoundInItsSessionOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a client as another user";
  ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  ClientProcess theirs(m_clsid);
  ASSERT_EQ(theirs.Run("become 65534"), "become 0x00000000");
  ASSERT_EQ(theirs.Run("create"), "create 0x00000000");
  ASSERT_EQ(theirs.Run("pid"), "pid 0x00000000");
  const std::string name = "HalCtlSession";
  ASSERT_EQ(theirs.Run("map " + name + " 4096"), "map 0x00000000");
  EXPECT_EQ(theirs.Run("ctl 20 empty empty " + EscapeText(BufferDocument(name))).substr(0, 14), "ctl 0x00000000");
  EXPECT_EQ(Control("20", "empty", "empty", BufferDocument(name)).hr, 0x80070002u);
}

// A client's raster buffer whose lock word was set to an owner that never lets go (the client
// may write its own buffer): the read fails with the buffer taken for damaged and a log line,
// for a client of root and of another user alike, and the service serves on.
TEST_F(ScannerControlBuffersTest, ARasterBufferWithAForgedLockWordFailsTheRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a client as another user";
  ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  int index = 0;
  for (bool otherUser : {false, true}) {
    SCOPED_TRACE(otherUser ? "another user's client" : "root's client");
    auto client = std::make_unique<ClientProcess>(m_clsid);
    if (otherUser) {
      ASSERT_EQ(client->Run("become 65534"), "become 0x00000000");
    }
    ASSERT_EQ(client->Run("create"), "create 0x00000000");
    ASSERT_EQ(client->Run("pid"), "pid 0x00000000");
    ASSERT_EQ(client->Run("open"), "open 0x00000000");
    const std::string locked = client->Run("lock 1000");
    ASSERT_EQ(locked.rfind("lock 0x00000000", 0), 0u) << locked;
    const std::string raster = "Global\\HalCtlForged" + std::to_string(index++), meta = raster + "Meta";
    ASSERT_EQ(client->Run("vbuffer " + raster + " 1048576"), "vbuffer 0x00000000");
    ASSERT_EQ(client->Run("vbuffer " + meta + " 65536"), "vbuffer 0x00000000");
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, lmn45::platform::FromUtf8(raster).c_str());
    ASSERT_NE(mapping, nullptr);
    auto* header = static_cast<uint32_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(header, nullptr);
    __atomic_store_n(&header[offsetof(rastermm::SegmentHeader, lock) / sizeof(uint32_t)], 1u, __ATOMIC_SEQ_CST);
    EXPECT_EQ(client->Run("read " + raster + " " + meta + " 3"), "read 0x8007000D");
    UnmapViewOfFile(header);
    CloseHandle(mapping);
    client->Kill();
  }
  for (const char* name : {"Global\\HalCtlForged0", "Global\\HalCtlForged1"})
    EXPECT_NE(Log().find(std::string("raw_Read the VBuffer \"") + name + "\" is damaged"), std::string::npos) << name;
  EXPECT_EQ(m_client->Run("ctl 1 empty empty"), "ctl 0x00000000 out=empty xml=null") << "the service serves on";
}

// A client of another user than the service's: it gets its object, and help is extracted for it
// only from a file that user may read into a folder that user may write; the service's own
// user may do both.
TEST_F(ScannerControlBuffersTest, HelpIsExtractedOnlyWhereAClientOfAnotherUserMayReadAndWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a client as another user";
  ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  auto host = [](const wchar_t* path) {
    std::string text;
    EXPECT_EQ(lmn45::platform::fs::WindowsToHostPath(path, text), 0u);
    return text;
  };
  const std::string help = host(L"C:\\Help"), shared = host(L"C:\\Users\\Public"), locked = host(L"C:\\Locked");
  for (const std::string& folder : {help, shared, locked}) std::filesystem::create_directories(folder);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
  std::ofstream(help + "/Private.chm") << "private pages";
  std::ofstream(help + "/Public.chm") << "public pages";
  ASSERT_EQ(chmod((help + "/Private.chm").c_str(), 0600), 0);
  ASSERT_EQ(chmod((help + "/Public.chm").c_str(), 0644), 0);

  ClientProcess theirs(m_clsid);
  ASSERT_EQ(theirs.Run("become 65534"), "become 0x00000000");
  ASSERT_EQ(theirs.Run("create"), "create 0x00000000") << "another user's client gets its object";
  ASSERT_EQ(theirs.Run("pid"), "pid 0x00000000");
  struct Case {
    ClientProcess* client;
    const char* src;
    const char* dst;
    const char* hr;
    const char* copy;  // the file made below the drive tree, or null
  };
  const Case cases[] = {
      {&theirs, "C:\\Help\\Private.chm", "C:\\Users\\Public\\Help", "0x00000000", nullptr},
      {&theirs, "C:\\Help\\Public.chm", "C:\\Locked\\Help", "0x00000000", nullptr},
      {&theirs, "C:\\Help\\Public.chm", "C:\\Users\\Public\\Help", "0x00000000", "/Users/Public/Help/Public.chm"},
      {m_client.get(), "C:\\Help\\Private.chm", "C:\\Locked\\Help", "0x00000000", "/Locked/Help/Private.chm"},
  };
  for (const Case& c : cases) {
    const std::string document =
        std::string("<Parameters><Src>") + c.src + "</Src><Dst>" + c.dst + "</Dst></Parameters>";
    const std::string answer = c.client->Run("ctl 36 empty empty " + EscapeText(document));
    EXPECT_EQ(answer.substr(0, 14), std::string("ctl ") + c.hr) << c.src << " -> " << c.dst << ": " << answer;
    if (c.copy) {
      EXPECT_TRUE(std::filesystem::exists(m_root.Path() + "/drive_c" + c.copy)) << c.copy;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(host(L"C:\\Users\\Public\\Help\\Private.chm")));
  EXPECT_FALSE(std::filesystem::exists(host(L"C:\\Locked\\Help\\Public.chm")));
  EXPECT_NE(Log().find("ZELHAL_CC_EXTRACT_HELP refused: the caller may not read \"C:\\Help\\Private.chm\""),
            std::string::npos);
}

}  // namespace
}  // namespace lmn45::halsvc::testing
