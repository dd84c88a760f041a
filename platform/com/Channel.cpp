/*
 * Moves length-prefixed messages over sequenced-packet Unix sockets. A sender starts with
 * NewMessage, appends the body and calls Send, which fills in the length and cuts the message into
 * records. Receive waits until a whole message is there, while MessageReader keeps a partial one
 * between steps that do not wait. Both take the total length from the first record and check its
 * range before sizing the buffer for the rest.
 */
#include "platform/com/Channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/com/ClassServers.h"
#include "platform/fs/SharedFolder.h"

namespace lmn45::com::channel {
namespace {

bool MakeAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The terminating null must fit too, so a path as long as sun_path is refused rather than cut
  // short.
  if (path.size() >= sizeof address->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Built byte by byte, so host byte order and alignment do not matter: 00 00 01 00 gives 65536.
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// One record into buffer at offset, at most room bytes: its size, 0 at the end, -1 when the
// socket failed (or, with MSG_DONTWAIT, nothing has come: EAGAIN); *truncated when the record was
// longer than room.
ssize_t ReceiveRecord(int fd, uint8_t* at, size_t room, bool* truncated, int flags = 0) {
  iovec io{at, room};
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  for (;;) {
    // The kernel discards the part of a record that does not fit, so a truncated record cannot be
    // completed by reading again.
    ssize_t n = recvmsg(fd, &header, flags);
    if (n < 0 && errno == EINTR) continue;
    *truncated = n >= 0 && (header.msg_flags & MSG_TRUNC) != 0;
    return n;
  }
}

}  // namespace

std::string ClassSocketPath(REFCLSID clsid) { return detail::SocketPathIn(detail::HomeOf(clsid), clsid); }

int Listen(const std::string& path) {
  sockaddr_un address;
  if (!MakeAddress(path, &address)) return -1;
  detail::ClassHome home;
  // Yields the home whose folder is opened below; a path outside the class folders is refused.
  if (!detail::HomeOfSocketPath(path, &home)) {
    errno = EINVAL;
    return -1;
  }
  platform::fs::FileDescriptor folder = detail::OpenClassFolder(home, true);
  if (!folder.Valid()) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  std::string name = path.substr(path.find_last_of('/') + 1);
  // A socket's file outlives its process, and bind fails on a name that exists. Nothing here
  // checks whether a listener still uses the name, so the caller must hold the class's
  // registration lock.
  unlinkat(folder.Get(), name.c_str(), 0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, SOMAXCONN) != 0) {
    // Saved because close may overwrite errno, which the caller reads.
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  // Every local user may connect: who may call is decided per connection (its credentials).
  if (!platform::fs::ChangeModeIn(folder.Get(), name.c_str(), 0666, S_IFSOCK, geteuid())) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int Connect(const std::string& path) {
  sockaddr_un address;
  if (!MakeAddress(path, &address)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (errno != EINTR) break;
  }
  int error = errno;
  close(fd);
  errno = error;
  return -1;
}

bool TakesConnections(const std::string& path) {
  int fd = Connect(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::vector<uint8_t> NewMessage(MessageKind kind) {
  std::vector<uint8_t> message(kHeaderBytes, 0);
  uint32_t k = static_cast<uint32_t>(kind);
  // The kind fills bytes 4 to 7, low byte first: Call gives 03 00 00 00. Bytes 0 to 3 wait for
  // FillLength, and the call id in bytes 8 to 11 starts as 0.
  for (int i = 0; i < 4; ++i) message[4 + i] = static_cast<uint8_t>(k >> (8 * i));
  return message;
}

void FillLength(std::vector<uint8_t>& message) {
  uint32_t total = static_cast<uint32_t>(message.size());
  for (int i = 0; i < 4; ++i) message[i] = static_cast<uint8_t>(total >> (8 * i));
}

bool Send(int fd, std::vector<uint8_t>& message) {
  FillLength(message);
  size_t sent = 0;
  while (sent < message.size()) {
    // A message of 150000 bytes goes out as records of 65536, 65536 and 18928 bytes.
    size_t chunk = std::min(kRecordBytes, message.size() - sent);
    // With MSG_NOSIGNAL a closed peer gives an error instead of a SIGPIPE that would end the
    // process.
    ssize_t n = send(fd, message.data() + sent, chunk, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A false return may come after some records have gone out, so the connection cannot be used
    // for another message.
    if (n != static_cast<ssize_t>(chunk)) return false;
    sent += chunk;
  }
  return true;
}

Received Receive(int fd, std::vector<uint8_t>& buffer, size_t* length) {
  if (buffer.size() < kRecordBytes) buffer.resize(kRecordBytes);
  bool truncated = false;
  ssize_t n = ReceiveRecord(fd, buffer.data(), kRecordBytes, &truncated);
  if (n <= 0) return Received::Closed;
  if (truncated || n < static_cast<ssize_t>(kHeaderBytes)) return Received::Malformed;
  uint32_t total = ReadLe32(buffer.data());
  // The first record may not be longer than the total it announces, and the total is bounded
  // before memory is taken for it.
  if (total < kHeaderBytes || total > kMaxMessageBytes || static_cast<size_t>(n) > total) return Received::Malformed;
  if (buffer.size() < total) buffer.resize(total);
  size_t have = static_cast<size_t>(n);
  while (have < total) {
    // Room is limited to what is still missing, so a record that runs past the announced total
    // shows up as truncated.
    n = ReceiveRecord(fd, buffer.data() + have, std::min(kRecordBytes, total - have), &truncated);
    if (n <= 0) return Received::Closed;
    if (truncated) return Received::Malformed;
    have += static_cast<size_t>(n);
  }
  *length = total;
  return Received::Message;
}

MessageReader::Step MessageReader::Continue(int fd) {
  for (;;) {
    // Before the first record the length is unknown and a full record must fit. For a message of
    // 70000 bytes the first room is 65536, the second 4464.
    size_t room = m_total == 0 ? kRecordBytes : std::min(kRecordBytes, m_total - m_have);
    if (m_buffer.size() < m_have + room) m_buffer.resize(m_have + room);
    bool truncated = false;
    ssize_t n = ReceiveRecord(fd, m_buffer.data() + m_have, room, &truncated, MSG_DONTWAIT);
    // What has come so far stays in m_buffer, m_have and m_total, and the next call carries on
    // from there.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Step::Pending;
    if (n <= 0) return Step::Closed;
    if (truncated) return Step::Malformed;
    if (m_total == 0) {
      if (n < static_cast<ssize_t>(kHeaderBytes)) return Step::Malformed;
      uint32_t total = ReadLe32(m_buffer.data());
      if (total < kHeaderBytes || total > kMaxMessageBytes || static_cast<size_t>(n) > total) return Step::Malformed;
      m_total = total;
    }
    m_have += static_cast<size_t>(n);
    if (m_have == m_total) return Step::Message;
  }
}

// Valid after Continue has returned Step::Message. The buffer may be larger than the message, so
// the caller goes by *length and not by size().
std::vector<uint8_t> MessageReader::Take(size_t* length) {
  *length = m_total;
  m_have = 0;
  m_total = 0;
  std::vector<uint8_t> taken;
  taken.swap(m_buffer);
  return taken;
}

void MessageReader::Recycle(std::vector<uint8_t> buffer) {
  // Taken only between messages, since swapping the buffer in the middle of one would lose its
  // bytes, and only when it saves a later allocation.
  if (m_buffer.capacity() < buffer.capacity() && m_have == 0) m_buffer = std::move(buffer);
}

bool GetPeerCredentials(int fd, PeerCredentials* peer) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // The kernel records these when the connection is set up, so they tell who connected or listened
  // then.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  peer->processId = static_cast<uint32_t>(credentials.pid);
  peer->userId = static_cast<uint32_t>(credentials.uid);
  return true;
}

}  // namespace lmn45::com::channel
