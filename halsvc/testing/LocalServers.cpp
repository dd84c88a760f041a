#include "halsvc/testing/LocalServers.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/Handle.h"
#include "platform/process/Process.h"
#include "platform/sync/Sync.h"

namespace lmn45::halsvc::testing {
namespace {

// The bound of the wait for a service's end: at most this many looks a short real pause apart
// (the service ends about a second after its last object).
constexpr int kLooks = 2000;
constexpr std::chrono::milliseconds kPause{10};

// Whether the process is a child of ours running a program whose name begins with program; the
// name in its stat line (the first 15 characters of the program's name) stays readable after
// it ended, until it is reaped.
bool IsServerChild(const std::string& pid, const std::string& program) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(file, text)) return false;
  size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) return false;
  const std::string name = text.substr(open + 1, close - open - 1);
  // After the name: the state, then the parent's process id.
  const long parent = std::strtol(text.c_str() + close + 4, nullptr, 10);
  return parent == static_cast<long>(getpid()) && name.rfind(program.substr(0, 15), 0) == 0;
}

}  // namespace

LocalServers::LocalServers(const char* program) {
  DIR* folder = opendir("/proc");
  if (folder == nullptr) return;
  while (dirent* entry = readdir(folder)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || !IsServerChild(pid, program)) continue;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 static_cast<DWORD>(std::stoul(pid)));
    if (process != nullptr) m_processes.push_back(process);
  }
  closedir(folder);
}

LocalServers::~LocalServers() {
  for (HANDLE process : m_processes) CloseHandle(process);
}

std::vector<DWORD> LocalServers::WaitForEnd() {
  std::vector<DWORD> codes;
  for (HANDLE process : m_processes) {
    for (int look = 0; look < kLooks && WaitForSingleObject(process, 0) != WAIT_OBJECT_0; ++look)
      std::this_thread::sleep_for(kPause);
    DWORD code = STILL_ACTIVE;
    if (!GetExitCodeProcess(process, &code)) code = STILL_ACTIVE;
    codes.push_back(code);
  }
  return codes;
}

}  // namespace lmn45::halsvc::testing
