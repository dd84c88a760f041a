// One scan through the driver's exports, as lmn45scan runs it: the first scanner found, opened
// and locked, the command line's settings set, then Read block by block to the end of the job,
// each side written to files as it ends. Unlock and close always follow.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "tools/scan/BlockMeta.h"
#include "tools/scan/DriverClient.h"
#include "tools/scan/ScanOptions.h"
#include "tools/scan/ScanProgress.h"

namespace lmn45::tools {

// Exit codes of lmn45scan.
constexpr int kExitScanned = 0;
constexpr int kExitDeviceFailure = 1;  // the scanner or the driver reported a failure
constexpr int kExitUsage = 2;          // the command line cannot be carried out
constexpr int kExitLocalFailure = 3;   // the driver cannot be loaded, a file cannot be written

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
  void SetProgressInPlace(bool inPlace) { m_progress.SetInPlace(inPlace); }

  // Runs the scan; the exit code.
  int Run();
  const std::vector<std::string>& FilesWritten() const { return m_files; }
  unsigned PagesScanned() const { return m_pagesDone; }

 private:
  struct Side {
    std::vector<BYTE> data;
    std::vector<std::wstring> documents;
    BlockMeta first;
    BlockMeta last;
    bool written = false;
  };

  int Session();
  int ReadJob();
  int SetSettings(const std::wstring& settings);
  void ShowProgress(const BlockMeta& meta, const Side& side, bool ended);
  int FinishSide(const std::string& name, Side& side);
  int FinishPage();
  int SplitInterleaved(Side& both);
  // The streams, once a progress line being rewritten on the terminal has been ended.
  std::ostream& Err();
  std::ostream& Out();
  int DriverFailure(const std::string& what, const DriverResult& result);
  int LocalFailure(const std::string& text);
  std::string FileStem(const std::string& sideName) const;

  DriverClient& m_client;
  ScanOptions m_options;
  std::ostream& m_out;
  std::ostream& m_err;
  size_t m_firstBuffer = kFirstBuffer;
  ScanProgress m_progress;
  std::map<std::string, Side> m_page;  // the sides of the page being read, by metadata side
  unsigned m_pagesDone = 0;
  std::vector<std::string> m_files;
};

}  // namespace lmn45::tools
