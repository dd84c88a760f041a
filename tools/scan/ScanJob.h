// One scan through the driver's exports, as lmn45scan runs it: the first scanner found, opened
// and locked, the command line's settings set, then Read block by block to the end of the job,
// each side written to files as it ends. Unlock and close always follow.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "tools/scan/BlockMeta.h"
#include "tools/scan/DriverClient.h"
#include "tools/scan/LampWait.h"
#include "tools/scan/PageFiles.h"
#include "tools/scan/ScanOptions.h"

namespace lmn45::tools {

class ScanJob {
 public:
  // The first Read buffer; a Read that answers 77 gets a buffer twice as large, up to kMaxBuffer.
  static constexpr size_t kFirstBuffer = 0x40000;
  static constexpr size_t kMaxBuffer = 0x4000000;
  // The lock's wait for another holder of the scanner.
  static constexpr DWORD kLockTimeoutMs = 5000;

  ScanJob(DriverClient& client, const ScanOptions& options, std::ostream& out, std::ostream& err);
  void SetFirstBufferSize(size_t size) { m_firstBuffer = size; }
  // Progress lines rewritten in place (stderr is a terminal) rather than written one by one.
  void SetProgressInPlace(bool inPlace) { m_pages.SetProgressInPlace(inPlace); }

  // Runs the scan; the exit code.
  int Run();
  const std::vector<std::string>& FilesWritten() const { return m_pages.FilesWritten(); }
  unsigned PagesScanned() const { return m_pages.PagesDone(); }
  size_t BytesRead() const { return m_pages.BytesRead(); }

 private:
  int Session();
  int ReadJob();
  int SetSettings(const std::wstring& settings);
  std::ostream& Err() { return m_pages.Err(); }
  std::ostream& Out() { return m_pages.Out(); }
  int DriverFailure(const std::string& what, const DriverResult& result);

  DriverClient& m_client;
  ScanOptions m_options;
  size_t m_firstBuffer = kFirstBuffer;
  PageFiles m_pages;
  LampWait m_lamp;
};

}  // namespace lmn45::tools
