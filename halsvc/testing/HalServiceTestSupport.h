// Test support: the staged lmn45halsvc placed under an instance name in the root's drive tree
// and run there, as the device installation places and runs it.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc::testing {

// Places the staged program at the Windows path (a link to the built file); false on failure.
bool PlaceInstance(const std::wstring& windowsPath);
// Places it and runs it with the arguments to its end: the exit code as the process reports it
// (8 bits), -1000 when it cannot run.
int RunInstance(const std::wstring& windowsPath, const std::vector<std::string>& arguments);

// Checks (gtest expectations) that each ended with exit code 0: a service that fails, crashes
// or leaks (the sanitizer's exit) fails the test. `who` names the caller in the message.
void ExpectCleanEnds(const std::vector<DWORD>& exitCodes, const std::string& who);

// A client process of the tests (halsvctestclient) talking through its standard streams.
class ClientProcess {
 public:
  explicit ClientProcess(const std::wstring& clsid);
  // Ends it when it still runs: it releases its object and, when it started the service as a
  // plain local server, waits for the service to end, which must end with exit code 0.
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  void Send(const std::string& command);
  // The next answer line (bounded wait of 30 s), or empty.
  std::string Answer();
  // Sends and waits for its answer.
  std::string Run(const std::string& command) {
    Send(command);
    return Answer();
  }
  void Kill();

 private:
  int m_pid = -1;
  int m_in = -1, m_out = -1;
  std::string m_buffer;
};

}  // namespace lmn45::halsvc::testing
