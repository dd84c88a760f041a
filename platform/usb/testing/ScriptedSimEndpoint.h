// A simulator endpoint in the test's root that the test drives by hand: it takes one
// connection, answers the open, keeps every message the host sends and answers nothing unless
// the test says so: a scanner that has stopped answering, whose late answers the test sends.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/SimSocketWire.h"

namespace lmn45::testing {

class ScriptedSimEndpoint {
 public:
  explicit ScriptedSimEndpoint(const std::wstring& serial);
  ~ScriptedSimEndpoint();
  ScriptedSimEndpoint(const ScriptedSimEndpoint&) = delete;
  ScriptedSimEndpoint& operator=(const ScriptedSimEndpoint&) = delete;

  // The device interface path that opens it.
  std::wstring Path() const;
  // Until the host has sent n messages; false after a bound that only a broken host reaches.
  bool AwaitMessages(size_t n);
  std::vector<platform::usb::SimWireMessage> Messages();
  // Sends the completion of the host's request id, with data in.
  void Complete(uint64_t id, std::vector<BYTE> data, DWORD error = 0);

  // Runs call on a thread while the device stays silent. True when it ended by itself; false
  // when it had not ended after a bound, in which case every request the host submitted is
  // answered (with nothing) so that the call can end, and it is awaited.
  bool EndsWhileSilent(const std::function<void()>& call);

 private:
  void Serve();

  std::wstring m_serial;
  int m_lockFd = -1;
  int m_listenFd = -1;
  int m_connectionFd = -1;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<platform::usb::SimWireMessage> m_messages;
  std::thread m_thread;
};

}  // namespace lmn45::testing
