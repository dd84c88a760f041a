// The simulator daemon's endpoint in the root and the messages on it.
//
// A daemon that serves a simulated scanner with serial S listens on the stream socket
// <root>/usb/S.sock and holds an exclusive lock on <root>/usb/S.lock for as long as it runs (the
// kernel drops the lock when the process ends, however it ends). The device is present while the
// lock is held and the socket exists: the daemon takes the lock, then moves its socket, already
// listening, into place; it removes the socket before it lets the lock go. S.lock is readable by
// every user, so the daemon makes it new (and holds it) each time before it moves it into place:
// a hold another user took on an older one keeps no daemon out. Daemons of one serial exclude
// each other with <root>/usb/S.serve, which only their user can open. Each connection is one open of the device: the daemon first sends an
// OpenResult, then takes Submit and Cancel messages and sends one Complete per submitted request.
//
// A message is a fixed 40-byte header, little-endian, followed by `length` payload bytes
// (request data out for Submit, data in for Complete).
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb/UsbDevice.h"

namespace lmn45::platform::usb {

enum class SimWireType : uint8_t { OpenResult = 1, Submit = 2, Cancel = 3, Complete = 4 };

struct SimWireMessage {
  SimWireType type = SimWireType::OpenResult;
  uint64_t id = 0;
  UsbRequest request;   // Submit
  UsbResult result;     // Complete; OpenResult uses result.error
};

inline constexpr size_t kSimWireHeaderSize = 40;
// Payloads above this are refused as malformed.
inline constexpr uint32_t kSimWireMaxPayload = 64u * 1024u * 1024u;

// The folder of the endpoints: <root>/usb, its name below the root, and its mode (every user
// may look whether a device is there; only the root's own processes make endpoints in it). The
// socket is for its daemon's user (and root) alone, the lock readable by every user.
inline constexpr char kSimEndpointFolderName[] = "usb";
inline constexpr mode_t kSimEndpointFolderMode = 0755;
std::string SimEndpointFolder();
std::string SimSocketPath(const std::wstring& serial);
std::string SimLockPath(const std::wstring& serial);
// The lock that keeps a second daemon from serving the serial: its daemon's user's alone (0600),
// so no other user can hold it.
std::string SimServeLockPath(const std::wstring& serial);

// The header of a message whose payload has payloadLength bytes.
void EncodeSimWireHeader(const SimWireMessage& message, uint32_t payloadLength, uint8_t (&header)[kSimWireHeaderSize]);
// Reads a header into message (without payload) and its payload length; false when malformed.
bool DecodeSimWireHeader(const uint8_t (&header)[kSimWireHeaderSize], SimWireMessage& message, uint32_t& payloadLength);
// The payload a message carries: request data out for Submit, data in for Complete, else none.
const std::vector<BYTE>* SimWirePayload(const SimWireMessage& message);
std::vector<uint8_t> EncodeSimWireMessage(const SimWireMessage& message);
// Blocking read of one whole message; false at end of stream, on an error or a malformed message.
bool ReadSimWireMessage(int fd, SimWireMessage& message);
// Writes one whole message (no SIGPIPE), its payload straight from the message; false when the
// peer is gone.
bool WriteSimWireMessage(int fd, const SimWireMessage& message);

// Sends all the parts, blocking (no SIGPIPE); false when the peer is gone.
bool SendAllParts(int fd, iovec* parts, int count);

// Whether the endpoint's socket is in place as a socket of the root's own (root's, or the root
// folder owner's; no link): another user's socket under the name is no device.
bool IsSimEndpointSocket(const std::wstring& serial);
// Whether a daemon holds the endpoint's lock now: the socket is the root's own, and so is the
// lock file (a regular file, no link), which its daemon holds.
bool IsSimEndpointLive(const std::wstring& serial);
// The serials of the endpoints in the folder whose daemon runs, sorted.
std::vector<std::wstring> LiveSimEndpoints();

}  // namespace lmn45::platform::usb
