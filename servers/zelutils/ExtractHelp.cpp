// ExtractHELP copies a help file into a folder that its caller names, which may be one that
// other users can write (a user's own folder, C:\Users\Public). So the folder is reached below
// the root without following links, and the copy is made under a new name of its own and then
// renamed over the target: a link or another file planted under the target's name is replaced,
// never written through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/WinError.h"
#include "platform/fs/Root.h"
#include "platform/fs/SharedFolder.h"
#include "platform/fs/WinPath.h"
#include "servers/zelutils/ZELUtils.h"

namespace {

using lmn45::platform::fs::FileDescriptor;

// The folder at the host path, made where missing, reached from the root without following a
// link; the root itself is taken as it is named.
FileDescriptor OpenTargetFolder(const std::string& hostPath) {
  std::string root = lmn45::platform::fs::Root();
  std::string prefix = root == "/" ? root : root + "/";
  if (hostPath.compare(0, prefix.size(), prefix) != 0) return FileDescriptor();
  FileDescriptor base(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base.Valid()) return base;
  return lmn45::platform::fs::OpenFolderBelow(base.Get(), hostPath.substr(prefix.size()), 0755);
}

bool CopyAll(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
}

}  // namespace

extern "C" LMN45_EXPORT BOOL ExtractHELP(const wchar_t* src, const wchar_t* dst) {
  if (!src || !dst) return FALSE;
  std::string hostSrc, hostDst;
  if (lmn45::platform::fs::WindowsToHostPath(src, hostSrc) != ERROR_SUCCESS ||
      lmn45::platform::fs::WindowsToHostPath(dst, hostDst) != ERROR_SUCCESS)
    return FALSE;
  // The help file as installed (its name may be a link to the built file).
  FileDescriptor from(open(hostSrc.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!from.Valid() || fstat(from.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return FALSE;
  FileDescriptor folder = OpenTargetFolder(hostDst);
  if (!folder.Valid()) return FALSE;
  std::string name = hostSrc.substr(hostSrc.find_last_of('/') + 1), temporary;
  FileDescriptor to =
      lmn45::platform::fs::CreateTemporaryIn(folder.Get(), "." + name + ".", status.st_mode & 0777, &temporary);
  if (!to.Valid()) return FALSE;
  bool copied = CopyAll(from.Get(), to.Get());
  to = FileDescriptor();
  if (!copied || renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0) {
    unlinkat(folder.Get(), temporary.c_str(), 0);
    return FALSE;
  }
  return TRUE;
}
