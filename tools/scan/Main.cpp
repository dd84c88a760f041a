// lmn45scan: scans through the in-process HAL and the scanner's HAL service, or with --stack
// driver through the driver's exports (see --help). Everything is the one installed in the root
// ($LMN45_ROOT); the driver is loaded as the HAL service loads it.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/program/CommandLine.h"
#include "tools/scan/DriverClient.h"
#include "tools/scan/HostScanJob.h"
#include "tools/scan/RootState.h"
#include "tools/scan/ScanJob.h"
#include "tools/scan/ScanOptions.h"
#include "tools/scan/StopSignals.h"

int main(int argc, char** argv) {
  using namespace lmn45::tools;
  ScanOptions options;
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  switch (ParseScanOptions(args, options, error)) {
    case ParseResult::Help:
      return lmn45::platform::program::Help(UsageText());
    case ParseResult::Error:
      return lmn45::platform::program::WrongCommandLine("lmn45scan", error);
    case ParseResult::Ok:
      break;
  }
  lmn45::platform::program::SayDefaultRoot("lmn45scan");
  CatchStopSignals();
  if (const std::string missing = RootWithoutStage(); !missing.empty()) {
    std::cerr << "lmn45scan: " << missing << "\n";
    return kExitLocalFailure;
  }
  if (options.stack == Stack::Hal) {
    HostScanJob job(options, std::cout, std::cerr);
    job.SetProgressInPlace(isatty(STDERR_FILENO) != 0);
    return job.Run();
  }
  std::unique_ptr<DriverClient> client =
      DriverClient::Load(kDriverPath, error);
  if (client == nullptr) {
    std::cerr << "lmn45scan: " << error << "\n";
    return kExitLocalFailure;
  }
  ScanJob job(*client, options, std::cout, std::cerr);
  job.SetProgressInPlace(isatty(STDERR_FILENO) != 0);
  return job.Run();
}
