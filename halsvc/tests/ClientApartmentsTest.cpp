// Several clients of the running service at once, each with its object's calls on its own
// apartment: a call that waits in the driver (pumping its thread's messages, as the driver's
// device and lock waits do) does not nest inside another client's call, and its end does not
// wait for the other's. The calls reach the driver one at a time, but for a lock's wait for the
// scanner: two clients' locks wait side by side, while a client's call waits for the end of
// another client's call that waits for the device. The calls are held and let go by the
// scripted driver, each handle on its own, so the order of the answers is what is checked, not
// how long anything took.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halsvc/tests/ScannerControlFixture.h"
#include "halsvc/tests/ScriptedDriverFiles.h"

namespace lmn45::halsvc::testing {
namespace {

constexpr DWORD kInfoCode = 0xA0000009u;
constexpr DWORD kLockCode = 0x90000001u;
constexpr DWORD kUnlockCode = 0x80000002u;

class ClientApartmentsTest : public ControlServiceFixture {
 protected:
  ClientApartmentsTest() : ControlServiceFixture(true) {}

  // A further client with the device opened (its handle is the next one).
  std::unique_ptr<ClientProcess> OpenedClient() {
    std::unique_ptr<ClientProcess> client = NewClient();
    EXPECT_EQ(ParseControlAnswer(client->Run(ControlCommand("14", "ui4:0", "empty", nullptr))).hr, 0u);
    return client;
  }

  // Whether the driver has been called with the code on the handle.
  static bool Called(DWORD code, ULONGLONG handle) {
    const std::string tag = " handle=" + std::to_string(handle) + " ";
    return WaitForScriptedCalls([&](const std::vector<std::string>& calls) {
      for (const std::string& line : calls)
        if (IsCallOf(line, code) && line.find(tag) != std::string::npos) return true;
      return false;
    });
  }
};

// A command's first word, and an answer's first two (the command and its HRESULT).
std::string Verb(const std::string& command) { return command.substr(0, command.find(' ')); }
std::string Head(const std::string& answer) { return answer.substr(0, answer.find(' ', answer.find(' ') + 1)); }

// Whatever a case leaves held goes on at its end, so that no client stays in a call.
struct ReleaseAtEnd {
  ~ReleaseAtEnd() { ReleaseScriptedCalls(); }
};

// One client's call waits in the driver; another client's call comes meanwhile and waits in the
// driver too. The first one's wait ends: its answer comes while the second still waits.
struct Case {
  const char* what;
  int outer;  // the client of the first call (0 holds the lock, 1 and 2 wait for it)
  std::string outerCommand;
  DWORD outerCode;
  int inner;
  std::string innerCommand;
  DWORD innerCode;
  bool innerAfterOuter;  // the second call reaches the driver only once the first has ended
};

TEST_F(ClientApartmentsTest, ACallWaitingInTheDriverHoldsUpNoOtherClientsCallNorItsEnd) {
  const Case cases[] = {
      {"a waiter's lock wait and the holder's device wait", 0, ControlCommand("4", "empty", "empty", nullptr),
       kInfoCode, 1, "lock 5000", kLockCode, true},
      {"two waiters' lock waits, each ending by its own time-out", 1, "lock 5000", kLockCode, 2, "lock 5000",
       kLockCode, false},
  };
  Open();
  ASSERT_EQ(m_client->Run("lock 100"), "lock 0x00000000");
  std::vector<ClientProcess*> clients{m_client.get()};
  std::unique_ptr<ClientProcess> first = OpenedClient(), second = OpenedClient();
  clients.push_back(first.get());
  clients.push_back(second.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseAtEnd releaseAtEnd;
    HoldScriptedCalls();
    ClearCalls();
    // The information call's device wait is a command's; the locks wait for the scanner.
    SetAnswers({{kInfoCode, true, -1, "", "", false, true}, {kLockCode, true, -1, "", "", false, true, true}});
    const ULONGLONG outerHandle = kFirstScriptedHandle + c.outer, innerHandle = kFirstScriptedHandle + c.inner;
    clients[c.outer]->Send(c.outerCommand);
    ASSERT_TRUE(Called(c.outerCode, outerHandle));
    clients[c.inner]->Send(c.innerCommand);
    if (!c.innerAfterOuter) {
      ASSERT_TRUE(Called(c.innerCode, innerHandle));
    }

    ReleaseScriptedCallsOf(outerHandle);
    EXPECT_EQ(Head(clients[c.outer]->Answer()), Verb(c.outerCommand) + " 0x00000000")
        << "the first call answers while the other's still waits";
    if (c.innerAfterOuter) {
      ASSERT_TRUE(Called(c.innerCode, innerHandle));
    }
    ReleaseScriptedCallsOf(innerHandle);
    EXPECT_EQ(Head(clients[c.inner]->Answer()), Verb(c.innerCommand) + " 0x00000000");
    SetAnswers({});
    for (int waiter : {1, 2}) EXPECT_EQ(clients[waiter]->Run("unlock"), "unlock 0x00000000");
  }
}

// A client's open waits (pumping) for the scanner that another client holds: meanwhile the
// holder's calls reach the driver and answer, its unlock among them, and the open answers once
// its wait ends.
TEST_F(ClientApartmentsTest, AnOpenWaitingForTheScannerHoldsUpNoOtherClientsCall) {
  Open();
  ASSERT_EQ(m_client->Run("lock 100"), "lock 0x00000000");
  std::unique_ptr<ClientProcess> waiter = NewClient();
  ReleaseAtEnd releaseAtEnd;
  HoldScriptedCalls();
  ClearCalls();
  SetAnswers({{kScriptedOpenCode, true, -1, "", "", false, true, true}});
  waiter->Send(ControlCommand("14", "ui4:0", "empty", nullptr));
  ASSERT_TRUE(Called(kScriptedOpenCode, 0));
  EXPECT_EQ(ParseControlAnswer(m_client->Run(ControlCommand("4", "empty", "empty", nullptr))).hr, 0u)
      << "the holder's call answers while the open waits";
  EXPECT_EQ(m_client->Run("unlock"), "unlock 0x00000000");
  EXPECT_TRUE(Called(kUnlockCode, kFirstScriptedHandle));
  ReleaseScriptedCallsOf(0);
  EXPECT_EQ(ParseControlAnswer(waiter->Answer()).hr, 0u);
  SetAnswers({});
}

}  // namespace
}  // namespace lmn45::halsvc::testing
