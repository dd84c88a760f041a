// The firmware updater of the panels' tests: records its process id and arguments in
// $LMN45_ROOT/updater.args (and its process id as a line of $LMN45_ROOT/updater.starts) and
// ends as $LMN45_ROOT/updater.script tells: with the exit code written there (-1 included),
// or, for "hang [CODE]", with CODE (default 0) once $LMN45_ROOT/updater.release exists.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process/Process.h"

int main(int argc, char** argv) {
  const char* root = std::getenv("LMN45_ROOT");
  if (root == nullptr) return 3;
  std::string folder(root);
  {
    std::ofstream args(folder + "/updater.args.tmp");
    args << getpid() << "\n";
    for (int i = 1; i < argc; ++i) args << argv[i] << "\n";
  }
  std::filesystem::rename(folder + "/updater.args.tmp", folder + "/updater.args");
  std::ofstream(folder + "/updater.starts", std::ios::app) << getpid() << "\n";
  std::string script;
  std::string code = "0";
  std::ifstream(folder + "/updater.script") >> script >> code;
  if (script == "hang") {
    // Bounded: a test that forgets to release it does not leave it behind for long.
    for (int i = 0; i < 12000 && !std::filesystem::exists(folder + "/updater.release"); ++i) usleep(10000);
    ExitProcess(static_cast<UINT>(std::strtol(code.c_str(), nullptr, 10)));
  }
  ExitProcess(static_cast<UINT>(std::strtol(script.c_str(), nullptr, 10)));
}
