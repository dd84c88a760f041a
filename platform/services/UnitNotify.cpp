/*
 * Sends a state message as one datagram to the socket that the environment names, and tells from
 * the same environment whether systemd runs the process.
 */
#include "platform/services/UnitNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace lmn45::platform::services {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0;
}

}  // namespace

bool RunsAsSystemdUnit() { return IsSet("INVOCATION_ID") || IsSet("NOTIFY_SOCKET"); }

bool NotifySystemd(const std::string& state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr || *path == 0) return false;
  sockaddr_un address{};
  size_t length = std::strlen(path);
  if (length >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path, length);
  if (path[0] == '@') address.sun_path[0] = 0;  // an abstract socket
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The size covers the family and the bytes of the path, without a terminating zero: in an
  // abstract name a further byte would count as part of the name. A path of 20 bytes gives 2 + 20
  // = 22.
  socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  bool sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                       size) == static_cast<ssize_t>(state.size());
  ::close(fd);
  return sent;
}

}  // namespace lmn45::platform::services
