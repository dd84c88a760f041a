/*
 * Gives a test a root folder of its own. The constructor makes a fresh temporary folder, remembers
 * the value of LMN45_ROOT, switches the root over and, when asked, copies in the whole staged tree
 * or just the driver. The destructor puts the remembered root back before it deletes the folder.
 */
#include "platform/testing/TempRoot.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/fs/Root.h"

namespace lmn45::testing {

TempRoot::TempRoot(Contents contents) {
  std::string pattern = (std::filesystem::temp_directory_path() / "lmn45root-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
  if (const char* old = std::getenv("LMN45_ROOT")) {
    m_previous = old;
    // Kept apart from the text so that a variable set to an empty string is not taken for an unset
    // one.
    m_hadPrevious = true;
  }
  lmn45::platform::fs::SetRootVariable(m_path.c_str());
  if ((contents == Staged && !AddStagedTree()) || (contents == Driver && !AddStagedDriver()))
    throw std::runtime_error("no staged drive tree (LMN45_BUILD_DIR unset or nothing staged)");
}

TempRoot::~TempRoot() {
  lmn45::platform::fs::SetRootVariable(m_hadPrevious ? m_previous.c_str() : nullptr);
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::string TempRoot::GlobalObjects() const {
  return m_path + (geteuid() == 0 ? "/system" : "/kernel/Global");
}

namespace {

// The build's staged drive tree; empty when LMN45_BUILD_DIR is not set.
std::filesystem::path Stage() {
  const char* build = std::getenv("LMN45_BUILD_DIR");
  return build == nullptr ? std::filesystem::path() : std::filesystem::path(build) / "stage";
}

}  // namespace

bool TempRoot::AddStagedDriver() {
  const std::filesystem::path folder = "drive_c/Program Files/Common Files/Kestrelon";
  const std::filesystem::path driver = Stage() / folder / "lmn45lld.dll";
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as staged, in line with
  // the copy below that keeps links as links.
  if (Stage().empty() || !std::filesystem::exists(std::filesystem::symlink_status(driver, ec))) return false;
  std::filesystem::create_directories(std::filesystem::path(m_path) / folder, ec);
  const std::filesystem::path copy = std::filesystem::path(m_path) / folder / driver.filename();
  // An error from making the folders is still in ec here; it skips the copy and makes the result
  // false.
  if (!ec) std::filesystem::copy(driver, copy, std::filesystem::copy_options::copy_symlinks, ec);
  return !ec;
}

bool TempRoot::AddStagedTree() {
  const std::filesystem::path stage = Stage();
  if (stage.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_directory(stage, ec)) return false;
  std::filesystem::copy(stage, m_path,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks |
                            std::filesystem::copy_options::overwrite_existing,
                        ec);
  return !ec;
}

}  // namespace lmn45::testing
