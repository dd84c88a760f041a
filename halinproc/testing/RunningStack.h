// Test support: the whole stack of a test's root running as processes, as on a machine with
// scanners plugged in: the service control manager (lmn45scm), and per scanner a simulator
// (lmn45sim) whose arrival makes the device installation install, register and start the
// scanner's HAL service instance (and register the in-process HAL and the raster memory
// manager). The root must be a staged one made before. Its end checks that every process of it
// ended cleanly, and fails the running test where one did not.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/services/testing/ServiceTestSupport.h"

namespace lmn45::halinproc::testing {

// A scanner of the running stack, from its device key.
struct StackScanner {
  std::string serial;
  std::wstring halClsid;     // its service class, braced
  std::wstring serviceName;  // its service instance
};

class RunningStack {
 public:
  // Starts lmn45scm; Started() tells whether it got ready. The programs are this build's, or
  // those of the build tree that programTree names (the 64-bit stack of the 32-bit tree's tests).
  explicit RunningStack(const std::string& programTree = {});
  // Stop(); what did not end cleanly fails the running test.
  ~RunningStack();
  RunningStack(const RunningStack&) = delete;
  RunningStack& operator=(const RunningStack&) = delete;

  bool Started() const { return m_manager != nullptr; }
  // Stops the simulators, then the service instances of the plugged scanners through the
  // manager, then the manager: what did not end cleanly, one line each ("" when all did). A
  // simulator and the manager end cleanly with exit code 0; a service instance when the manager
  // records its stop with exit code 0 (a service process that ends without reporting its stop is
  // recorded with its process's exit code), its process ends, and its output (which the manager
  // keeps in its log) holds no sanitizer's report (the sanitizer tree's processes abort after
  // one, also at their exit, after they reported their stop).
  std::string Stop();
  // Stops the service instances and the manager as Stop() does, and fails the running test
  // where one did not end cleanly; the simulators stay.
  void StopManager();
  // Plugs in a simulator of the serial (with more lmn45sim options) and waits (bounded) until
  // its service instance runs and its device key names its classes. False with `error` set.
  bool Plug(const std::string& serial, const std::vector<std::string>& options, StackScanner* scanner,
            std::string* error);
  // Runs lmn45simctl for the scanner of the serial: its exit code; its output in `output`.
  static int SimCtl(const std::string& serial, const std::vector<std::string>& request, std::string* output = nullptr);

 private:
  std::string Program(const std::string& path) const { return m_programTree.empty() ? path : m_programTree + "/" + path; }
  std::string StopServicesAndManager();

  std::string m_programTree;
  std::unique_ptr<lmn45::testing::ProgramProcess> m_manager;
  std::vector<std::unique_ptr<lmn45::testing::ProgramProcess>> m_simulators;
  std::vector<std::wstring> m_services;  // of the plugged scanners
};

// The binding document of code 14 for a service class.
std::wstring BindingDocument(const std::wstring& halClsid);

}  // namespace lmn45::halinproc::testing
