#include "tools/scan/OutFolder.h"

#include <system_error>

namespace lmn45::tools {

std::string OutFolder::Make(const std::string& path) {
  Leave();
  std::error_code ec;
  // The levels that are missing now are the ones this scan makes.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path deepest = std::filesystem::absolute(path, ec).lexically_normal();
  if (!deepest.has_filename()) deepest = deepest.parent_path();  // "scans/"
  for (std::filesystem::path level = deepest; !ec && !level.empty(); level = level.parent_path()) {
    // A level that is there, or cannot be told, is not the scan's to remove.
    if (std::filesystem::symlink_status(level, ec).type() != std::filesystem::file_type::not_found) break;
    ec.clear();
    missing.insert(missing.begin(), level);
    if (level == level.parent_path()) break;
  }
  std::filesystem::create_directories(path, ec);
  if (ec) return "cannot make the folder " + path + ": " + ec.message();
  m_made = std::move(missing);
  return {};
}

void OutFolder::Leave() {
  std::error_code ec;
  // remove() takes only an empty folder; one with files in it stays.
  for (auto level = m_made.rbegin(); level != m_made.rend(); ++level)
    if (!std::filesystem::is_empty(*level, ec) || ec || !std::filesystem::remove(*level, ec)) break;
  m_made.clear();
}

}  // namespace lmn45::tools
