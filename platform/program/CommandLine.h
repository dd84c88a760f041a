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

// Writes the usage to stdout; answers 0.
int Help(const std::string& usage);

// The root of this process and where it comes from: "/x (LMN45_ROOT)", or
// "/home/u/.local/share/lmn45 (LMN45_ROOT is not set)".
std::string RootText();

// Writes "<program>: LMN45_ROOT is not set; using the root <root>" to stderr when LMN45_ROOT
// names no root; nothing otherwise.
void SayDefaultRoot(const std::string& program);

}  // namespace lmn45::platform::program
