// Whole scans through the whole stack, as lmn45scan runs them by default: the service control
// manager and simulated scanners as processes of the test's root, each scanner's HAL service
// instance installed and started by the device installation, and the scan job with the
// in-process HAL in this process.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "halinproc/testing/RunningStack.h"
#include "platform/testing/TempRoot.h"
#include "tools/scan/HostScanJob.h"
#include "tools/scan/ScanOptions.h"
#include "tools/scan/tests/Args.h"

namespace lmn45::tools::testing {

class ScanStack : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stack.Started()); }
  // Plugs in a simulated scanner with sheets in its feeder; its service instance runs after.
  void Plug(const std::string& serial, unsigned sheets, halinproc::testing::StackScanner* scanner = nullptr) {
    halinproc::testing::StackScanner plugged;
    std::string error;
    ASSERT_TRUE(stack.Plug(serial, {"--sheets", std::to_string(sheets)}, &plugged, &error)) << error;
    if (scanner) *scanner = plugged;
  }
  // Runs a scan job of the command line (its files go to outDir), set up by prepare first: its
  // exit code.
  int Scan(const std::string& line, std::ostringstream& out, std::ostringstream& err, HostScanJob** job = nullptr,
           const std::function<void(HostScanJob&)>& prepare = {}) {
    ScanOptions options;
    std::string error;
    EXPECT_EQ(ParseScanOptions(SplitArgs(line + " --out " + outDir), options, error), ParseResult::Ok) << error;
    m_job = std::make_unique<HostScanJob>(options, out, err);
    if (job) *job = m_job.get();
    if (prepare) prepare(*m_job);
    return m_job->Run();
  }

  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  halinproc::testing::RunningStack stack;
  std::string outDir = root.Path() + "/out";
  std::unique_ptr<HostScanJob> m_job;
};

}  // namespace lmn45::tools::testing
