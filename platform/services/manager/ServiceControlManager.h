// The service control manager of a root (the daemon lmn45scm runs one; tests may run one in
// their own process): serves the manager's socket, starts and watches the service processes,
// delivers controls and device, power and session events to them.
//
// Time-outs count on the platform clock (platform/clock): a service process must connect its
// dispatcher within 30 s of its start, a handler must return within 30 s, and when the manager
// stops, services have 20 s to stop after SHUTDOWN before they are killed.
//
// One loop serves every connection and never waits for one: a message that a peer's side has
// no room for waits in the connection's queue of at most 64 messages; a connection whose queue
// overflows, or that has taken none of its messages for 5 s, is closed, and so is a client's
// that has had no request in progress for 10 s. One user holds at most 256 connections at once
// (each user counted apart, root too); more are refused. When no descriptor is left for a
// connection, the waiting ones wait 250 ms (real time) before the manager looks again.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace lmn45::platform::services {

inline constexpr unsigned kServiceStartTimeoutMs = 30000;
inline constexpr unsigned kServiceControlTimeoutMs = 30000;
inline constexpr unsigned kServiceShutdownTimeoutMs = 20000;
inline constexpr size_t kConnectionQueueMessages = 64;
inline constexpr unsigned kConnectionStallTimeoutMs = 5000;
inline constexpr unsigned kClientIdleTimeoutMs = 10000;
inline constexpr size_t kConnectionsPerUser = 256;
inline constexpr int kAcceptPauseMs = 250;

class ServiceControlManager {
 public:
  // Takes the root's lock and socket (replacing one a killed daemon left), takes over the
  // service processes a previous daemon started that still live (by process id and start
  // time), marks the others stopped, starts the automatic services, and takes every device
  // present as arriving (its installation runs, services that watch devices hear of it). Null
  // with a reason when another daemon serves the root or the socket cannot be made.
  static std::unique_ptr<ServiceControlManager> Start(std::string* error);
  // Stops: SHUTDOWN to every service that accepts it, the 20 s for them to stop, then the
  // remaining service processes are killed; the socket is removed.
  ~ServiceControlManager();
  ServiceControlManager(const ServiceControlManager&) = delete;
  ServiceControlManager& operator=(const ServiceControlManager&) = delete;

  struct Impl;

 private:
  explicit ServiceControlManager(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace lmn45::platform::services
