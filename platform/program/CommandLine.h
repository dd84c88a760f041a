// The command-line conventions of the suite's programs. A wrong word is named in one line on
// stderr, with a hint to --help on the next, and the program exits with 2; --help prints the
// usage on stdout and exits with 0. A program that runs without LMN45_ROOT says which root it
// uses, so that nobody works in a root of the home folder without knowing it.
#pragma once

#include <string>

namespace lmn45::platform::program {

constexpr int kExitWrongCommandLine = 2;

// "--help" or "-h".
bool IsHelp(const std::string& word);

// Writes "<program>: <what>" and "<program>: '<program> --help' shows the usage" to stderr;
// answers kExitWrongCommandLine.
int WrongCommandLine(const std::string& program, const std::string& what);

// Whether a word is written as an option ("--simplex", "-h"): "-" and more, but not a negative
// number.
bool IsOptionWord(const std::string& word);

// What keeps `next`, the word after the option `option` (nullptr: there is none), from being
// that option's value: "<option> needs <what>" when there is none, and "<option> needs <what>,
// not the option '<next>'" when it is an option word, which means the value was left out;
// empty when it can be the value. what: "a value", "a module path", ...
std::string ValueProblem(const std::string& option, const char* next, const std::string& what = "a value");

// Writes the usage to stdout; answers 0.
int Help(const std::string& usage);

// The root of this process and where it comes from: "/x (LMN45_ROOT)", or
// "/home/u/.local/share/lmn45 (LMN45_ROOT is not set)".
std::string RootText();

// Writes "<program>: LMN45_ROOT is not set; using the root <root>" to stderr when LMN45_ROOT
// names no root; nothing otherwise.
void SayDefaultRoot(const std::string& program);

}  // namespace lmn45::platform::program
