/*
 * Encodes and decodes the messages of the manager's socket and moves them as single packets. A
 * request is built by chained WireWriter calls and sent by CallManager on a connection of its own;
 * the answer comes back as a ManagerReply, whose fields a WireReader takes in the order they were
 * written. The format has no field tags, so a reading function must mirror its writing function
 * call for call. Waiting and non-waiting transfers share SendWith and ReceiveWith and differ in
 * the flags they pass.
 */
#include "platform/services/ScmWire.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/Utf.h"
#include "platform/fs/Root.h"

namespace lmn45::platform::services {

WireWriter& WireWriter::U32(uint32_t value) {
  // Shifting puts the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34
  // 12.
  for (int i = 0; i < 4; ++i) m_data.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return *this;
}

WireWriter& WireWriter::String(const std::wstring& text) {
  std::vector<uint8_t> units = ToUtf16LE(text);
  // The count is in UTF-16 units, not bytes or wchar_t elements: "ab" gives a count of 2 and 4
  // bytes, and a character outside the basic plane counts as 2.
  U32(static_cast<uint32_t>(units.size() / 2));
  m_data.insert(m_data.end(), units.begin(), units.end());
  return *this;
}

WireWriter& WireWriter::Bytes(const std::vector<uint8_t>& bytes) {
  U32(static_cast<uint32_t>(bytes.size()));
  m_data.insert(m_data.end(), bytes.begin(), bytes.end());
  return *this;
}

WireWriter& WireWriter::Strings(const std::vector<std::wstring>& list) {
  U32(static_cast<uint32_t>(list.size()));
  for (const auto& text : list) String(text);
  return *this;
}

WireWriter& WireWriter::Status(const SERVICE_STATUS_PROCESS& status) {
  return U32(status.dwServiceType)
      .U32(status.dwCurrentState)
      .U32(status.dwControlsAccepted)
      .U32(status.dwWin32ExitCode)
      .U32(status.dwServiceSpecificExitCode)
      .U32(status.dwCheckPoint)
      .U32(status.dwWaitHint)
      .U32(status.dwProcessId)
      .U32(status.dwServiceFlags);
}

// Checks that size more bytes are left but does not advance; the caller moves m_at after reading.
// Since m_at moves only after a successful check, it stays within m_size and the subtraction
// cannot wrap. A failure is permanent, so a run of reads needs just one Failed() test at its end.
bool WireReader::Take(size_t size) {
  if (m_failed || size > m_size - m_at) {
    m_failed = true;
    return false;
  }
  return true;
}

uint32_t WireReader::U32() {
  if (!Take(4)) return 0;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | m_data[m_at + static_cast<size_t>(i)];
  m_at += 4;
  return value;
}

std::wstring WireReader::String() {
  // If the count cannot be read it is 0, yet the next Take still refuses because the reader has
  // already failed. The count is widened before doubling so that a 64-bit size_t cannot overflow.
  uint32_t units = U32();
  if (!Take(static_cast<size_t>(units) * 2)) return {};
  std::wstring text = FromUtf16LE(m_data + m_at, static_cast<size_t>(units) * 2);
  m_at += static_cast<size_t>(units) * 2;
  return text;
}

std::vector<uint8_t> WireReader::Bytes() {
  uint32_t size = U32();
  if (!Take(size)) return {};
  std::vector<uint8_t> bytes(m_data + m_at, m_data + m_at + size);
  m_at += size;
  return bytes;
}

std::vector<std::wstring> WireReader::Strings() {
  uint32_t count = U32();
  std::vector<std::wstring> list;
  // Each string takes at least its count: a larger number cannot be in the message.
  if (!Take(static_cast<size_t>(count) * 4)) return list;
  // A string that breaks off is still appended, as an empty one, so callers have to consult
  // Failed() before they use the list.
  for (uint32_t i = 0; i < count && !m_failed; ++i) list.push_back(String());
  return list;
}

SERVICE_STATUS_PROCESS WireReader::Status() {
  SERVICE_STATUS_PROCESS status{};
  status.dwServiceType = U32();
  status.dwCurrentState = U32();
  status.dwControlsAccepted = U32();
  status.dwWin32ExitCode = U32();
  status.dwServiceSpecificExitCode = U32();
  status.dwCheckPoint = U32();
  status.dwWaitHint = U32();
  status.dwProcessId = U32();
  status.dwServiceFlags = U32();
  return status;
}

// The order of these calls is the wire format of a configuration; a field added here must be added
// at the same place in ReadConfig.
void WriteConfig(WireWriter& writer, const ServiceConfig& config) {
  writer.String(config.name)
      .String(config.displayName)
      .U32(config.serviceType)
      .U32(config.startType)
      .U32(config.errorControl)
      .String(config.binaryPath)
      .String(config.loadOrderGroup)
      .Strings(config.dependencies)
      .String(config.startName);
}

ServiceConfig ReadConfig(WireReader& reader) {
  ServiceConfig config;
  config.name = reader.String();
  config.displayName = reader.String();
  config.serviceType = reader.U32();
  config.startType = reader.U32();
  config.errorControl = reader.U32();
  config.binaryPath = reader.String();
  config.loadOrderGroup = reader.String();
  config.dependencies = reader.Strings();
  config.startName = reader.String();
  return config;
}

std::string ScmFolder() { return fs::Root() + "/" + kScmFolderName; }
std::string ScmSocketPath() { return ScmFolder() + "/scm.sock"; }
std::string ScmLockPath() { return ScmFolder() + "/scm.lock"; }

int ConnectToManager() {
  std::string path = ScmSocketPath();
  sockaddr_un address{};
  // The terminating null must fit too, hence >=. A path that is too long is refused, because a
  // shortened one would name a different socket.
  if (path.size() >= sizeof(address.sun_path)) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

namespace {

Sent SendWith(int fd, const std::vector<uint8_t>& packet, int flags) {
  if (packet.size() > kScmMaxMessage) return Sent::Failed;
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process.
    sent = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | flags);
  } while (sent < 0 && errno == EINTR);
  if (sent == static_cast<ssize_t>(packet.size())) return Sent::Whole;
  return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Sent::Full : Sent::Failed;
}

Received ReceiveWith(int fd, std::vector<uint8_t>& packet, int flags) {
  packet.clear();
  // The packet's length first (a peek that reports it whole), so that only its bytes are
  // allocated and filled.
  ssize_t length;
  do {
    // MSG_PEEK leaves the packet in the queue, and MSG_TRUNC makes the call return its real length
    // although no buffer is given.
    length = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | flags);
  } while (length < 0 && errno == EINTR);
  if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::Nothing;
  // Zero is the end of the stream; an empty packet looks the same and is treated alike.
  if (length <= 0 || static_cast<size_t>(length) > kScmMaxMessage) return Received::Closed;
  packet.resize(static_cast<size_t>(length));
  ssize_t got;
  do {
    got = ::recv(fd, packet.data(), packet.size(), MSG_TRUNC | flags);
  } while (got < 0 && errno == EINTR);
  if (got != length) {
    packet.clear();
    return Received::Closed;
  }
  return Received::Packet;
}

}  // namespace

bool SendPacket(int fd, const std::vector<uint8_t>& packet) { return SendWith(fd, packet, 0) == Sent::Whole; }

bool ReceivePacket(int fd, std::vector<uint8_t>& packet) { return ReceiveWith(fd, packet, 0) == Received::Packet; }

Sent SendPacketNow(int fd, const std::vector<uint8_t>& packet) { return SendWith(fd, packet, MSG_DONTWAIT); }

Received ReceivePacketNow(int fd, std::vector<uint8_t>& packet) { return ReceiveWith(fd, packet, MSG_DONTWAIT); }

WireReader ManagerReply::Fields() const {
  // Without this check the subtraction below would wrap for a packet shorter than the 8 header
  // bytes. The empty reader fails on its first field instead.
  if (packet.size() < kFieldsAt) return WireReader(nullptr, 0);
  return WireReader(packet.data() + kFieldsAt, packet.size() - kFieldsAt);
}

ManagerReply CallManager(const WireWriter& request) {
  ManagerReply reply;
  int fd = ConnectToManager();
  if (fd < 0) return reply;
  if (SendPacket(fd, request.Data()) && ReceivePacket(fd, reply.packet)) {
    WireReader header(reply.packet.data(), reply.packet.size());
    uint32_t type = header.U32();
    uint32_t error = header.U32();
    // The error keeps its initial RPC_S_SERVER_UNAVAILABLE unless a complete header of type Reply
    // arrived, so a failed connection, a failed transfer and a malformed answer look the same to
    // the caller.
    if (!header.Failed() && type == static_cast<uint32_t>(ScmMessage::Reply)) reply.error = error;
  }
  ::close(fd);
  // Dropping the bytes keeps Fields() from handing out parts of a malformed answer.
  if (reply.error == RPC_S_SERVER_UNAVAILABLE) reply.packet.clear();
  return reply;
}

}  // namespace lmn45::platform::services
