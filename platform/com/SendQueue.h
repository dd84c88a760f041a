// The sending side of a server's connection, which never waits for its client: what the
// client's socket does not take at once waits in the connection's queue, and one thread of the
// process passes it on as the client reads. A client that lets its queue grow past the bound
// (kMaxQueuedMessages messages, or kMaxQueuedBytes bytes beside the message being sent), or that
// has taken nothing of it for kStalledPeerMs, is dropped: its connection is shut down, which
// the connection's reader sees as its end. So a client that does not read its replies holds
// up no other client of the server's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/com/Channel.h"

namespace lmn45::com::channel {

inline constexpr size_t kMaxQueuedMessages = 64;
inline constexpr size_t kMaxQueuedBytes = kMaxMessageBytes;
inline constexpr DWORD kStalledPeerMs = 10000;

class SendQueue {
 public:
  // The connection's socket, which stays open until Close (or destruction).
  explicit SendQueue(int fd);
  ~SendQueue();  // closes the queue
  SendQueue(const SendQueue&) = delete;
  SendQueue& operator=(const SendQueue&) = delete;

  // Fills in the message's total length and sends it after those queued before; false when
  // the connection has been dropped or its client is gone.
  bool Send(std::vector<uint8_t> message);
  // Nothing queued goes out any more: the socket may be closed afterwards.
  void Close();

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace lmn45::com::channel
