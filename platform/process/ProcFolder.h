// A process's folder in /proc, opened once, its entries read relative to it. Under qemu-user
// the emulator answers a program's own /proc/self/... and /proc/<its pid>/... paths itself
// (its stat with fewer fields and a start time of its own, its command line without the
// emulator); entries opened through the folder are the kernel's, as every other process sees
// them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lmn45::process {

class ProcFolder {
 public:
  explicit ProcFolder(pid_t pid);
  ~ProcFolder();
  ProcFolder(const ProcFolder&) = delete;
  ProcFolder& operator=(const ProcFolder&) = delete;

  // The whole text of an entry ("stat", "task/<tid>/status"); empty when unreadable.
  std::string Read(const std::string& entry) const;
  // Where a link points ("exe", "cwd"); empty when unreadable.
  std::string Link(const std::string& entry) const;
  // The names in a folder of the process ("task").
  std::vector<std::string> List(const std::string& entry) const;

 private:
  int m_fd = -1;
};

}  // namespace lmn45::process
