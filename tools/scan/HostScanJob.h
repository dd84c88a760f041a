// One scan through the whole stack, as the maker's scanning utility runs it: the scanner's device
// key found, the in-process HAL (INPROC_CLSID) created and bound to the scanner's HAL service
// class, the host's raster blocks made and opened in the service (CreateMMFile), the settings
// configured, the scanner locked, one Produce per page read into the raster blocks, each side
// written from the blocks and their descriptors with the page's metadata and background; then
// unlock, ReleaseMMFile and close (code 15), whatever happened.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "interfaces/IZELHAL.h"
#include "interfaces/IZELMemMgr.h"
#include "interfaces/IZELModule.h"
#include "platform/base/WinTypes.h"
#include "tools/scan/HalScanner.h"
#include "tools/scan/HostRaster.h"
#include "tools/scan/LampWait.h"
#include "tools/scan/PageFiles.h"
#include "tools/scan/ScanOptions.h"

namespace lmn45::tools {

class HostScanJob {
 public:
  // The lock's wait for another holder of the scanner.
  static constexpr DWORD kLockTimeoutMs = 5000;

  HostScanJob(const ScanOptions& options, std::ostream& out, std::ostream& err);
  void SetProgressInPlace(bool inPlace) { m_pages.SetProgressInPlace(inPlace); }
  // The raster blocks' layout (tests make them small, so that a page spans several reads).
  void SetRasterBlocks(ULONGLONG blockSize, ULONG blockCount) {
    m_blockSize = blockSize;
    m_blockCount = blockCount;
  }

  // The wait between the tries of a warming lamp.
  void SetLampRetry(DWORD milliseconds) { m_lamp = LampWait(milliseconds); }

  // Runs the scan (COM initialised on the calling thread for its duration); the exit code.
  int Run();
  const std::vector<std::string>& FilesWritten() const { return m_pages.FilesWritten(); }
  unsigned PagesScanned() const { return m_pages.PagesDone(); }
  size_t BytesRead() const { return m_pages.BytesRead(); }

 private:
  // The first scanner present (of the serial that --scanner names); false when there is none.
  bool FindScanner(HalScanner& scanner) const;
  // Waits (bounded, said on stderr) while the scanner's installation is under way: its device
  // key names no HAL classes yet, or its service instance is not running yet. The exit code so
  // far.
  int AwaitInstallation(HalScanner& scanner);
  int Bound(const HalScanner& scanner);
  int Session();
  // before: the current settings read before the new ones were made.
  int Configure(const std::wstring& settings, const std::wstring& before);
  int ReadJob();
  // Hands the metadata documents of the last read to their sides; the driver's failure, when
  // the read ended in one, in code and description.
  void TakeMetadata(DWORD* failureCode, std::wstring* failureText);
  HRESULT Control(LONG code, const wchar_t* xml, std::wstring* output = nullptr);
  std::ostream& Err() { return m_pages.Err(); }
  std::ostream& Out() { return m_pages.Out(); }
  // call: what was under way, for a service that ended during it ("read", "call").
  int HalFailure(const std::string& what, HRESULT hr, const std::string& call = "call");

  ScanOptions m_options;
  PageFiles m_pages;
  ULONGLONG m_blockSize = HostRaster::kBlockSize;
  ULONG m_blockCount = HostRaster::kBlockCount;
  _com_ptr_t<IZELHAL> m_hal;
  _com_ptr_t<IZELModule> m_module;
  _com_ptr_t<IZELMemMgr> m_memory;
  HostRaster m_raster;
  LampWait m_lamp;
  std::string m_serviceName;
  std::map<std::string, BlockMeta> m_sideNotes;  // the last block metadata of each side
};

}  // namespace lmn45::tools
