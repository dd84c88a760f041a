/*
 * Reads a process's /proc entries through one directory descriptor held for the object's lifetime.
 * The descriptor stays tied to the process it was opened for, so a later process with the same pid
 * is not read by mistake. Failures are not reported: a bad pid or a vanished process gives empty
 * results.
 */
#include "platform/process/ProcFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace lmn45::process {

ProcFolder::ProcFolder(pid_t pid) {
  if (pid > 0) m_fd = open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ProcFolder::~ProcFolder() {
  if (m_fd >= 0) close(m_fd);
}

std::string ProcFolder::Read(const std::string& entry) const {
  std::string text;
  if (m_fd < 0) return text;
  int fd = openat(m_fd, entry.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  // Files in /proc report no useful size, so the text is read until the end in pieces.
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

std::string ProcFolder::Link(const std::string& entry) const {
  if (m_fd < 0) return {};
  std::string target(256, '\0');
  for (;;) {
    ssize_t length = readlinkat(m_fd, entry.c_str(), target.data(), target.size());
    if (length < 0) return {};
    // readlinkat cuts a long target without an error, so a completely filled buffer may mean
    // truncation; it is doubled and read again.
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

std::vector<std::string> ProcFolder::List(const std::string& entry) const {
  std::vector<std::string> names;
  if (m_fd < 0) return names;
  int fd = openat(m_fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* folder = fdopendir(fd);
  // Once fdopendir succeeds, the stream owns fd and closedir closes it; only on failure must it be
  // closed here.
  if (folder == nullptr) {
    close(fd);
    return names;
  }
  while (dirent* item = readdir(folder))
    if (item->d_name[0] != '.') names.emplace_back(item->d_name);
  closedir(folder);
  return names;
}

}  // namespace lmn45::process
