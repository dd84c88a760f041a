#include "tools/scan/OutFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "tools/scan/WholeFile.h"

namespace lmn45::tools {
namespace {

// The page files in the folder, by name, in order.
std::vector<std::string> PageFilesIn(const std::filesystem::path& folder, const PageNames& pages, std::error_code& ec) {
  std::vector<std::string> found;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    const size_t ending = sizeof kPartEnding - 1;
    const bool part = name.size() > ending && name.compare(name.size() - ending, ending, kPartEnding) == 0;
    if (std::regex_match(part ? name.substr(0, name.size() - ending) : name, pages.pattern))
      found.push_back(std::move(name));
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::string OutFolder::Make(const std::string& path, const PageNames& pages, size_t* replaced) {
  Leave();
  if (replaced) *replaced = 0;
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
  const auto type = std::filesystem::status(path, ec).type();
  if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::directory && !ec)
    return "cannot write into " + path + ": it is not a folder";
  std::filesystem::create_directories(path, ec);
  if (ec) return "cannot make the folder " + path + ": " + ec.message();
  m_made = std::move(missing);
  auto fail = [this](const std::string& text) {
    Leave();
    return text;
  };
  const std::vector<std::string> earlier = PageFilesIn(path, pages, ec);
  if (ec) return fail("cannot read the folder " + path + ": " + ec.message());
  if (!earlier.empty() && !pages.replace) {
    const std::string more = earlier.size() > 1 ? " and " + std::to_string(earlier.size() - 1) + " more" : "";
    return fail("the folder " + path + " holds the pages of an earlier job (" + earlier.front() + more +
                "): give --replace to replace them, or another folder");
  }
  for (const std::string& name : earlier) {
    if (!std::filesystem::remove(std::filesystem::path(path) / name, ec) && ec)
      return fail("cannot remove " + (std::filesystem::path(path) / name).string() + ": " + ec.message());
    if (replaced) ++*replaced;
  }
  // A file of its own, made and removed again: the folder takes the scan's files.
  std::string probe = (std::filesystem::path(path) / ".lmn45-probe-XXXXXX").string();
  const int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot write into the folder " + path + ": " + std::strerror(errno));
  close(fd);
  unlink(probe.c_str());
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
