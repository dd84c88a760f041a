/*
 * Checks for a staged drive tree by looking for one file in it, and words the hint for a root
 * without one. The Say and Refuse functions differ only in their text; both answer whether the
 * tree is there, and write nothing if it is.
 */
#include "platform/program/StagedRoot.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/fs/Root.h"

namespace lmn45::platform::program {
namespace {

// The path as a shell word: quoted unless it is made of characters that need no quoting.
std::string ShellWord(const std::string& path) {
  // An empty path is not plain, so it comes out as '' and remains a word.
  bool plain = !path.empty();
  for (char c : path) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                      c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@';
    plain = plain && safe;
  }
  if (plain) return path;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // reopens them: a'b becomes 'a'\''b'.
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Writes "<program>: <text>" to stderr; answers false, the root being unstaged.
bool SaidUnstaged(const std::string& program, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
  return false;
}

}  // namespace

bool RootHasStagedDriveTree() {
  const std::string driver = platform::fs::DriveFolder(L'c') + "/Program Files/Common Files/Kestrelon/lmn45lld.dll";
  struct stat info {};
  // lstat does not follow a link, so one whose target is missing still counts. Any failure counts
  // as unstaged.
  return ::lstat(driver.c_str(), &info) == 0;
}

std::string NoStagedDriveTreeText() {
  const std::string root = ShellWord(platform::fs::Root());
  return "the root " + root + " has no staged drive tree; make one with: mkdir -p " + root +
         " && cp -a build/plain/stage/. " + root + "/";
}

std::string NoStagedDriveTreeRefusal() {
  return NoStagedDriveTreeText() + " (or set LMN45_ROOT to the root that has one)";
}

bool SayWhenUnstaged(const std::string& program) {
  return RootHasStagedDriveTree() || SaidUnstaged(program, NoStagedDriveTreeText());
}

bool RefuseWhenUnstaged(const std::string& program) {
  return RootHasStagedDriveTree() || SaidUnstaged(program, NoStagedDriveTreeRefusal());
}

}  // namespace lmn45::platform::program
