/*
 * Leaves the content to a callback and owns only the temporary file's fate; the rename stays
 * within one folder.
 */
#include "tools/scan/WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lmn45::tools {

bool WriteWhole(const std::string& path, const std::function<bool(const std::string& partPath, std::string& error)>& write,
                std::string& error) {
  const std::string part = path + kPartEnding;
  if (!write(part, error)) {
    std::remove(part.c_str());
    return false;
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    // The message is built before std::remove, which could change errno.
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(part.c_str());
    return false;
  }
  return true;
}

}  // namespace lmn45::tools
