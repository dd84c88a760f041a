// A command line for the tests, written as one string of words.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace lmn45::tools::testing {

inline std::vector<std::string> SplitArgs(const std::string& line) {
  std::vector<std::string> args;
  std::istringstream in(line);
  for (std::string word; in >> word;) args.push_back(word);
  return args;
}

}  // namespace lmn45::tools::testing
