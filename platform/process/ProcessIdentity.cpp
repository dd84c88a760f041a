/*
 * Turns the text of a process's /proc entries into its status, user, thread count and executable
 * path. Each function reads through its own ProcFolder and shares no state with the others, so a
 * process that ends between two calls may answer the first and not the second. The path takes one
 * of three sources in turn: the command line, the exe link, then the kernel's short name.
 */
#include "platform/process/ProcessIdentity.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/fs/WinPath.h"
#include "platform/process/Emulator.h"
#include "platform/process/ProcFolder.h"

namespace lmn45::process {
namespace {

// Splits at NUL bytes and keeps empty arguments: "a\0\0b\0" gives "a", "" and "b". The NUL that
// ends the last word adds no further one.
std::vector<std::string> Words(const std::string& commandLine) {
  std::vector<std::string> words;
  for (size_t start = 0; start < commandLine.size();) {
    size_t end = commandLine.find('\0', start);
    if (end == std::string::npos) end = commandLine.size();
    words.push_back(commandLine.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string text = ProcFolder(pid).Read("stat");
  // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::vector<std::string> values;  // values[0] is field 3 (state)
  for (std::string value; fields >> value;) values.push_back(value);
  // values[i] holds field i + 3, so values[49] is field 52 and the highest index read below. A
  // shorter line, such as one cut off, is refused here.
  if (values.size() < 50) return std::nullopt;
  ProcessStat stat;
  stat.state = values[0].empty() ? '?' : values[0][0];
  stat.parent = static_cast<pid_t>(std::stol(values[1]));
  stat.startTime = std::stoull(values[19]);
  stat.exitStatus = std::stoi(values[49]);
  return stat;
}

std::optional<uid_t> ProcessUser(pid_t pid) {
  std::istringstream status(ProcFolder(pid).Read("status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream ids(line.substr(4));
      unsigned long real = 0, effective = 0;
      // The second number of the line is the effective user, which can differ from the real one in
      // a set-user-id program.
      if (ids >> real >> effective) return static_cast<uid_t>(effective);
    }
  return std::nullopt;
}

uint32_t ProgramThreads(pid_t pid) {
  ProcFolder folder(pid);
  std::vector<std::string> threads = folder.List("task");
  if (!IsEmulatorImage(folder.Link("exe"))) return static_cast<uint32_t>(threads.size());
  uint32_t count = 0;
  for (const std::string& thread : threads)
    if (!IsEmulatorThread(folder.Read("task/" + thread + "/status"))) ++count;
  return count;
}

std::wstring ProcessExecutablePath(pid_t pid) {
  ProcFolder folder(pid);
  std::vector<std::string> words = Words(folder.Read("cmdline"));
  std::string image = folder.Link("exe");
  // Under an emulator the path the program was started by follows the emulator's.
  bool emulated = !words.empty() && IsEmulatorImage(image.empty() ? words[0] : image);
  if (emulated) words.erase(words.begin());
  std::string first = words.empty() ? std::string() : words[0];
  std::filesystem::path path;
  // A bare word such as "prog" names no folder, so the exe link serves instead. Under an emulator
  // that link names the emulator, and even a bare word is used.
  if (!first.empty() && (emulated || first.find('/') != std::string::npos)) {
    path = first;
    if (path.is_relative()) path = std::filesystem::path(folder.Link("cwd")) / path;
    // Works on the text alone and resolves no links: "/a/./b/../c" becomes "/a/c".
    path = path.lexically_normal();
  } else if (!image.empty() && !emulated) {
    path = image;
  } else {
    // Last resort: a bare name without a folder, which the kernel cuts to 15 characters.
    std::string name = folder.Read("comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return platform::FromUtf8(name);
  }
  std::wstring windows;
  if (platform::fs::HostToWindowsPath(path.string(), windows)) return windows;
  return platform::FromUtf8(path.string());
}

}  // namespace lmn45::process
