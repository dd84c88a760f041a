/*
 * Sorts command-line words into options and values, prints usage and errors, and names the root in
 * use. RootText and SayDefaultRoot share one test of whether LMN45_ROOT is set, so they cannot
 * disagree.
 */
#include "platform/program/CommandLine.h"

#include <cstdio>
#include <cstdlib>

#include "platform/fs/Root.h"

namespace lmn45::platform::program {
namespace {

bool RootIsNamed() {
  const char* named = std::getenv("LMN45_ROOT");
  // A variable set to empty text counts as not set.
  return named != nullptr && *named != 0;
}

}  // namespace

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

int WrongCommandLine(const std::string& program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n%s: '%s --help' shows the usage\n", program.c_str(), what.c_str(), program.c_str(),
               program.c_str());
  return kExitWrongCommandLine;
}

bool IsOptionWord(const std::string& word) {
  // "-" alone and "-5" can be values, while "-x", "--" and also "-.5" count as options.
  return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

std::string ValueProblem(const std::string& option, const char* next, const std::string& what) {
  if (next == nullptr) return option + " needs " + what;
  // A value that really begins with "-" and a letter is therefore refused.
  if (IsOptionWord(next)) return option + " needs " + what + ", not the option '" + next + "'";
  return {};
}

int Help(const std::string& usage) {
  std::fputs(usage.c_str(), stdout);
  return 0;
}

std::string RootText() {
  return platform::fs::Root() + (RootIsNamed() ? " (LMN45_ROOT)" : " (LMN45_ROOT is not set)");
}

void SayDefaultRoot(const std::string& program) {
  if (RootIsNamed()) return;
  std::fprintf(stderr, "%s: LMN45_ROOT is not set; using the root %s\n", program.c_str(),
               platform::fs::Root().c_str());
}

}  // namespace lmn45::platform::program
