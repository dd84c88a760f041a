// The manager's socket in the root and the messages on it.
//
// The daemon lmn45scm of a root listens on <root>/scm/scm.sock (SOCK_SEQPACKET: one message a
// packet) and holds an exclusive lock on <root>/scm/scm.lock while it runs, so that one daemon
// serves a root and a socket left by a killed one is replaced. Clients send one request and
// read one reply. A service process sends Hello first; the connection then stays its channel:
// the daemon sends Control messages, the service answers each with ControlDone and sends
// Status and device-notification messages whenever it likes.
//
// A message: a 32-bit type, then its fields: 32-bit numbers little-endian, strings as a 32-bit
// count of UTF-16 units and the UTF-16LE units, byte blocks as a 32-bit length and the bytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services/Services.h"

namespace lmn45::platform::services {

enum class ScmMessage : uint32_t {
  // client -> daemon; each answered by Reply (error, then the fields named)
  OpenManager = 1,     // access
  OpenService = 2,     // name, access -> canonical name
  CreateService = 3,   // ServiceConfig fields -> canonical name
  DeleteService = 4,   // name
  StartService = 5,    // name, argument count, arguments
  ControlService = 6,  // name, control -> status
  QueryStatus = 7,     // name -> status
  QueryConfig = 8,     // name -> ServiceConfig fields
  InjectPower = 9,     // event type -> delivered
  InjectSession = 10,  // event type, session id -> delivered
  ListServices = 11,   // -> count, then name, display name, status per service
  Reply = 12,
  // service process -> daemon
  Hello = 20,               // service name -> Reply: error, argument count, arguments
  Status = 21,              // status (SERVICE_STATUS fields)
  DeviceRegister = 22,      // id, flags, class GUID (16 bytes)
  DeviceUnregister = 23,    // id
  ControlDone = 24,         // sequence, result
  // daemon -> service process
  Control = 30,  // sequence, control, event type, event data
};

inline constexpr size_t kScmMaxMessage = 64 * 1024;

class WireWriter {
 public:
  // A message of that type; without one, a block of fields that a message carries as bytes.
  explicit WireWriter(ScmMessage type) { U32(static_cast<uint32_t>(type)); }
  WireWriter() = default;
  WireWriter& U32(uint32_t value);
  WireWriter& String(const std::wstring& text);
  WireWriter& Bytes(const std::vector<uint8_t>& bytes);
  WireWriter& Strings(const std::vector<std::wstring>& list);
  WireWriter& Status(const SERVICE_STATUS_PROCESS& status);
  const std::vector<uint8_t>& Data() const { return m_data; }

 private:
  std::vector<uint8_t> m_data;
};

// Reads fields in order; a read past the end, or a count beyond what is left, sets Failed()
// and answers zero or empty from then on.
class WireReader {
 public:
  WireReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint32_t U32();
  std::wstring String();
  std::vector<uint8_t> Bytes();
  std::vector<std::wstring> Strings();
  SERVICE_STATUS_PROCESS Status();
  bool Failed() const { return m_failed; }
  bool AtEnd() const { return m_at == m_size; }

 private:
  bool Take(size_t size);
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
  bool m_failed = false;
};

// A service's configuration as the database keeps it.
struct ServiceConfig {
  std::wstring name;
  std::wstring displayName;
  DWORD serviceType = SERVICE_WIN32_OWN_PROCESS;
  DWORD startType = SERVICE_DEMAND_START;
  DWORD errorControl = SERVICE_ERROR_NORMAL;
  std::wstring binaryPath;
  std::wstring loadOrderGroup;
  std::vector<std::wstring> dependencies;
  std::wstring startName = L"LocalSystem";
};
void WriteConfig(WireWriter& writer, const ServiceConfig& config);
ServiceConfig ReadConfig(WireReader& reader);

// <root>/scm, its name below the root and its mode (every user may look in, only the manager
// writes), its socket and its lock.
inline constexpr char kScmFolderName[] = "scm";
inline constexpr mode_t kScmFolderMode = 0755;
std::string ScmFolder();
std::string ScmSocketPath();
std::string ScmLockPath();

// A connected socket to the daemon (close-on-exec), or -1 when no daemon serves the root.
int ConnectToManager();
bool SendPacket(int fd, const std::vector<uint8_t>& packet);
// One packet; false at end of stream or on an error.
bool ReceivePacket(int fd, std::vector<uint8_t>& packet);

// Without waiting: a packet, nothing yet, or the end of the connection (its end of stream, an
// error, or a packet longer than any message).
enum class Received { Packet, Nothing, Closed };
Received ReceivePacketNow(int fd, std::vector<uint8_t>& packet);
// Without waiting: the packet went whole, the peer's side is full, or the connection failed.
enum class Sent { Whole, Full, Failed };
Sent SendPacketNow(int fd, const std::vector<uint8_t>& packet);

// The reply of one request: its error (RPC_S_SERVER_UNAVAILABLE when no daemon answered or
// the reply was malformed) and its fields after the error.
struct ManagerReply {
  DWORD error = RPC_S_SERVER_UNAVAILABLE;
  std::vector<uint8_t> packet;
  WireReader Fields() const;
  static constexpr size_t kFieldsAt = 8;  // type and error
};
// One request on a fresh connection.
ManagerReply CallManager(const WireWriter& request);

}  // namespace lmn45::platform::services
