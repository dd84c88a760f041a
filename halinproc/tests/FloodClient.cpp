// halinproc_flood <clsid> <connections> <uid> [idle]: a client of another user that takes as
// much of a service as it can. It raises its own descriptor limit (as root), becomes the user
// (and its group), opens the connections to the class one after another, each with a request for
// a new object of IZELHAL (with idle: none, the connections stay idle), and waits for the
// answers: it prints "bound B refused R unanswered U"
// (objects made; connections the service closed or did not take, without making one; neither
// within a minute),
// then holds what it has until it is ended by a signal.
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interfaces/IZELHAL.h"
#include "platform/base/Utf.h"
#include "platform/com/Channel.h"
#include "platform/com/Remoting.h"
#include "platform/com/Wire.h"

namespace {

using namespace lmn45::com;

std::vector<uint8_t> BindRequest() {
  wire::Writer body;
  body.U32(remoting::kBindCreate);
  body.Guid(IID_IZELHAL);
  remoting::WriteShape(remoting::FindMarshaling(IID_IZELHAL), body);
  std::vector<uint8_t> message = channel::NewMessage(channel::MessageKind::Bind);
  message.insert(message.end(), body.Buffer().begin(), body.Buffer().end());
  return message;
}

bool Become(uid_t uid) {
  gid_t group = static_cast<gid_t>(uid);
  return setgroups(1, &group) == 0 && setresgid(group, group, group) == 0 && setresuid(uid, uid, uid) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "idle")) return 2;
  const bool idle = argc == 5;
  CLSID clsid{};
  if (FAILED(CLSIDFromString(lmn45::platform::FromUtf8(argv[1]).c_str(), &clsid))) return 2;
  const size_t count = std::strtoul(argv[2], nullptr, 10);
  const uid_t uid = static_cast<uid_t>(std::strtoul(argv[3], nullptr, 10));
  rlimit room{count + 64, count + 64};
  if (setrlimit(RLIMIT_NOFILE, &room) != 0 || !Become(uid)) {
    std::perror("halinproc_flood");
    return 3;
  }
  const std::string path = channel::ClassSocketPath(clsid);
  const std::vector<uint8_t> request = BindRequest();
  std::vector<pollfd> pending;
  size_t refused = 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  for (size_t i = 0; i < count; ++i) {
    // Without waiting: a service that takes no connections leaves the rest unmade.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    std::vector<uint8_t> message = request;
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ++refused;
      continue;
    }
    if (!idle && !channel::Send(fd, message)) {
      ++refused;  // closed by the service before the request could be sent
      continue;   // (kept open: the descriptor is this client's to hold)
    }
    pending.push_back(pollfd{fd, POLLIN, 0});
  }
  size_t bound = 0;
  std::vector<uint8_t> reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pending.empty() && std::chrono::steady_clock::now() < deadline) {
    if (poll(pending.data(), pending.size(), 1000) <= 0) continue;
    std::vector<pollfd> still;
    for (const pollfd& p : pending) {
      if (p.revents == 0) {
        still.push_back(p);
        continue;
      }
      size_t length = 0;
      if (channel::Receive(p.fd, reply, &length) != channel::Received::Message || length < 16) {
        ++refused;
        continue;
      }
      wire::Reader in(reply.data() + 12, length - 12);
      if (SUCCEEDED(static_cast<HRESULT>(in.I32()))) {
        ++bound;
      } else {
        ++refused;
      }
    }
    pending.swap(still);
  }
  std::printf("bound %zu refused %zu unanswered %zu\n", bound, refused, pending.size());
  std::fflush(stdout);
  for (;;) pause();
}
