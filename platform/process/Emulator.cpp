/*
 * Recognises processes and threads that belong to a user-mode emulator rather than to the program
 * it runs. IsEmulatorImage compares a path with this process's own emulator, worked out once, and
 * then with the interpreters registered in binfmt_misc; IsEmulatorThread judges by the signal mask
 * in a status text.
 */
#include "platform/process/Emulator.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process/ProcFolder.h"

namespace lmn45::process {
namespace {

constexpr const char* kBinfmt = "/proc/sys/fs/binfmt_misc";

// The kernel's image of this process; empty natively (where it is the program itself).
const std::string& OwnEmulator() {
  // Computed once per process. Under an emulator the two ways of reading the same link disagree,
  // and the difference reveals it; if either read fails, the answer is "no emulator".
  static const std::string emulator = [] {
    std::string image = ProcFolder(getpid()).Link("exe");
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error || image.empty() || image == program.string() ? std::string() : image;
  }();
  return emulator;
}

bool IsHandlerInterpreter(const std::string& image) {
  namespace fs = std::filesystem;
  std::error_code error;
  // If the folder is missing or unreadable, error is set and the loop is skipped, which gives
  // false.
  for (fs::directory_iterator item(kBinfmt, error); !error && item != fs::directory_iterator(); item.increment(error)) {
    std::string name = item->path().filename().string();
    if (name == "register" || name == "status") continue;
    std::ifstream handler(item->path());
    std::string line;
    if (!std::getline(handler, line) || line != "enabled") continue;
    while (std::getline(handler, line)) {
      if (line.rfind("interpreter ", 0) != 0) continue;
      std::error_code unresolved;
      // The image is a resolved path, so links in the registered interpreter path are resolved too
      // before comparing. The 12 is the length of "interpreter " with its blank.
      fs::path interpreter = fs::weakly_canonical(line.substr(12), unresolved);
      if (!unresolved && interpreter.string() == image) return true;
    }
  }
  return false;
}

// Signal numbers start at 1 while mask bits start at 0: SIGKILL, 9, is bit 8.
uint64_t Bit(int signal) { return uint64_t{1} << (signal - 1); }

}  // namespace

bool IsEmulatorImage(const std::string& image) {
  if (image.empty()) return false;
  return image == OwnEmulator() || IsHandlerInterpreter(image);
}

bool IsEmulatorThread(const std::string& status) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    uint64_t blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
    constexpr uint64_t kStandard = (uint64_t{1} << 31) - 1;  // signals 1 to 31
    // The kernel never lets SIGKILL and SIGSTOP be blocked, so they are missing from every mask
    // and must count as open here.
    const uint64_t open = Bit(SIGILL) | Bit(SIGFPE) | Bit(SIGSEGV) | Bit(SIGKILL) | Bit(SIGSTOP);
    return (blocked & kStandard) == (kStandard & ~open);
  }
  return false;
}

}  // namespace lmn45::process
