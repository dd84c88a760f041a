/*
 * Sets up, as root, what the user nobody may leave in shared folders, and reports whether root's
 * own files were touched. Work done as nobody runs in forked children, because a process that gave
 * up root cannot take it back. The parent learns the outcome from a byte on a pipe or from an exit
 * code.
 */
#include "platform/testing/PlantedLinks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/ChildProgram.h"

namespace lmn45::testing {
namespace {

constexpr char kText[] = "root only\n";

std::string Octal(mode_t mode) {
  std::ostringstream text;
  text << std::oct << (mode & 07777);
  return text.str();
}

}  // namespace

pid_t HoldHeadedFileAsNobody(const std::string& path, uint32_t type, uint64_t blockSize, off_t size) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t holder = ForkChild(SIGKILL, kNobody);
  if (holder == 0) {
    const struct {
      uint32_t magic, type;
      uint64_t blockSize;
    } header{0x4C4E4F42, type, blockSize};  // the mark of a whole object
    // O_EXCL makes this fail when anything, even a dangling link, is already at the path.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    // The byte goes out only after header, size and lock are in place, so a parent that has read
    // it can rely on all three.
    if (fd < 0 || pwrite(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        ftruncate(fd, size) != 0 || flock(fd, LOCK_SH) != 0 || write(ready[1], "h", 1) != 1)
      _exit(1);
    pause();
    _exit(0);
  }
  // With its own write end open, the parent would wait forever for a child that exited without
  // sending the byte.
  close(ready[1]);
  char byte = 0;
  const bool held = holder > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (held) return holder;
  if (holder > 0) {
    // An ended child stays a zombie until waitpid, so its process id cannot have passed to another
    // process.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
  return -1;
}

bool MakeFolderOfNobody(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // The mode is set by chmod because mkdir made the folder 0700 and leaves an existing one as it
  // was.
  return chown(path.c_str(), kNobody, kNobody) == 0 && chmod(path.c_str(), 01777) == 0;
}

bool PlantLinkAsNobody(const std::string& path, const std::string& target) {
  pid_t child = ForkChild(SIGKILL, kNobody);
  if (child == 0) _exit(symlink(target.c_str(), path.c_str()) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RootOnly::RootOnly(std::string path, Kind kind) : m_path(std::move(path)), m_kind(kind) {
  if (kind == File) {
    std::ofstream(m_path) << kText;
    chmod(m_path.c_str(), 0600);
  } else {
    mkdir(m_path.c_str(), 0700);
    chmod(m_path.c_str(), 0700);
  }
}

std::string RootOnly::Changes() const {
  struct stat status {};
  // lstat does not follow links, so a link put in the place of the file is reported as another
  // kind.
  if (lstat(m_path.c_str(), &status) != 0) return "gone";
  std::string changes;
  mode_t kind = m_kind == File ? S_IFREG : S_IFDIR;
  mode_t mode = m_kind == File ? 0600 : 0700;
  if ((status.st_mode & S_IFMT) != kind) changes += " another kind;";
  if (status.st_uid != 0 || status.st_gid != 0) changes += " another owner;";
  // For a regular file with st_mode 0100644 the type bits are masked off and the text reads "mode
  // 644".
  if ((status.st_mode & 07777) != mode) changes += " mode " + Octal(status.st_mode) + ";";
  if (m_kind == File) {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str() != kText) changes += " text \"" + text.str().substr(0, 40) + "\";";
  } else {
    std::error_code error;
    if (!std::filesystem::is_empty(m_path, error)) changes += " not empty;";
  }
  return changes;
}

}  // namespace lmn45::testing
