// The in-process HAL as source module against the running stack: the scanner's HAL service
// instance started by the device installation for a simulated scanner, the driver behind it.
// Configure and Produce read pages into the host's raster blocks (simplex front or back side,
// duplex, JPEG), with the page's metadata and background handed to the payload by side; a
// refused settings document, a read without a Meta buffer, a cancel check answering true, and
// payloads that are null or not raster blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "halinproc/InProcIds.h"
#include "halinproc/testing/RunningStack.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/IZELMemMgr.h"
#include "interfaces/IZELModule.h"
#include "platform/com/Com.h"
#include "platform/com/RegistryText.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"
#include "platform/thread/Thread.h"
#include "servers/rastermm/RasterMM.h"
#include "servers/rastermm/testing/TestCancelCheck.h"
#include "sim/scan/PatternCheck.h"
#include "sim/scan/TestPattern.h"
#include "tools/scan/HalScanner.h"
#include "tools/scan/HostRaster.h"
#include "tools/scan/SettingsEdit.h"
#include "tools/scan/XmlTree.h"

namespace lmn45::halinproc::testing {
namespace {

using lmn45::rastermm::testing::CTestCancelCheck;
using lmn45::tools::HostRaster;
using lmn45::tools::RasterBlockView;
using lmn45::tools::ScanOptions;

// Drives the in-process HAL the way a scan host does and checks the bytes, metadata and background
// it delivers for each side. The fixture opens the HAL on a simulated scanner and shares a raster
// with it. The tests then configure, lock, call Produce, let FinishPage collect the rest of the
// page where needed, and unlock. PageRead carries what one Produce left in the host's blocks.
// Uncompressed pages are compared with the simulator's test pattern, whose stamp also tells which
// sheet was read.
constexpr LONG kGetSupported = 6, kGetCurrent = 7;

// What one read put into the host's blocks, by side.
struct PageRead {
  // A failure until raw_Produce has answered, so an unfilled PageRead cannot pass for a good read.
  HRESULT result = E_UNEXPECTED;
  std::map<std::string, std::vector<BYTE>> data;
  std::map<std::string, lmn45::tools::BlockMeta> meta;
  // Stays -1 when the walk meets no block; that is below 3, so FinishPage takes the page as not
  // ended.
  LONG lastBoundary = -1;
  std::wstring metadata;
  std::vector<BYTE> front, back;  // background
};

class Stack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_stack.Started());
    std::string error;
    ASSERT_TRUE(m_stack.Plug("INPROC01", {"--sheets", "12"}, &m_scanner, &error)) << error;
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // One object serves all three interfaces: IZELHAL for control and locking, IZELModule for
    // Configure and Produce, IZELMemMgr for the shared raster.
    ASSERT_EQ(m_hal.CreateInstance(CLSID_ZELHALLMN45InProc, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    m_module = _com_ptr_t<IZELModule>(m_hal);
    m_memory = _com_ptr_t<IZELMemMgr>(m_hal);
    ASSERT_TRUE(m_module && m_memory);
    // The binding document names the class of the scanner's own service, which is known only after
    // Plug has filled m_scanner.
    ASSERT_EQ(Control(ZELHAL_CC_OPEN, BindingDocument(m_scanner.halClsid).c_str()), S_OK);
    ASSERT_EQ(m_raster.Create(0x100000, 32), S_OK);
    // The raster must be created first, because the HAL is given its name and size. TearDown
    // releases it under the same name.
    CComBSTR name(m_raster.Name().c_str());
    ASSERT_EQ(m_memory->raw_CreateMMFile(name, static_cast<LONG>(m_raster.Size())), S_OK);
  }
  // Also runs when an assertion in SetUp has failed, hence the null checks. The raster's name is
  // used before m_raster is replaced.
  void TearDown() override {
    if (m_memory) {
      CComBSTR name(m_raster.Name().c_str());
      m_memory->raw_ReleaseMMFile(name);
    }
    if (m_hal) Control(ZELHAL_CC_CLOSE, nullptr);
    // Raster and interface pointers are let go here, because the members are destroyed only after
    // TearDown, when CoUninitialize has already run.
    m_raster = HostRaster();
    m_memory = nullptr;
    m_module = nullptr;
    m_hal = nullptr;
    CoUninitialize();
  }

  HRESULT Control(LONG code, const wchar_t* xml, std::wstring* output = nullptr) {
    return lmn45::tools::HalControl(m_hal.GetInterfacePtr(), code, xml, output);
  }
  // The settings of the options; with backOnly, the back side alone.
  std::wstring Settings(const ScanOptions& options, bool backOnly = false) {
    // The settings are built from the scanner's own current and supported documents, so the HAL
    // must already be open.
    std::wstring current, supported, settings;
    EXPECT_EQ(Control(kGetCurrent, nullptr, &current), S_OK);
    EXPECT_EQ(Control(kGetSupported, nullptr, &supported), S_OK);
    std::string error;
    EXPECT_TRUE(lmn45::tools::BuildScanSettings(current, supported, options, settings, error)) << error;
    if (!backOnly) return settings;
    lmn45::tools::xml::Doc doc = lmn45::tools::xml::Parse(settings);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    xmlNode* sources = lmn45::tools::xml::Descend(root, "DocumentSources/List");
    xmlNode* adf = lmn45::tools::xml::ListItem(sources, "ID", "ADF");
    xmlNode* images = lmn45::tools::xml::Descend(adf, "ImageSources/List");
    xmlNode* front = lmn45::tools::xml::ListItem(images, "ID", "Front1");
    EXPECT_NE(front, nullptr);
    // Only deselects the front in finished settings, so the options must ask for duplex, or the
    // back would not be selected either.
    if (front) lmn45::tools::xml::SetAttribute(front, "IsSet", "false");
    return lmn45::tools::xml::ToText(root);
  }
  HRESULT Configure(const std::wstring& settings, IUnknown* cancel = nullptr) {
    CComBSTR text(settings.c_str());
    return m_module->raw_Configure(0, nullptr, 0, cancel, text);
  }
  HRESULT Lock() {
    LONG status = 0;
    return m_hal->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000);
  }
  HRESULT Unlock() {
    LONG status = 0;
    return m_hal->raw_UnlockScanner(&status);
  }
  // One Produce into the host's blocks, and what it put there.
  PageRead Produce(IUnknown* payload = nullptr) {
    PageRead page;
    // Empties the blocks first, so that data of an earlier Produce is not collected a second time.
    EXPECT_EQ(m_raster.Reset(), S_OK);
    // Without a payload the host's own blocks are used, so a null payload cannot be tested through
    // this helper.
    page.result = m_module->raw_Produce(payload ? payload : m_raster.Blocks());
    EXPECT_EQ(m_raster.Walk([&](const RasterBlockView& block) {
      // Blocks of one side are joined in the order of the walk, while meta and boundary keep the
      // values of the last block seen.
      std::vector<BYTE>& data = page.data[block.meta.side];
      data.insert(data.end(), block.data, block.data + block.size);
      page.meta[block.meta.side] = block.meta;
      page.lastBoundary = block.boundary;
      return true;
    }),
              S_OK);
    page.metadata = m_raster.Metadata();
    page.front = m_raster.Background(true);
    page.back = m_raster.Background(false);
    return page;
  }
  // Reads the rest of the page after a Produce that filled the blocks before its end.
  void FinishPage(PageRead& page) {
    // Ends at a boundary of 3 or more, at any result other than S_OK, or after 64 turns, so that a
    // page that never ends fails the test instead of hanging it.
    for (int turn = 0; turn < 64 && page.result == S_OK && page.lastBoundary < 3; ++turn) {
      PageRead more = Produce();
      // Only data, boundary and result are carried over; block meta, metadata and background stay
      // those of the first Produce.
      for (auto& [side, bytes] : more.data) page.data[side].insert(page.data[side].end(), bytes.begin(), bytes.end());
      page.lastBoundary = more.lastBoundary;
      page.result = more.result;
    }
  }

  // Declared before the stack, so it is constructed first and destroyed last: the root outlives
  // the processes that run in it.
  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  RunningStack m_stack;
  StackScanner m_scanner;
  _com_ptr_t<IZELHAL> m_hal;
  _com_ptr_t<IZELModule> m_module;
  _com_ptr_t<IZELMemMgr> m_memory;
  HostRaster m_raster;
};

// Without a jpeg value no quality is set, and the page test then expects raw lines it can compare
// with the pattern.
ScanOptions Options(lmn45::tools::ColourMode mode, bool duplex, std::optional<unsigned> jpeg = {}) {
  ScanOptions options;
  options.mode = mode;
  options.duplex = duplex;
  options.resolution = 150;
  options.jpegQuality = jpeg;
  return options;
}

// The sides of the page in the metadata's Results (their Address/Side texts), in order.
std::vector<std::string> MetadataSides(const std::wstring& metadata) {
  std::vector<std::string> sides;
  lmn45::tools::xml::Doc doc = lmn45::tools::xml::Parse(metadata);
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  for (xmlNode* result : lmn45::tools::xml::Children(root, "Result")) {
    std::string side = lmn45::tools::xml::Text(lmn45::tools::xml::Descend(result, "Address/Side"));
    // Drops only neighbouring repeats: Front, Front, Back gives Front, Back, but Front, Back,
    // Front keeps all three.
    if (sides.empty() || sides.back() != side) sides.push_back(side);
  }
  return sides;
}

// The expected sides stand in alphabetical order, because they are compared with the keys of a
// std::map and with a sorted list.
TEST_F(Stack, PagesReachTheHostsBlocksWithTheirMetadataAndBackgroundBySide) {
  using lmn45::tools::ColourMode;
  const struct {
    const char* name;
    ScanOptions options;
    bool backOnly;
    std::vector<std::string> sides;  // in the host's blocks
  } cases[] = {
      {"simplex front, colour", Options(ColourMode::Colour, false), false, {"Front"}},
      {"simplex back, grey", Options(ColourMode::Grey, true), true, {"Back"}},
      {"duplex, grey", Options(ColourMode::Grey, true), false, {"Back", "Front"}},
      {"duplex, colour JPEG", Options(ColourMode::Colour, true, 80u), false, {"Back", "Front"}},
  };
  // Each case takes one sheet from the same feeder, so the four cases must show sheets 1 to 4 in
  // turn.
  DWORD sheet = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++sheet;
    ASSERT_EQ(Configure(Settings(c.options, c.backOnly)), S_OK);
    ASSERT_EQ(Lock(), S_OK);
    PageRead page = Produce();
    FinishPage(page);
    ASSERT_EQ(page.result, S_OK);
    EXPECT_GE(page.lastBoundary, 3) << "the page ended";
    std::vector<std::string> sides;
    for (const auto& [side, bytes] : page.data) {
      if (!bytes.empty()) sides.push_back(side);
    }
    EXPECT_EQ(sides, c.sides);
    for (const auto& [side, bytes] : page.data) {
      const lmn45::tools::BlockMeta& meta = page.meta[side];
      // Compressed bytes have no lines to compare, so a JPEG only has to decode and have the
      // height its block meta gives.
      if (c.options.jpegQuality) {
        EXPECT_EQ(meta.compression, "JPG");
        lmn45::sim::DecodedImage image = lmn45::sim::DecodeJpeg(bytes.data(), bytes.size());
        EXPECT_TRUE(image.ok) << side;
        EXPECT_EQ(image.height, meta.length) << side;
        continue;
      }
      ASSERT_NE(meta.bytesPerLine, 0u) << side;
      // The joined data must be whole lines, or the line by line comparison would drift.
      EXPECT_EQ(bytes.size() % meta.bytesPerLine, 0u) << side;
      // The sheet's own lines of that side, in order: nothing lost, doubled or mixed up.
      EXPECT_EQ(lmn45::sim::FirstLineOffPattern(bytes.data(), bytes.size(), meta.bytesPerLine, side == "Back" ? 1 : 0, 0),
                -1)
          << side;
      lmn45::sim::SheetFace face{};
      DWORD line = 0;
      lmn45::sim::TestPattern::ReadStamp(bytes.data(), meta.bytesPerLine, face, line);
      // The stamp is read from the first line of the side. In duplex both sides must carry the
      // same number, which shows that they come from one sheet.
      EXPECT_EQ(face.sheet, sheet) << side;
    }
    // The page's metadata document names the sides read; the scanner's background data goes
    // to the side(s) by the side code: 0 the front, 1 the back, 2 the halves to both.
    std::vector<std::string> metadataSides = MetadataSides(page.metadata);
    // Sorted and made unique, because the metadata may name a side in several results and in any
    // order.
    std::sort(metadataSides.begin(), metadataSides.end());
    metadataSides.erase(std::unique(metadataSides.begin(), metadataSides.end()), metadataSides.end());
    EXPECT_EQ(metadataSides, c.sides);
    // The expected list is sorted, so Front can only be its last entry and Back only its first.
    // For {"Back"} alone, back() is not "Front", and the front background must be empty.
    EXPECT_EQ(!page.front.empty(), c.sides.back() == "Front");
    EXPECT_EQ(!page.back.empty(), c.sides.front() == "Back");
    if (c.sides.size() == 2) {
      EXPECT_EQ(page.front.size(), page.back.size()) << "the halves";
    }
    // Ends the job while the lock is still held, before the next case configures the scanner
    // again.
    EXPECT_EQ(Control(ZELHAL_CC_CANCEL_OPERATION, nullptr), S_OK);
    EXPECT_EQ(Unlock(), S_OK);
  }
}

// The document breaks off with both elements open. No settings were configured before it, so the
// page is read with those the scanner started with.
TEST_F(Stack, ARefusedSettingsDocumentGivesTheServicesAnswerAndTheNextPagesStillRead) {
  EXPECT_EQ(Configure(L"<Scanner><DocumentSources>"), ZELHAL_RESULT_LLD_FAILED) << "not a document";
  ASSERT_EQ(Lock(), S_OK);
  PageRead page = Produce();
  FinishPage(page);
  EXPECT_EQ(page.result, S_OK) << "the settings before stay";
  EXPECT_FALSE(page.metadata.empty()) << "the Meta buffer was made in the refused call";
  EXPECT_EQ(Unlock(), S_OK);
}

TEST_F(Stack, WithoutAMetaBufferThePageIsReadWithoutMetadata) {
  std::wstring settings = Settings(Options(lmn45::tools::ColourMode::Grey, false));
  // The host's process cannot make a VBuffer while Configure runs: no Meta buffer.
  std::wstring key = L"SOFTWARE\\Classes\\CLSID\\" + lmn45::com::reg::GuidText(CLSID_VBuffer);
  // Keeps the server's path, because the whole class key is deleted next and has to be written
  // back by hand, threading model included.
  std::wstring server;
  ASSERT_TRUE(lmn45::com::reg::ReadString(HKEY_LOCAL_MACHINE, key + L"\\InprocServer32", nullptr, &server));
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()), ERROR_SUCCESS);
  // An expectation and not an assertion: the test must go on and restore the registration even if
  // Configure succeeds here.
  EXPECT_TRUE(FAILED(Configure(settings)));
  ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE, key + L"\\InprocServer32", nullptr, server), ERROR_SUCCESS);
  ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE, key + L"\\InprocServer32", L"ThreadingModel", L"Both"),
            ERROR_SUCCESS);
  ASSERT_EQ(Lock(), S_OK);
  PageRead page = Produce();
  FinishPage(page);
  EXPECT_EQ(page.result, S_OK);
  // Indexing the map adds an empty entry for a missing side, so a page without a front fails here
  // too.
  EXPECT_FALSE(page.data["Front"].empty()) << "the page was read";
  EXPECT_TRUE(page.metadata.empty()) << "nothing handed to the descriptor";
  EXPECT_TRUE(page.front.empty());
  EXPECT_EQ(Unlock(), S_OK);
}

TEST_F(Stack, ACancelCheckAnsweringTrueEndsTheJobAfterThePage) {
  // The false makes the pointer take over the new object's first reference instead of adding one
  // that would never be released.
  _com_ptr_t<CTestCancelCheck> cancel(new CTestCancelCheck, false);
  ASSERT_EQ(Configure(Settings(Options(lmn45::tools::ColourMode::Grey, true)), cancel.GetInterfacePtr()), S_OK);
  ASSERT_EQ(Lock(), S_OK);
  // Set only after Configure and Lock have succeeded, so the answer true is first met during
  // Produce.
  cancel->Answer(true);
  PageRead page = Produce();
  EXPECT_EQ(page.result, E_ABORT);
  // Counts the whole test, so one question is expected for the one page.
  EXPECT_EQ(cancel->Asked(), 1);
  EXPECT_FALSE(page.data.empty()) << "the page was read before the check";
  EXPECT_EQ(page.lastBoundary, 6) << "the job's end set on the current block";
  EXPECT_EQ(Unlock(), S_OK);
}

TEST_F(Stack, NullAndBadPayloadsReadNothing) {
  ASSERT_EQ(Configure(Settings(Options(lmn45::tools::ColourMode::Grey, false))), S_OK);
  ASSERT_EQ(Lock(), S_OK);
  // Calls the module directly, because the fixture's Produce would put the host's blocks in place
  // of the null.
  EXPECT_EQ(m_module->raw_Produce(nullptr), E_INVALIDARG);
  IVBufferPtr buffer;
  ASSERT_EQ(buffer.CreateInstance(CLSID_VBuffer), S_OK);
  // A live COM object of the wrong kind, so the refusal must come from its missing interface and
  // not from a null check.
  EXPECT_EQ(m_module->raw_Produce(buffer.GetInterfacePtr()), E_INVALIDARG) << "a buffer is no payload";
  IRasterBlocksPtr unattached;
  ASSERT_EQ(unattached.CreateInstance(CLSID_RasterBlocks), S_OK);
  // Any failure will do here; the exact code is left open, unlike for the two payloads above.
  EXPECT_TRUE(FAILED(m_module->raw_Produce(unattached.GetInterfacePtr()))) << "blocks without a buffer";
  PageRead page = Produce();
  FinishPage(page);
  ASSERT_EQ(page.result, S_OK);
  const std::vector<BYTE>& front = page.data["Front"];
  ASSERT_FALSE(front.empty());
  lmn45::sim::SheetFace face{};
  DWORD line = 0;
  lmn45::sim::TestPattern::ReadStamp(front.data(), page.meta["Front"].bytesPerLine, face, line);
  EXPECT_EQ(face.sheet, 1u) << "the first sheet: the refused payloads read nothing";
  EXPECT_EQ(line, 0u);
  EXPECT_EQ(Unlock(), S_OK);
}

}  // namespace
}  // namespace lmn45::halinproc::testing
