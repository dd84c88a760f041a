// The host's raster memory of a job through the in-process HAL: one named shared buffer of the
// raster memory manager (VBuffer) laid out as raster blocks (RasterBlocks), which the service
// fills page by page. After a Produce the host walks the blocks the read reached, each with its
// bytes and its descriptor, and takes the page's metadata and background from the same object.
// Each block is mapped once, at the first walk that reaches it, and stays mapped until the blocks
// are laid out again or the raster goes, so that a job's later pages map nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "servers/rastermm/RasterMM.h"
#include "tools/scan/BlockMeta.h"

namespace lmn45::tools {

// One raster block that a read filled: its layout from its descriptor, its bytes, its boundary.
struct RasterBlockView {
  BlockMeta meta;
  const BYTE* data = nullptr;
  size_t size = 0;
  LONG boundary = -1;
  LONG errorCode = 0;
};

class HostRaster {
 public:
  // Blocks of the driver's largest block (a duplex read puts one driver block in each raster
  // block), enough of them for a whole colour duplex page at 150 dpi per read.
  static constexpr ULONGLONG kBlockSize = 0x40000;
  static constexpr ULONG kBlockCount = 128;

  HostRaster() = default;
  ~HostRaster();
  HostRaster(HostRaster&& other) noexcept;
  HostRaster& operator=(HostRaster&& other) noexcept;
  HostRaster(const HostRaster&) = delete;
  HostRaster& operator=(const HostRaster&) = delete;

  // Creates the buffer under a name of this process and lays out the blocks; an HRESULT.
  HRESULT Create(ULONGLONG blockSize = kBlockSize, ULONG blockCount = kBlockCount);
  const std::wstring& Name() const { return m_name; }
  ULONGLONG Size() const { return m_size; }
  // The payload that Produce takes.
  IRasterBlocks* Blocks() const { return m_blocks.GetInterfacePtr(); }

  // Before a read: every block empty and without a boundary, no background, no metadata.
  HRESULT Reset();
  // Calls visit for each block in order that the last read reached (filled or given a
  // boundary), until visit answers false. An HRESULT of the memory manager.
  HRESULT Walk(const std::function<bool(const RasterBlockView&)>& visit);
  // The page's metadata document that the last Produce handed over (empty when none).
  std::wstring Metadata();
  // The background data of the front (true) or back side that the last Produce handed over.
  std::vector<BYTE> Background(bool front);

 private:
  HRESULT Describe(RasterBlockView& view);
  // The bytes of the current block, the one of that index in the walk: mapped whole the first
  // time, then the kept mapping.
  HRESULT BlockData(ULONG index, BYTE** data);
  void UnmapBlocks();

  std::wstring m_name;
  ULONGLONG m_size = 0;
  IVBufferPtr m_buffer;
  IRasterBlocksPtr m_blocks;
  IRasterBlockDescriptorPtr m_descriptor;
  std::vector<BYTE*> m_blockData;  // the mapped blocks by index; null where none is yet
};

}  // namespace lmn45::tools
