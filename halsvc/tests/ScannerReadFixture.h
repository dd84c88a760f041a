// The setting of the read tests: a fresh staged root with the raster memory manager, a
// simulated scanner (lmn45sim as a process), the scanner's HAL service instance registered as
// a plain local server (by this process, as its -RegServer run does) that COM starts for this
// test process, and one object of it, opened and locked. The test process is the client: it makes the raster blocks and the metadata
// buffer, calls IZELHAL::Read and reads back what the service wrote, with readers of its own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/IZELHAL.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/testing/TempRoot.h"
#include "servers/rastermm/RasterMM.h"

namespace lmn45::halsvc::testing {

inline constexpr wchar_t kReadSerial[] = L"HALREAD1";

// One element of a driver block's metadata document, as the test reads it.
struct BlockResult {
  std::map<std::wstring, std::wstring> texts;  // "Format/Compression" -> "None", ...
  bool Has(const std::wstring& path) const { return texts.count(path) != 0; }
  std::wstring Text(const std::wstring& path) const {
    auto it = texts.find(path);
    return it == texts.end() ? std::wstring() : it->second;
  }
  long Number(const std::wstring& path, long fallback) const;
};

// A Meta block decoded from its bytes.
struct DecodedMeta {
  bool valid = false;
  std::string fault;  // why it is not valid
  unsigned long long headerSize = 0, xmlSize = 0, dataOffset = 0, dataSize = 0, sideCode = 0;
  std::wstring xml;                 // without the terminating null
  std::vector<BYTE> data;
  std::vector<BlockResult> results; // the Result elements under Operation, in order
  std::wstring rootName;
};

// Decodes the Meta block at the start of bytes (size bytes): the header, the UTF-16LE text,
// which must end with its null, parsed with libxml2, and the data.
DecodedMeta DecodeMetaBlock(const BYTE* bytes, size_t size);

// One raster block after a read, as the client sees it.
struct ClientBlock {
  ULONGLONG capacity = 0, filled = 0;
  LONG boundary = 0;
  std::vector<LONG> descriptor;  // by rastermm::DescriptorProperty
  std::vector<BYTE> data;        // the filled bytes
};

class ScannerReadTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the simulator with sheets in its feeder and the service object, opened and locked.
  void Start(unsigned sheets);
  // Control with a 4-byte value in and the XML in.
  HRESULT Control(LONG code, const wchar_t* xml = nullptr, DWORD value = 0, std::wstring* out = nullptr);
  // The settings: the driver's current ones with the image sources, the stream and the
  // compression of the mode ("lineart", "grey", "colour", "grey/jpeg", "colour/jpeg") and
  // simplex or duplex; "/back" after the mode: the back side alone. S_OK or the service's
  // answer.
  HRESULT ChooseSettings(const std::string& mode, bool duplex);
  // A simulator request ("jam front 100", ...); its answer.
  std::string Simulator(const std::string& request);

  // Client buffers: blockCount raster blocks of blockSize bytes, a metadata buffer of metaSize.
  void MakeBuffers(ULONGLONG blockSize, ULONG blockCount, ULONGLONG metaSize = 0x200000);
  HRESULT Read(LONG boundary, bool withMeta = true);
  // The blocks from the first up to the last one the read touched (a boundary was set).
  std::vector<ClientBlock> Blocks();
  DecodedMeta Meta();

  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  std::unique_ptr<lmn45::testing::ProgramProcess> m_simulator;
  _com_ptr_t<IZELHAL> m_hal;
  IRasterBlocksPtr m_blocks;
  IVBufferPtr m_meta;
  std::wstring m_rasterName, m_metaName;
  bool m_comInitialised = false;
};

}  // namespace lmn45::halsvc::testing
