/*
 * Resolves the root path afresh from environment variables, with one mutex shared by lookup and
 * setter; the owner check and the drive paths build on that result, so they follow a changed root.
 */
#include "platform/fs/Root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cwctype>
#include <mutex>

namespace lmn45::platform::fs {

namespace {

// The environment's root variables are read and set under it.
std::mutex g_rootVariables;

std::string WithoutTrailingSlashes(std::string path) {
  // Stops at one character, so "/srv/x//" becomes "/srv/x" while "//" stays "/".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// The result points into the environment, so the caller keeps g_rootVariables locked until it has
// copied the text.
const char* NonEmpty(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? value : nullptr;
}

}  // namespace

std::string Root() {
  std::lock_guard<std::mutex> guard(g_rootVariables);
  if (const char* root = NonEmpty("LMN45_ROOT")) {
    return WithoutTrailingSlashes(root);
  }
  if (const char* data = NonEmpty("XDG_DATA_HOME")) {
    return WithoutTrailingSlashes(data) + "/lmn45";
  }
  if (const char* home = NonEmpty("HOME")) {
    return WithoutTrailingSlashes(home) + "/.local/share/lmn45";
  }
  return "/tmp/lmn45-" + std::to_string(getuid());
}

void SetRootVariable(const char* path) {
  std::lock_guard<std::mutex> guard(g_rootVariables);
  if (path)
    setenv("LMN45_ROOT", path, 1);
  else
    unsetenv("LMN45_ROOT");
}

uid_t RootOwner() {
  struct stat status {};
  // stat follows links, so a linked root yields its target's owner.
  return stat(Root().c_str(), &status) == 0 ? status.st_uid : 0;
}

bool IsRootKeeper(uid_t user) { return user == 0 || user == RootOwner(); }

std::string DriveFolder(wchar_t driveLetter) {
  std::string root = Root();
  // A root of "/" already ends in the separator: drive C gives "/drive_c".
  if (root != "/") {
    root += '/';
  }
  root += "drive_";
  root += static_cast<char>(std::towlower(static_cast<wint_t>(driveLetter)));
  return root;
}

}  // namespace lmn45::platform::fs
