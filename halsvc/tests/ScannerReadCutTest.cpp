// A client that cuts its raster or its Meta buffer short while the service reads a page into it:
// the service lives, the read fails with an error the client can read and a log line that names
// the buffer, and the next read into whole buffers is normal.
//
// The cut comes while the read waits for the scanner: the simulator is stopped before the read
// and goes on once the service has mapped the buffer and the client has cut it to its header.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "halsvc/tests/ScannerReadFixture.h"
#include "outside/diagconfig/testing/DiagInstall.h"
#include "platform/base/Utf.h"
#include "platform/memory/GuardedAccess.h"
#include "platform/services/tests/ServiceTestSupport.h"

namespace lmn45::halsvc::testing {
namespace {

constexpr LONG kReadToEndOfPage = 3;

// The file mapped at address in this process, and the offset in it of that address.
bool MappedFileAt(const void* address, std::string* path, uint64_t* offset) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    unsigned long long begin = 0, end = 0, fileOffset = 0;
    char name[4096] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %*s %llx %*s %*s %4095[^\n]", &begin, &end, &fileOffset, name) != 4)
      continue;
    if (at < begin || at >= end) continue;
    *path = name;
    *offset = fileOffset + (at - begin);
    return true;
  }
  return false;
}

// Whether another process than this one maps the file.
bool MappedElsewhere(const std::string& path) {
  const std::string self = std::to_string(getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::ifstream maps(entry.path() / "maps");
    for (std::string line; std::getline(maps, line);)
      if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
  }
  return false;
}

class ScannerReadCutTest : public ScannerReadTest {
 protected:
  void SetUp() override {
    ScannerReadTest::SetUp();
    ASSERT_TRUE(outside::testing::InstallDiagnostics());
    outside::testing::WriteDiagConfigFile("emitter=" + platform::ToUtf8(outside::testing::kEmitterPath) +
                                          "\n[LMN45HAL]\nCZELHALScannerBase Interface=7\n");
  }

  // Reads a page while the client cuts the buffer (its data area starts at data) to its header
  // once the service has mapped it; the read's result.
  HRESULT ReadWhileCutting(BYTE* data) {
    std::string path;
    uint64_t header = 0;
    EXPECT_TRUE(MappedFileAt(data, &path, &header));
    EXPECT_EQ(kill(m_simulator->Pid(), SIGSTOP), 0);
    std::future<HRESULT> read = std::async(std::launch::async, [this] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      const HRESULT hr = Read(kReadToEndOfPage);
      CoUninitialize();
      return hr;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool mapped = false;
    while (!(mapped = MappedElsewhere(path)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(mapped) << "the service mapped " << path;
    const int file = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    EXPECT_GE(file, 0) << path;
    EXPECT_EQ(ftruncate(file, static_cast<off_t>(header)), 0);
    close(file);
    EXPECT_EQ(kill(m_simulator->Pid(), SIGCONT), 0);
    return read.get();
  }

  // The data area of each buffer, as this process maps it.
  BYTE* RasterData() {
    IUnknown* buffer = nullptr;
    EXPECT_EQ(m_blocks->raw_GetBuffer(&buffer), S_OK);
    IVBufferPtr raster(buffer, 0);
    if (buffer) buffer->Release();
    return MapStart(raster);
  }
  BYTE* MetaData() { return MapStart(m_meta); }
  static BYTE* MapStart(IVBuffer* buffer) {
    BYTE* data = nullptr;
    EXPECT_EQ(buffer->raw_Map(0, 1, &data), S_OK);
    if (data) buffer->raw_Unmap(data);
    return data;
  }
};

TEST_F(ScannerReadCutTest, ABufferCutShortDuringTheReadFailsItAndTheServiceGoesOn) {
  Start(4);
  ASSERT_EQ(ChooseSettings("grey", false), S_OK);
  struct Case {
    const char* what;
    bool raster;  // else the Meta buffer
    const char* role;
  };
  const Case cases[] = {{"the raster buffer", true, "VBuffer"}, {"the Meta buffer", false, "Meta VBuffer"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeBuffers(0x100000, 8);
    const std::wstring name = c.raster ? m_rasterName : m_metaName;
    EXPECT_EQ(ReadWhileCutting(c.raster ? RasterData() : MetaData()), platform::kAccessCutShort);
    EXPECT_NE(outside::testing::ReadDiagnosticsLog().find(std::string("raw_Read the ") + c.role + " \"" + platform::ToUtf8(name) +
                                            "\" was cut short by its owner during the read"),
              std::string::npos)
        << outside::testing::ReadDiagnosticsLog();

    // The service goes on: the next read into whole buffers gives the page's image and its Meta
    // block.
    MakeBuffers(0x100000, 8);
    ASSERT_EQ(Read(kReadToEndOfPage), S_OK);
    const std::vector<ClientBlock> blocks = Blocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_GT(blocks.front().filled, 0u);
    EXPECT_GE(blocks.back().boundary, kReadToEndOfPage);
    const DecodedMeta meta = Meta();
    EXPECT_TRUE(meta.valid) << meta.fault;
  }
}

}  // namespace
}  // namespace lmn45::halsvc::testing
