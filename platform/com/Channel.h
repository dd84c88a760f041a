// The transport of out-of-process calls: one SOCK_SEQPACKET Unix socket per class in the root
// ($LMN45_ROOT/com/{CLSID}, or a user's folder below it: ClassServers.h), one connection per
// client object. A message is a header
// (total length, kind, call id: 32-bit little-endian each) and its body, sent as one record or,
// when longer than a record may be, as consecutive records of at most kRecordBytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Guid.h"

namespace lmn45::com::channel {

inline constexpr size_t kRecordBytes = 64 * 1024;
inline constexpr size_t kHeaderBytes = 12;
// The longest message accepted: a 64 MiB array with room for the rest of a call.
inline constexpr uint32_t kMaxMessageBytes = (64u << 20) + (1u << 20);

enum class MessageKind : uint32_t { Bind = 1, QueryInterface = 2, Call = 3, Reply = 4 };

// The socket path of a class, in the folder of those who may serve it (ClassServers.h).
std::string ClassSocketPath(REFCLSID clsid);

// A listening socket at path in a class folder (made when missing; a stale file there is
// replaced), which takes connections without blocking; -1 with errno on failure.
int Listen(const std::string& path);
// A connection to the listener at path; -1 with errno (ENOENT, ECONNREFUSED: nobody listens).
int Connect(const std::string& path);
// Whether a listener at path takes a connection now (the connection is closed at once).
bool TakesConnections(const std::string& path);

// Fills in the message's total length.
void FillLength(std::vector<uint8_t>& message);
// Fills in the total length and sends the message; false when the peer is gone.
bool Send(int fd, std::vector<uint8_t>& message);

enum class Received { Message, Closed, Malformed };
// Receives one message into buffer (grown as needed, never shrunk); *length its size.
Received Receive(int fd, std::vector<uint8_t>& buffer, size_t* length);

// One message received in steps, as much as has arrived each time (the receiving side of a
// connection that must not wait for the rest of a message).
class MessageReader {
 public:
  enum class Step { Message, Pending, Closed, Malformed };
  // Takes what has arrived without waiting. Message: Take() holds a whole message; Pending:
  // more is to come.
  Step Continue(int fd);
  // The whole message (its buffer passes to the caller) and its length; the reader starts anew.
  std::vector<uint8_t> Take(size_t* length);
  // Gives a buffer back for the next message, so that steady traffic allocates nothing.
  void Recycle(std::vector<uint8_t> buffer);

 private:
  std::vector<uint8_t> m_buffer;
  size_t m_have = 0;
  uint32_t m_total = 0;  // 0 until the first record has come
};

// The process and user on the other end of a connection.
struct PeerCredentials {
  uint32_t processId = 0;
  uint32_t userId = 0;
};
bool GetPeerCredentials(int fd, PeerCredentials* peer);

// A message with room for the header; the body follows.
std::vector<uint8_t> NewMessage(MessageKind kind);

}  // namespace lmn45::com::channel
