// The control channel of a running lmn45sim: a Unix-domain socket of the packet kind at
// <root>/sim/<serial>.control. A client connects, sends one request (its words separated by
// spaces, UTF-8, at most kMaxControlRequest bytes) and receives one answer: "ok " and what the
// simulator did, or "error " and why it did nothing. Only processes of the daemon's own user
// (or the superuser) are answered.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace lmn45::sim {

inline constexpr size_t kMaxControlRequest = 256;
inline constexpr size_t kMaxControlAnswer = 4096;

// "<root>/sim/<serial>.control".
std::string ControlSocketPath(const std::wstring& serial);

class ControlServer {
 public:
  // Answers each request with handler(request text), on a thread of its own, one at a time.
  // Null with the reason when the socket cannot be made. A socket that a killed daemon left is
  // replaced: the caller serves the serial already, so no other daemon uses it.
  static std::unique_ptr<ControlServer> Start(const std::wstring& serial,
                                              std::function<std::string(const std::string&)> handler,
                                              std::string& error);
  // Removes the socket and ends the thread.
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

 private:
  struct Impl;
  explicit ControlServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

enum class ControlCallResult {
  Answered,    // answer holds the simulator's answer
  NotRunning,  // no simulator serves the serial in this root
  Failed,      // the channel failed; answer says how
};

// Sends one request to the simulator of the serial and waits for its answer (at most
// timeoutMs, a guard against a stopped daemon).
ControlCallResult CallControl(const std::wstring& serial, const std::string& request, std::string& answer,
                              int timeoutMs = 10000);

}  // namespace lmn45::sim
