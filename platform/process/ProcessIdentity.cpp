#include "platform/process/ProcessIdentity.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/fs/WinPath.h"

namespace lmn45::process {
namespace {

std::string ProcPath(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string text = ReadAll(ProcPath(pid, "stat"));
  // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::vector<std::string> values;  // values[0] is field 3 (state)
  for (std::string value; fields >> value;) values.push_back(value);
  if (values.size() < 50) return std::nullopt;
  ProcessStat stat;
  stat.state = values[0].empty() ? '?' : values[0][0];
  stat.parent = static_cast<pid_t>(std::stol(values[1]));
  stat.threads = static_cast<uint32_t>(std::stoul(values[17]));
  stat.startTime = std::stoull(values[19]);
  stat.exitStatus = std::stoi(values[49]);
  return stat;
}

std::optional<uid_t> ProcessUser(pid_t pid) {
  std::istringstream status(ReadAll(ProcPath(pid, "status")));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream ids(line.substr(4));
      unsigned long real = 0, effective = 0;
      if (ids >> real >> effective) return static_cast<uid_t>(effective);
    }
  return std::nullopt;
}

std::wstring ProcessExecutablePath(pid_t pid) {
  std::string commandLine = ReadAll(ProcPath(pid, "cmdline"));
  std::string first = commandLine.substr(0, commandLine.find('\0'));
  std::error_code error;
  std::filesystem::path path;
  if (first.find('/') != std::string::npos) {
    path = first;
    if (path.is_relative()) path = std::filesystem::read_symlink(ProcPath(pid, "cwd"), error) / path;
    path = path.lexically_normal();
  } else {
    path = std::filesystem::read_symlink(ProcPath(pid, "exe"), error);
    if (error) {
      std::string name = ReadAll(ProcPath(pid, "comm"));
      while (!name.empty() && name.back() == '\n') name.pop_back();
      return platform::FromUtf8(name);
    }
  }
  std::wstring windows;
  if (platform::fs::HostToWindowsPath(path.string(), windows)) return windows;
  return platform::FromUtf8(path.string());
}

}  // namespace lmn45::process
