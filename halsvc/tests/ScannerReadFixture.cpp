/*
 * Drives a scanner's HAL service from the client side and reads back what it wrote. Start runs the
 * simulator, registers the instance and locks the scanner through m_hal, which ChooseSettings and
 * Read then use. MakeBuffers creates the raster blocks and the metadata buffer and keeps their
 * names; Read gives the service only those names, and Blocks and Meta look at the same buffers
 * afterwards. So the order is SetUp, Start, ChooseSettings, MakeBuffers, Read, then Blocks or
 * Meta. TearDown releases the COM objects before it leaves COM and stops the simulator last.
 */
#include "halsvc/tests/ScannerReadFixture.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <unistd.h>

#include "halsvc/InstanceIdentity.h"
#include "halsvc/testing/HalServiceTestSupport.h"
#include "halsvc/testing/LocalServers.h"
#include "halsvc/testing/ScannerReadClient.h"
#include "halsvc/tests/InstanceRegistration.h"
#include "platform/base/Utf.h"
#include "platform/pnp/DeviceKeys.h"
#include "servers/rastermm/DescriptorCoding.h"
#include "servers/rastermm/DescriptorProperties.h"
#include "servers/rastermm/testing/RasterMMInstall.h"
#include "sim/daemon/ControlChannel.h"

namespace lmn45::halsvc::testing {

namespace {

// Builds one little-endian 8-byte number from its highest byte down. The index counts fields, not
// bytes: index 1 covers bytes 8 to 15, and the bytes 28 00 00 00 00 00 00 00 (hex) give 40. The
// caller must have checked that the field lies inside the buffer.
ULONGLONG Field(const BYTE* bytes, int index) {
  ULONGLONG value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[index * 8 + i];
  return value;
}

// A null pointer becomes an empty string, so callers can pass on what libxml2 returned without a
// test of their own.
std::wstring Wide(const xmlChar* text) {
  return text ? platform::FromUtf8(reinterpret_cast<const char*>(text)) : std::wstring();
}

// The texts of every element below node, by their path below it ("Address/Side").
void CollectTexts(xmlNodePtr node, const std::wstring& prefix, std::map<std::wstring, std::wstring>& texts) {
  for (xmlNodePtr child = node->children; child; child = child->next) {
    // Passes over the white space and comments between elements, which libxml2 keeps as nodes of
    // their own.
    if (child->type != XML_ELEMENT_NODE) continue;
    const std::wstring path = prefix + Wide(child->name);
    xmlChar* content = xmlNodeGetContent(child);
    // The content of a node includes the texts of everything below it, so a parent such as
    // "Address" gets an entry too, with its children's texts run together. When a path occurs
    // twice, the later element replaces the earlier one.
    texts[path] = Wide(content);
    xmlFree(content);
    CollectTexts(child, path + L"/", texts);
  }
}

}  // namespace

// The fallback is for an absent path only. A text that is present but does not start with a number
// gives 0, and "12x" gives 12, as wcstol reads them.
long BlockResult::Number(const std::wstring& path, long fallback) const {
  auto it = texts.find(path);
  return it == texts.end() ? fallback : std::wcstol(it->second.c_str(), nullptr, 10);
}

// The checks build on one another, so their order matters: each may rely on the sizes the earlier
// ones accepted. A failed check returns with valid still false, the fault set and the fields read
// so far kept. For the text <Operation/> of 12 characters, xmlSize is 26 and dataOffset 66. Bytes
// after the block are ignored, so size may be that of a larger buffer.
DecodedMeta DecodeMetaBlock(const BYTE* bytes, size_t size) {
  DecodedMeta meta;
  if (size < 40) return meta.fault = "shorter than its header", meta;
  meta.headerSize = Field(bytes, 0);
  meta.xmlSize = Field(bytes, 1);
  meta.dataOffset = Field(bytes, 2);
  meta.dataSize = Field(bytes, 3);
  meta.sideCode = Field(bytes, 4);
  if (meta.headerSize != 40) return meta.fault = "header size is not 40", meta;
  // The smallest text is its null alone, 2 bytes, and UTF-16 needs an even count. The subtraction
  // cannot wrap because size is at least 40 here.
  if (meta.xmlSize < 2 || meta.xmlSize % 2 != 0 || meta.xmlSize > size - 40) return meta.fault = "bad XML size", meta;
  if (meta.dataOffset != 40 + meta.xmlSize) return meta.fault = "data offset is not 40 + XML size", meta;
  // The offset is now known to be at most size, so this subtraction cannot wrap, whereas
  // dataOffset + dataSize could overflow with a huge dataSize.
  if (meta.dataSize > size - meta.dataOffset) return meta.fault = "data past the buffer", meta;
  const BYTE* text = bytes + 40;
  if (text[meta.xmlSize - 2] != 0 || text[meta.xmlSize - 1] != 0) return meta.fault = "text without its null", meta;
  meta.xml = platform::FromUtf16LE(text, meta.xmlSize - 2);
  // The conversion goes by length, so a null in the middle would come through as a character; it
  // is refused here.
  if (meta.xml.find(L'\0') != std::wstring::npos) return meta.fault = "a null inside the text", meta;
  meta.data.assign(bytes + meta.dataOffset, bytes + meta.dataOffset + meta.dataSize);
  const std::string utf8 = platform::ToUtf8(meta.xml);
  xmlDocPtr doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  if (!doc) return meta.fault = "the XML does not parse", meta;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  meta.rootName = root ? Wide(root->name) : L"";
  // Takes only the Result elements directly under the root, whatever the root is called; rootName
  // lets a test check the name itself.
  for (xmlNodePtr child = root ? root->children : nullptr; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || Wide(child->name) != L"Result") continue;
    BlockResult result;
    // The empty prefix makes the paths start below Result: "Address/Side", not
    // "Result/Address/Side".
    CollectTexts(child, L"", result.texts);
    meta.results.push_back(std::move(result));
  }
  xmlFreeDoc(doc);
  meta.valid = true;
  return meta;
}

void ScannerReadTest::SetUp() {
  ASSERT_TRUE(rastermm::testing::InstallRasterMemoryManager());
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // Set only after the call succeeded. GoogleTest runs TearDown even when SetUp fails, and
  // CoUninitialize must match a successful initialisation.
  m_comInitialised = true;
}

void ScannerReadTest::TearDown() {
  if (m_hal) {
    // The answer is not checked, so a test that stopped before it had the lock still gets through
    // the rest of the teardown.
    LONG status = 0;
    m_hal->raw_UnlockScanner(&status);
  }
  // The service this test started ends with its object, with exit code 0.
  LocalServers servers;
  // The pointers are emptied here because the members would otherwise release their objects when
  // the fixture is destroyed, after CoUninitialize. Releasing m_hal also has to precede the wait
  // for the service's end.
  m_blocks = nullptr;
  m_meta = nullptr;
  m_hal = nullptr;
  ExpectCleanEnds(servers.WaitForEnd(), "the read test");
  if (m_comInitialised) CoUninitialize();
  if (m_simulator) m_simulator->Stop(SIGTERM);
}

// A failed assertion here leaves only this function, not the test that called it, so m_hal may
// still be empty when the caller goes on.
void ScannerReadTest::Start(unsigned sheets) {
  const std::string serial = platform::ToUtf8(kReadSerial);
  m_simulator = std::make_unique<lmn45::testing::ProgramProcess>(
      "sim/daemon/lmn45sim", std::vector<std::string>{"--serial", serial, "--sheets", std::to_string(sheets)});
  ASSERT_EQ(m_simulator->ReadLine(), "ready " + serial);
  auto devices = platform::pnp::InstalledDevices();
  // With exactly one device installed, devices[0] must be the simulated scanner.
  ASSERT_EQ(devices.size(), 1u);
  const std::wstring halPath = ReadDeviceKeyString(DeviceKeyPath(devices[0].number), L"HAL_PATH");
  ASSERT_FALSE(halPath.empty());
  InstanceIdentity identity;
  ASSERT_EQ(RegisterPlacedInstance(halPath, &identity), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromString(identity.clsidText.c_str(), &clsid), S_OK);
  // Allows only a server in a process of its own, so the calls really cross from the test to the
  // service.
  ASSERT_EQ(m_hal.CreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER), S_OK);
  ASSERT_EQ(Control(35, nullptr, static_cast<DWORD>(getpid())), S_OK);
  ASSERT_EQ(Control(14), S_OK);
  LONG status = 0;
  ASSERT_EQ(m_hal->raw_LockScanner(static_cast<LONG>(getpid()), &status, 5000), S_OK);
}

HRESULT ScannerReadTest::Control(LONG code, const wchar_t* xml, DWORD value, std::wstring* out) {
  return ControlWithValue(m_hal.GetInterfacePtr(), code, xml, value, out);
}

namespace {

// The settings with the front image source taken out, so that the back side alone is scanned.
std::wstring WithoutFrontSide(const std::wstring& settings) {
  const std::string utf8 = platform::ToUtf8(settings);
  xmlDocPtr doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  // A text that does not parse comes back unchanged.
  if (!doc) return settings;
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  xmlXPathObjectPtr found = xmlXPathEval(BAD_CAST "//ImageSources//Item[@Type='Front']", context);
  if (found && found->nodesetval) {
    for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
      xmlNodePtr node = found->nodesetval->nodeTab[i];
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    }
  }
  xmlXPathFreeObject(found);
  xmlXPathFreeContext(context);
  xmlChar* text = nullptr;
  int size = 0;
  // The dump ends with a null, so Wide can read it without the size. The buffer is libxml2's and
  // goes back through xmlFree.
  xmlDocDumpMemoryEnc(doc, &text, &size, "UTF-8");
  std::wstring result = Wide(text);
  xmlFree(text);
  xmlFreeDoc(doc);
  return result;
}

}  // namespace

// Control code 7 fetches the current settings, 6 the supported ones, and 8 sends the new ones. The
// first answer other than S_OK is returned at once.
HRESULT ScannerReadTest::ChooseSettings(const std::string& mode, bool duplex) {
  std::wstring current, supported, answer;
  HRESULT hr = Control(7, nullptr, 0, &current);
  if (hr != S_OK) return hr;
  if (hr = Control(6, nullptr, 0, &supported); hr != S_OK) return hr;
  // Without a slash, find gives npos and substr keeps the whole mode; "grey/jpeg" gives "grey".
  // Any word other than "colour" and "grey" means line art.
  const std::string colour = mode.substr(0, mode.find('/'));
  const tools::ColourMode colourMode = colour == "colour" ? tools::ColourMode::Colour
                                       : colour == "grey" ? tools::ColourMode::Grey
                                                          : tools::ColourMode::LineArt;
  std::wstring settings;
  std::string error;
  // The back side alone starts from duplex settings, which are then stripped of their front image
  // source.
  const bool backOnly = mode.find("/back") != std::string::npos;
  if (!ScanSettings(colourMode, mode.find("/jpeg") != std::string::npos, duplex || backOnly, current, supported,
                    settings,
                    error)) {
    ADD_FAILURE() << error;
    return E_FAIL;
  }
  if (mode.find("/back") != std::string::npos) settings = WithoutFrontSide(settings);
  return Control(8, settings.c_str(), 0, &answer);
}

std::string ScannerReadTest::Simulator(const std::string& request) {
  std::string answer;
  EXPECT_EQ(sim::CallControl(kReadSerial, request, answer), sim::ControlCallResult::Answered) << answer;
  return answer;
}

void ScannerReadTest::MakeBuffers(ULONGLONG blockSize, ULONG blockCount, ULONGLONG metaSize) {
  ASSERT_EQ(m_blocks.CreateInstance(CLSID_RasterBlocks), S_OK);
  ASSERT_EQ(m_blocks->raw_Allocate(blockSize, blockCount), S_OK);
  IUnknown* buffer = nullptr;
  ASSERT_EQ(m_blocks->raw_GetBuffer(&buffer), S_OK);
  IVBufferPtr raster(buffer, 0);
  // The reference that raw_GetBuffer handed out belongs to the caller under COM's rules and is
  // given back here; from now on only raster is used.
  buffer->Release();
  ASSERT_TRUE(raster);
  m_rasterName = raster->GetName();
  // Process id and counter together make a new name for each call, such as ReadTestMeta_4711_1 and
  // then ReadTestMeta_4711_2, so tests do not meet on one buffer.
  static int counter = 0;
  m_metaName = L"ReadTestMeta_" + std::to_wstring(getpid()) + L"_" + std::to_wstring(++counter);
  ASSERT_EQ(m_meta.CreateInstance(CLSID_VBuffer), S_OK);
  CComBSTR name(m_metaName.c_str());
  ASSERT_EQ(m_meta->raw_Create(metaSize, name), S_OK);
}

HRESULT ScannerReadTest::Read(LONG boundary, bool withMeta) {
  CComBSTR raster(m_rasterName.c_str());
  // Without metadata, the text None takes the place of the buffer name.
  CComBSTR meta(withMeta ? m_metaName.c_str() : L"None");
  return m_hal->raw_Read(raster, meta, boundary);
}

std::vector<ClientBlock> ScannerReadTest::Blocks() {
  std::vector<ClientBlock> blocks;
  IRasterBlockDescriptorPtr descriptor(m_blocks.GetInterfacePtr(), 0);
  EXPECT_TRUE(descriptor);
  if (!descriptor) return blocks;
  // Any answer other than S_OK ends the walk, so an error while moving on looks like the end of
  // the list.
  for (HRESULT hr = m_blocks->raw_FirstBlock(); hr == S_OK; hr = m_blocks->raw_NextBlock()) {
    ClientBlock block;
    EXPECT_EQ(m_blocks->raw_GetCapacity(&block.capacity), S_OK);
    EXPECT_EQ(m_blocks->raw_GetFilled(&block.filled), S_OK);
    EXPECT_EQ(m_blocks->raw_GetBoundary(&block.boundary), S_OK);
    if (block.boundary == rastermm::kUnknownCode) break;  // the read did not reach it
    for (size_t i = 0; i < rastermm::kDescriptorPropertyCount; ++i) {
      LONG value = 0;
      // The getter table is walked in index order, so descriptor[i] belongs to the property with
      // the value i.
      HRESULT (IRasterBlockDescriptor::*getter)(LONG*) = rastermm::kDescriptorGetters[i];
      EXPECT_EQ((descriptor.GetInterfacePtr()->*getter)(&value), S_OK);
      block.descriptor.push_back(value);
    }
    if (block.filled) {
      BYTE* data = nullptr;
      EXPECT_EQ(m_blocks->raw_MapBlock(0, block.filled, &data), S_OK);
      // The bytes are copied because the mapped pointer must not be used after raw_UnmapBlock. An
      // empty block is not mapped at all and keeps an empty data vector.
      if (data) block.data.assign(data, data + block.filled);
      if (data) m_blocks->raw_UnmapBlock(data);
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

DecodedMeta ScannerReadTest::Meta() {
  ULONGLONG size = 0;
  EXPECT_EQ(m_meta->raw_GetSize(&size), S_OK);
  BYTE* data = nullptr;
  EXPECT_EQ(m_meta->raw_Map(0, size, &data), S_OK);
  if (!data) return {};
  // The size is the whole buffer's, not the block's, so the decoder checks the block against the
  // room it had. The result holds copies and outlives the mapping. If mapping fails, the default
  // result is returned: not valid, with an empty fault.
  DecodedMeta meta = DecodeMetaBlock(data, static_cast<size_t>(size));
  m_meta->raw_Unmap(data);
  return meta;
}

}  // namespace lmn45::halsvc::testing
