#include "platform/session/Session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/fs/Root.h"

namespace {

std::string Folder() { return lmn45::platform::fs::Root() + "/session"; }

}  // namespace

DWORD WTSGetActiveConsoleSessionId() {
  std::ifstream in(Folder() + "/console");
  unsigned long long id = 0;
  if (!(in >> id) || id > 0xFFFFFFFFull) return lmn45::session::kDefaultConsoleSession;
  return static_cast<DWORD>(id);
}

namespace lmn45::session {

bool SetActiveConsoleSessionId(DWORD sessionId) {
  std::string folder = Folder();
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  std::string path = folder + "/console";
  std::string temporary = path + ".new" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << sessionId << "\n";
    if (!out.flush()) return false;
  }
  chmod(temporary.c_str(), 0644);
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace lmn45::session
