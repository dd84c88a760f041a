/*
 * Frames the messages between a simulated scanner's daemon and its clients on a stream socket, and
 * finds the endpoints being served. A message is a fixed-size header of little-endian fields, one
 * of which gives the length of the payload that follows, so both sides stay in step only while
 * each payload is read in full. The blocking read and write functions build on the header
 * functions, which also serve callers that do their own I/O. Discovery goes from lock file names
 * to a socket check and then to a probe of the lock itself.
 */
#include "platform/usb/SimSocketWire.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/fs/Root.h"
#include "platform/fs/SharedFolder.h"

namespace lmn45::platform::usb {
namespace {

// Shifts fix the byte order whatever the host's is: 0x2F45 is stored as 45 2F.
void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
uint32_t Get32(const uint8_t* at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}
uint64_t Get64(const uint8_t* at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

// Loops because a stream may give fewer bytes than asked for. End of stream and a receive timeout
// both fail, and bytes already taken are lost to the next read.
bool ReadAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Moves the parts on by sent bytes (dropping the parts sent whole).
void AdvanceParts(iovec*& parts, int& count, size_t sent) {
  // With parts of 40 and 100 bytes and 60 sent, the first is dropped and the second goes on from
  // byte 20 with 80 left. The >= also drops an empty part, which sent alone would return 0 and
  // pass for a failure.
  while (count > 0 && sent >= parts->iov_len) {
    sent -= parts->iov_len;
    ++parts;
    --count;
  }
  if (count > 0) {
    parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + sent;
    parts->iov_len -= sent;
  }
}

}  // namespace

// Uses up the caller's parts array as it goes. After false, part of the message may already be
// out, so the stream can't carry another one.
bool SendAllParts(int fd, iovec* parts, int count) {
  while (count > 0) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(count);
    // MSG_NOSIGNAL makes a closed peer an error return; otherwise SIGPIPE would by default end the
    // process.
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    AdvanceParts(parts, count, static_cast<size_t>(n));
  }
  return true;
}

namespace {

// Keeps the low byte of each character, so it is lossless only up to 0xFF.
std::string Narrow(const std::wstring& serial) {
  std::string text;
  for (wchar_t c : serial) text.push_back(static_cast<char>(c));
  return text;
}

}  // namespace

std::string SimEndpointFolder() { return fs::Root() + "/" + kSimEndpointFolderName; }

std::string SimSocketPath(const std::wstring& serial) { return SimEndpointFolder() + "/" + Narrow(serial) + ".sock"; }

std::string SimLockPath(const std::wstring& serial) { return SimEndpointFolder() + "/" + Narrow(serial) + ".lock"; }

std::string SimServeLockPath(const std::wstring& serial) {
  return SimEndpointFolder() + "/" + Narrow(serial) + ".serve";
}

// The pointer refers into the message and holds only while that vector is neither changed nor
// destroyed.
const std::vector<BYTE>* SimWirePayload(const SimWireMessage& message) {
  if (message.type == SimWireType::Submit) return &message.request.out;
  if (message.type == SimWireType::Complete) return &message.result.in;
  return nullptr;
}

void EncodeSimWireHeader(const SimWireMessage& message, uint32_t payloadLength, uint8_t (&header)[kSimWireHeaderSize]) {
  uint8_t* h = header;
  // Bytes 2 and 3 belong to no field; clearing keeps stack contents off the wire.
  std::memset(h, 0, kSimWireHeaderSize);
  h[0] = static_cast<uint8_t>(message.type);
  h[1] = static_cast<uint8_t>(message.request.kind);
  Put64(h + 4, message.id);
  Put32(h + 12, message.request.pipe);
  h[16] = message.request.setup.bmRequestType;
  h[17] = message.request.setup.bRequest;
  Put16(h + 18, message.request.setup.wValue);
  Put16(h + 20, message.request.setup.wIndex);
  Put16(h + 22, message.request.setup.wLength);
  Put32(h + 24, message.request.inLength);
  Put32(h + 28, message.result.error);
  Put32(h + 32, message.result.transferred);
  Put32(h + 36, payloadLength);
}

// On false the message is untouched, though payloadLength may already be set.
bool DecodeSimWireHeader(const uint8_t (&header)[kSimWireHeaderSize], SimWireMessage& message, uint32_t& payloadLength) {
  const uint8_t* h = header;
  if (h[0] < static_cast<uint8_t>(SimWireType::OpenResult) || h[0] > static_cast<uint8_t>(SimWireType::Complete)) {
    return false;
  }
  payloadLength = Get32(h + 36);
  // Checked here because ReadSimWireMessage allocates this many bytes before it has seen the
  // payload.
  if (payloadLength > kSimWireMaxPayload) return false;
  SimWireMessage m;
  m.type = static_cast<SimWireType>(h[0]);
  m.request.kind = static_cast<UsbRequestKind>(h[1]);
  m.id = Get64(h + 4);
  m.request.pipe = Get32(h + 12);
  m.request.setup.bmRequestType = h[16];
  m.request.setup.bRequest = h[17];
  m.request.setup.wValue = Get16(h + 18);
  m.request.setup.wIndex = Get16(h + 20);
  m.request.setup.wLength = Get16(h + 22);
  m.request.inLength = Get32(h + 24);
  m.result.error = Get32(h + 28);
  m.result.transferred = Get32(h + 32);
  // The kind matters only for a Submit; in other types it is carried over unchecked.
  if (m.type == SimWireType::Submit &&
      (m.request.kind < UsbRequestKind::BulkIn || m.request.kind > UsbRequestKind::WaitEvent)) {
    return false;
  }
  message = std::move(m);
  return true;
}

std::vector<uint8_t> EncodeSimWireMessage(const SimWireMessage& message) {
  const std::vector<BYTE>* payload = SimWirePayload(message);
  uint32_t length = payload ? static_cast<uint32_t>(payload->size()) : 0;
  uint8_t header[kSimWireHeaderSize];
  EncodeSimWireHeader(message, length, header);
  // Sized once and filled in place: the header, then the payload behind it.
  std::vector<uint8_t> bytes(kSimWireHeaderSize + size_t{length});
  std::memcpy(bytes.data(), header, kSimWireHeaderSize);
  // The data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
  if (length != 0) std::memcpy(bytes.data() + kSimWireHeaderSize, payload->data(), length);
  return bytes;
}

bool ReadSimWireMessage(int fd, SimWireMessage& message) {
  uint8_t h[kSimWireHeaderSize];
  if (!ReadAll(fd, h, sizeof(h))) return false;
  SimWireMessage m;
  uint32_t length = 0;
  if (!DecodeSimWireHeader(h, m, length)) return false;
  std::vector<BYTE> payload(length);
  if (length != 0 && !ReadAll(fd, payload.data(), length)) return false;
  // A payload on another type has been read but is dropped here, so the next read still starts at
  // a header.
  if (m.type == SimWireType::Submit) {
    m.request.out = std::move(payload);
  } else if (m.type == SimWireType::Complete) {
    m.result.in = std::move(payload);
  }
  message = std::move(m);
  return true;
}

bool WriteSimWireMessage(int fd, const SimWireMessage& message) {
  const std::vector<BYTE>* payload = SimWirePayload(message);
  uint32_t length = payload ? static_cast<uint32_t>(payload->size()) : 0;
  uint8_t header[kSimWireHeaderSize];
  EncodeSimWireHeader(message, length, header);
  // The cast is needed because iovec has no const form; sendmsg only reads the bytes.
  iovec parts[2] = {{header, kSimWireHeaderSize}, {payload ? const_cast<BYTE*>(payload->data()) : nullptr, length}};
  return SendAllParts(fd, parts, length != 0 ? 2 : 1);
}

bool IsSimEndpointSocket(const std::wstring& serial) {
  struct stat status {};
  // The serial is checked before it becomes part of a path, and lstat does not follow a symbolic
  // link, so a link to a socket is refused.
  return IsValidSerial(serial) && ::lstat(SimSocketPath(serial).c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
         fs::IsRootKeeper(status.st_uid);
}

bool IsSimEndpointLive(const std::wstring& serial) {
  // The socket is in place only while its daemon listens on it (or after the daemon was killed).
  if (!IsSimEndpointSocket(serial)) return false;
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The checks then use fstat
  // on the open descriptor, so they apply to the very file that is probed.
  fs::FileDescriptor lock(::open(SimLockPath(serial).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (!lock.Valid() || ::fstat(lock.Get(), &status) != 0 || !S_ISREG(status.st_mode) || !fs::IsRootKeeper(status.st_uid))
    return false;
  // A shared lock is refused while the daemon holds its exclusive one.
  return ::flock(lock.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

std::vector<std::wstring> LiveSimEndpoints() {
  std::vector<std::wstring> serials;
  DIR* folder = ::opendir(SimEndpointFolder().c_str());
  if (folder == nullptr) return serials;
  while (dirent* entry = ::readdir(folder)) {
    std::string name = entry->d_name;
    const std::string suffix = ".lock";
    // The <= skips a file named just ".lock"; "AB12.lock" gives the serial "AB12".
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::wstring serial(name.begin(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()));
    if (IsValidSerial(serial) && IsSimEndpointLive(serial)) serials.push_back(serial);
  }
  ::closedir(folder);
  // readdir promises no order, so sorting makes the list repeatable.
  std::sort(serials.begin(), serials.end());
  return serials;
}

}  // namespace lmn45::platform::usb
