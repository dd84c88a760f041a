// A running service instance for the control tests: the service control manager and a
// simulated scanner give the device its key, the instance is registered (by this process, as
// its -RegServer run does) as a plain local server that COM starts for the first client, and
// a client process holds an object with its process id told. With the scripted driver the
// instance loads it in place of the driver; the raster memory manager and the diagnostics log
// (every level of the scanner objects) are installed in the root.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halsvc/testing/HalServiceTestSupport.h"
#include "halsvc/tests/ScriptedDriver.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::halsvc::testing {

// What one control call answered: its HRESULT and the rest of the client's answer line.
struct ControlAnswer {
  unsigned hr = 0;
  std::string rest;
};

class ControlServiceFixture : public ::testing::Test {
 protected:
  explicit ControlServiceFixture(bool scriptedDriver) : m_scripted(scriptedDriver) {}
  void SetUp() override;
  void TearDown() override;

  // "ctl <word> <in> <out> [<xml>]" in the client; the xml is escaped here.
  ControlAnswer Control(const std::string& word, const std::string& in, const std::string& out,
                        const std::string* xml = nullptr);
  ControlAnswer Control(const std::string& word, const std::string& in, const std::string& out, const std::string& xml) {
    return Control(word, in, out, &xml);
  }
  // The command line of Control, and the answer line of one split (a line that is no answer
  // adds a failure).
  static std::string ControlCommand(const std::string& word, const std::string& in, const std::string& out,
                                    const std::string* xml);
  static ControlAnswer ParseControlAnswer(const std::string& line);

  // Opens the device (code 14) and forgets the driver calls so far.
  void Open() {
    ASSERT_EQ(Control("14", "ui4:0", "empty").hr, 0u);
    ClearCalls();
  }
  // The scripted driver's record of calls since the last ClearCalls, one line each.
  std::vector<std::string> Calls() const;
  void ClearCalls() const;
  void SetAnswers(const std::vector<ScriptedAnswer>& answers) const;
  // The diagnostics log of the root.
  std::string Log() const;
  // Stops the simulator (its state file stays).
  void StopSimulator();

  std::unique_ptr<ClientProcess> NewClient();

  bool m_scripted;
  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  std::unique_ptr<lmn45::testing::ProgramProcess> m_manager, m_simulator;
  std::wstring m_clsid, m_symbolicName;
  std::unique_ptr<ClientProcess> m_client;
};

inline constexpr char kSimulatorSerial[] = "HALCTL01";

// The scripted driver's first device handle as its records print it, and the record of one
// call (ScriptedDriver.h).
inline const std::string kHandle = "handle=" + std::to_string(kFirstScriptedHandle);
inline std::string Call(const std::string& code, const std::string& handle, const std::string& in,
                              const std::string& bytes, const std::string& out) {
  return code + " " + handle + " in=" + in + " bytes=" + bytes + " out=" + out;
}

}  // namespace lmn45::halsvc::testing
