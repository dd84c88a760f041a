// Test support for what another user plants in folders that user may write: the folders as that
// user made them on a shared machine (nobody's, 01777), links that user plants there, and files
// and folders only root may use, to see whether anything was done to them through a link.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace lmn45::testing {

inline constexpr uid_t kNobody = 65534;

// Makes the folder (its parent must exist) as nobody would have, coming first: nobody's, 01777;
// an existing folder is given to nobody. False when it cannot be done (not root).
bool MakeFolderOfNobody(const std::string& path);
// Plants a symbolic link at path to target as nobody, in a child that becomes nobody: where
// nobody also owns the folder, fs.protected_symlinks lets root follow it.
bool PlantLinkAsNobody(const std::string& path, const std::string& target);

// A file that nobody makes at path (it must not exist) as an object's file looks: a whole
// header naming the type and the block size, the file cut or stretched to size. A child that
// has become nobody holds its shared lock, as an object's holders do, until it is killed. The
// child's process id, or -1 when nobody could not make or hold the file.
pid_t HoldHeadedFileAsNobody(const std::string& path, uint32_t type, uint64_t blockSize, off_t size);

// A file (0600) or a folder (0700) of root that nobody else may use.
class RootOnly {
 public:
  enum Kind { File, Folder };
  RootOnly(std::string path, Kind kind);
  const std::string& Path() const { return m_path; }
  // Empty while it is as it was made (the same kind, root's, its mode, the file's text, the
  // folder empty); else what changed.
  std::string Changes() const;

 private:
  std::string m_path;
  Kind m_kind;
};

}  // namespace lmn45::testing
