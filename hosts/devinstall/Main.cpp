// lmn45devinstall <device interface path>: installs the HAL service instance of a scanner of
// the model that has arrived (the plug-and-play stand-in runs it). Exit code: the Win32 error.
// lmn45devinstall --register-32 <module path>: registers an in-process module in the 32-bit
// view (the installation starts it so, as a 32-bit process). Exit code 0, or 1 on failure.
// lmn45devinstall --remove <service name>: removes that HAL service instance (its service, its
// registration and its copy). Exit code 0, 3 when it is no instance of a device, 1 on failure.
// A wrong command line is named with a hint to --help (exit code 2).
#include <cstdio>
#include <string>

#include "platform/base/WinError.h"

#include "hosts/devinstall/DeviceInstall.h"
#include "platform/base/Utf.h"
#include "platform/program/CommandLine.h"

namespace {

constexpr char kUsage[] =
    "usage: lmn45devinstall DEVICE-INTERFACE-PATH\n"
    "       lmn45devinstall --register-32 MODULE-PATH\n"
    "       lmn45devinstall --remove SERVICE-NAME\n"
    "       lmn45devinstall --help\n"
    "Installs the HAL service instance of a scanner that has arrived in the root $LMN45_ROOT (the\n"
    "plug-and-play stand-in runs it; exit code: the Windows error), or registers an in-process\n"
    "module in the 32-bit view (exit code 0, or 1 on failure), or removes a HAL service instance\n"
    "(its service, registration and copy; exit code 0, 3 when it is no instance, 1 on failure).\n";

int Wrong(const std::string& what) { return lmn45::platform::program::WrongCommandLine("lmn45devinstall", what); }

// What is wrong with the words after the option argv[1], which takes one value: empty when
// it has that value and nothing else.
std::string OneValue(int argc, char** argv, const std::string& what) {
  if (argc > 3) return "unexpected word '" + std::string(argv[3]) + "'";
  return lmn45::platform::program::ValueProblem(argv[1], argv[2], what);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (lmn45::platform::program::IsHelp(first)) return lmn45::platform::program::Help(kUsage);
  if (first == "--register-32") {
    if (const std::string problem = OneValue(argc, argv, "a module path"); !problem.empty()) return Wrong(problem);
    HRESULT hr = lmn45::outside::RegisterModule(lmn45::platform::FromUtf8(argv[2]));
    if (FAILED(hr)) std::fprintf(stderr, "lmn45devinstall: %s: 0x%08X\n", argv[2], static_cast<unsigned>(hr));
    return SUCCEEDED(hr) ? 0 : 1;
  }
  if (first == "--remove") {
    if (const std::string problem = OneValue(argc, argv, "a service name"); !problem.empty()) return Wrong(problem);
    DWORD rc = lmn45::outside::RemoveDeviceService(lmn45::platform::FromUtf8(argv[2]));
    if (rc == ERROR_NOT_FOUND) return lmn45::outside::kNoInstance;
    if (rc != 0) std::fprintf(stderr, "lmn45devinstall: %s not removed: error 0x%08X\n", argv[2], static_cast<unsigned>(rc));
    return rc == 0 ? 0 : 1;
  }
  if (argc < 2) return Wrong("no device interface path");
  if (first.rfind('-', 0) == 0) return Wrong("unknown option '" + first + "'");
  if (argc > 2) return Wrong("unexpected word '" + std::string(argv[2]) + "'");
  DWORD rc = lmn45::outside::InstallDeviceService(lmn45::platform::FromUtf8(argv[1]));
  if (rc != 0) std::fprintf(stderr, "lmn45devinstall: %s: error %u\n", argv[1], static_cast<unsigned>(rc));
  return static_cast<int>(rc);
}
