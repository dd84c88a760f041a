// The folder a scan writes to: made (with the folders above it that are missing) when the scan
// is about to read, and removed again, each level the scan made, when the scan ends without a
// file in it, so that a failed scan leaves no empty folder behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lmn45::tools {

class OutFolder {
 public:
  OutFolder() = default;
  ~OutFolder() { Leave(); }
  OutFolder(const OutFolder&) = delete;
  OutFolder& operator=(const OutFolder&) = delete;

  // Makes the folder; empty on success, else what went wrong.
  std::string Make(const std::string& path);
  // Removes, deepest first, the folders Make made that are still empty; forgets them.
  void Leave();

 private:
  std::vector<std::filesystem::path> m_made;  // outermost first
};

}  // namespace lmn45::tools
