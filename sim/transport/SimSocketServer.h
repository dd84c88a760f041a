// Serves a simulated scanner to other processes on its endpoint in the root (the socket and lock
// of platform/usb/SimSocketWire.h): each connection is one open of the device, and the usb
// stand-in of any process that uses the same root finds the device present and opens it.
#pragma once

#include <memory>
#include <string>

#include "sim/transport/SimDevice.h"

namespace lmn45::sim {

class SimSocketServer {
 public:
  // Takes the device's endpoint and serves it; null with a reason when another process serves
  // the same serial or the endpoint cannot be made.
  static std::unique_ptr<SimSocketServer> Start(std::shared_ptr<SimDevice> device, std::string* error);
  // While the device is unplugged (SimDevice::Unplug) its socket is gone, so no process finds
  // it; plugged in again, it listens anew. The lock stays with this server throughout.
  // Unplugs: removes the socket, ends every connection (their requests end as on a removed
  // device), lets the lock go.
  ~SimSocketServer();
  SimSocketServer(const SimSocketServer&) = delete;
  SimSocketServer& operator=(const SimSocketServer&) = delete;

  // Connections open now.
  size_t Connections() const;

 private:
  struct Impl;
  explicit SimSocketServer(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> m_impl;  // shared with the device's presence listener
};

}  // namespace lmn45::sim
