// The folder a scan writes to: made (with the folders above it that are missing) when the scan
// is about to read, checked then, before a sheet is fed, to take a file and to hold no page of
// an earlier job (one folder never holds two jobs mixed), and removed again, each level the scan
// made, when the scan ends without a file in it, so that a failed scan leaves no empty folder
// behind.
#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace lmn45::tools {

// The page files of a job in a folder: the names that pattern matches whole (and their
// temporary names, WholeFile.h).
struct PageNames {
  std::regex pattern;
  bool replace = false;  // an earlier job's page files are removed rather than refused
};

class OutFolder {
 public:
  OutFolder() = default;
  ~OutFolder() { Leave(); }
  OutFolder(const OutFolder&) = delete;
  OutFolder& operator=(const OutFolder&) = delete;

  // Makes the folder, deals with an earlier job's page files as pages says, and checks that a
  // file can be made in it; empty on success, else what went wrong, with the reason or what to
  // do. `replaced` counts the page files removed.
  std::string Make(const std::string& path, const PageNames& pages, size_t* replaced = nullptr);
  // Removes, deepest first, the folders Make made that are still empty; forgets them.
  void Leave();

 private:
  std::vector<std::filesystem::path> m_made;  // outermost first
};

}  // namespace lmn45::tools
