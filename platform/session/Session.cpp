/*
 * Keeps the console session number as decimal text in one small file of the root. The file is read
 * again on each call, so a process sees a new number at its next read.
 */
#include "platform/session/Session.h"

#include <fstream>
#include <string>

#include "platform/fs/Root.h"
#include "platform/fs/SharedFolder.h"

namespace {

constexpr char kSessionFolder[] = "session";
constexpr char kConsoleFile[] = "console";

std::string Folder() { return lmn45::platform::fs::Root() + "/" + kSessionFolder; }

}  // namespace

DWORD WTSGetActiveConsoleSessionId() {
  std::ifstream in(Folder() + "/" + kConsoleFile);
  unsigned long long id = 0;
  // A missing file, text that is no number or a value past 32 bits gives the default session;
  // 4294967295 still passes.
  if (!(in >> id) || id > 0xFFFFFFFFull) return lmn45::session::kDefaultConsoleSession;
  return static_cast<DWORD>(id);
}

namespace lmn45::session {

bool SetActiveConsoleSessionId(DWORD sessionId) {
  // Written only by the root's own processes, new and moved into place, whatever the umask.
  lmn45::platform::fs::FileDescriptor folder = lmn45::platform::fs::OpenOwnFolder(kSessionFolder, 0755);
  return folder.Valid() &&
         lmn45::platform::fs::ReplaceFileIn(folder.Get(), kConsoleFile, std::to_string(sessionId) + "\n", 0644);
}

}  // namespace lmn45::session
