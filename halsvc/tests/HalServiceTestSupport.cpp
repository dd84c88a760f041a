/*
 * Places the staged service program under another Windows path by a symbolic link and runs it
 * there as a child process. RunInstance places the link itself before it spawns, so callers need
 * no PlaceInstance first.
 */
#include "halsvc/tests/HalServiceTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "platform/base/WinError.h"
#include "platform/fs/WinPath.h"

extern char** environ;

namespace lmn45::halsvc::testing {
namespace {

constexpr wchar_t kStaged[] = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc.exe";

}  // namespace

bool PlaceInstance(const std::wstring& windowsPath) {
  std::string staged, placed;
  if (lmn45::platform::fs::WindowsToHostPath(kStaged, staged) != ERROR_SUCCESS ||
      lmn45::platform::fs::WindowsToHostPath(windowsPath, placed) != ERROR_SUCCESS)
    return false;
  std::error_code error;
  // The staged entry has to be a link itself; the new link points at its target, not at the staged
  // link.
  std::filesystem::path target = std::filesystem::read_symlink(staged, error);
  if (error) return false;
  std::filesystem::create_directories(std::filesystem::path(placed).parent_path(), error);
  // A link left from an earlier placing would make create_symlink fail; a missing one is no error
  // here.
  std::filesystem::remove(placed, error);
  std::filesystem::create_symlink(target, placed, error);
  return !error;
}

int RunInstance(const std::wstring& windowsPath, const std::vector<std::string>& arguments) {
  std::string placed;
  if (!PlaceInstance(windowsPath) || lmn45::platform::fs::WindowsToHostPath(windowsPath, placed) != ERROR_SUCCESS)
    return -1000;
  // posix_spawn wants writable char pointers, so the copies must live until the call.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv{placed.data()};
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, placed.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1000;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1000;
  // A child ended by a signal has no exit code and gives -1000.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

}  // namespace lmn45::halsvc::testing
