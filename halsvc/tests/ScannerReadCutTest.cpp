// A client that cuts its raster or its Meta buffer short while the service reads a page into it:
// the service lives, the read fails with an error the client can read and a log line that names
// the buffer, and the next read into whole buffers is normal.
//
// The cut comes while the read waits for the scanner: the simulator is stopped before the read
// and goes on once the service has mapped the buffer and the client has cut it to its header.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <string>

#include "halsvc/tests/BufferSegment.h"
#include "halsvc/tests/ScannerReadFixture.h"
#include "platform/base/Utf.h"
#include "platform/memory/GuardedAccess.h"
#include "servers/diagconfig/testing/DiagInstall.h"

namespace lmn45::halsvc::testing {
namespace {

constexpr LONG kReadToEndOfPage = 3;

class ScannerReadCutTest : public ScannerReadTest {
 protected:
  void SetUp() override {
    ScannerReadTest::SetUp();
    ASSERT_TRUE(outside::testing::InstallDiagnostics());
    outside::testing::WriteDiagConfigFile("emitter=" + platform::ToUtf8(outside::testing::kEmitterPath) +
                                          "\n[LMN45HAL]\nCZELHALScannerBase Interface=7\n");
  }

  // Reads a page while this process, the client, cuts the buffer to its header once the service
  // has mapped it; the read's result.
  HRESULT ReadWhileCutting(IVBuffer* buffer) {
    BufferSegment segment;
    EXPECT_TRUE(FindBufferSegment(buffer, &segment));
    EXPECT_EQ(kill(m_simulator->Pid(), SIGSTOP), 0);
    std::future<HRESULT> read = std::async(std::launch::async, [this] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      const HRESULT hr = Read(kReadToEndOfPage);
      CoUninitialize();
      return hr;
    });
    EXPECT_NE(AwaitMappingByAnother(segment.path), 0) << "the service maps " << segment.path;
    EXPECT_TRUE(CutToHeader(segment));
    EXPECT_EQ(kill(m_simulator->Pid(), SIGCONT), 0);
    return read.get();
  }

  IVBufferPtr RasterBuffer() {
    IUnknown* buffer = nullptr;
    EXPECT_EQ(m_blocks->raw_GetBuffer(&buffer), S_OK);
    IVBufferPtr raster(buffer, 0);
    if (buffer) buffer->Release();
    return raster;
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
    EXPECT_EQ(ReadWhileCutting(c.raster ? RasterBuffer() : m_meta), platform::kAccessCutShort);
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
