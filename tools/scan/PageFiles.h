// The pages of a job as lmn45scan collects them, whichever stack delivers the data: each side's
// bytes and block metadata gathered by the side's name ("Front", "Back", or "Both" for the
// interleaved stream of both sides), the progress per page and side on stderr, and each side
// written to its files when it ends (an interleaved stream split into its sides at the end of
// the page).
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "tools/scan/BlockMeta.h"
#include "tools/scan/OutFolder.h"
#include "tools/scan/ScanOptions.h"
#include "tools/scan/ScanProgress.h"

namespace lmn45::tools {

// Exit codes of lmn45scan.
constexpr int kExitScanned = 0;
constexpr int kExitDeviceFailure = 1;  // the scanner, the driver or the HAL reported a failure
constexpr int kExitUsage = 2;          // the command line cannot be carried out
constexpr int kExitLocalFailure = 3;   // the driver or the HAL cannot be loaded, a file cannot be written

class PageFiles {
 public:
  PageFiles(const ScanOptions& options, std::ostream& out, std::ostream& err);
  // Progress lines rewritten in place (stderr is a terminal) rather than written one by one.
  void SetProgressInPlace(bool inPlace) { m_progress.SetInPlace(inPlace); }

  // Bytes of a side, laid out as meta says (the side's last layout is the one written).
  void AddData(const BlockMeta& meta, const BYTE* data, size_t size);
  // A block metadata document of a side, kept for the side's metadata file.
  void AddDocument(const std::string& side, const std::wstring& document);
  // The background data of a side ("Front" or "Back"), written beside its image when not empty.
  void SetBackground(const std::string& side, std::vector<BYTE> data);
  // The progress line after a block of the side described by meta.
  void ShowProgress(const BlockMeta& meta, bool ended);
  // The end of a separate side: its files are written (nothing for "Both", which ends with
  // the page). The exit code so far.
  int EndSide(const std::string& side);
  // The end of a page: every side not yet written is, front before back. A page without data
  // is dropped and not counted.
  int EndPage();
  // Whether a page has data that is not written yet.
  bool PageOpen() const;

  unsigned PagesDone() const { return m_pagesDone; }
  // The image bytes of the job so far.
  size_t BytesRead() const { return m_bytes; }
  const std::vector<std::string>& FilesWritten() const { return m_files; }
  // The streams, once a progress line being rewritten on the terminal has been ended.
  std::ostream& Err();
  std::ostream& Out();
  int LocalFailure(const std::string& text);
  // The job stopped by the signal (StopSignals.h) after it was cancelled: says so in one line,
  // with the pages written and the unfinished one dropped; kExitStopped.
  int Stopped(int signal);
  // Makes the --out folder before the first read: the exit code so far. A folder made here that
  // holds no file when the job ends is removed again (LeaveFolder, or at the latest on
  // destruction).
  int MakeFolder();
  void LeaveFolder() { m_folder.Leave(); }

 private:
  struct Side {
    std::vector<BYTE> data;
    std::vector<std::wstring> documents;
    std::vector<BYTE> background;
    BlockMeta last;
    bool any = false;  // a layout was given
    bool written = false;
  };

  int WriteSide(const std::string& name, Side& side);
  int SplitInterleaved(Side& both);
  std::string FileStem(const std::string& sideName) const;

  ScanOptions m_options;
  std::ostream& m_out;
  std::ostream& m_err;
  ScanProgress m_progress;
  std::map<std::string, Side> m_page;  // the sides of the page being read, by name
  unsigned m_pagesDone = 0;
  size_t m_bytes = 0;
  std::vector<std::string> m_files;
  OutFolder m_folder;
};

}  // namespace lmn45::tools
