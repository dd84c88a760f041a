/*
 * Keeps one process-wide count of connections per user and hands out a move-only token for each
 * connection admitted. Take raises the count under the lock; destroying a token, or assigning over
 * it, lowers the count again through GiveBack. Both lock the table themselves, so neither may be
 * called with the lock already held.
 */
#include "platform/com/UserShare.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace lmn45::com::detail {
namespace {

struct Shares {
  std::mutex lock;
  std::map<uid_t, unsigned> held;  // connections by user; users with none are left out
  std::map<uid_t, bool> refusing;  // users refused since they last had room (logged once)
};

Shares& TheShares() {
  static auto* shares = new Shares;  // outlives the connections that static destructors end
  return *shares;
}

}  // namespace

UserShare UserShare::Take(uid_t uid) {
  Shares& shares = TheShares();
  bool log = false;
  {
    std::lock_guard<std::mutex> guard(shares.lock);
    unsigned& count = shares.held[uid];
    if (count < kConnectionsPerUser) {
      ++count;
      UserShare share;
      share.m_uid = uid;
      share.m_held = true;
      // If this return moves share, the emptied local is destroyed while the lock is still held.
      // GiveBack then returns before locking, so the thread does not block on itself.
      return share;
    }
    log = !std::exchange(shares.refusing[uid], true);
  }
  // Printed after the lock is released, so a slow standard error does not hold up other
  // connections.
  if (log) {
    std::fprintf(stderr, "%s: refused a connection of user %u: it holds %u connections, the most one user may hold\n",
                 program_invocation_short_name, static_cast<unsigned>(uid), kConnectionsPerUser);
  }
  return UserShare();
}

UserShare::UserShare(UserShare&& other) noexcept
    : m_uid(other.m_uid), m_held(std::exchange(other.m_held, false)) {}

UserShare& UserShare::operator=(UserShare&& other) noexcept {
  if (this != &other) {
    GiveBack();
    m_uid = other.m_uid;
    m_held = std::exchange(other.m_held, false);
  }
  return *this;
}

UserShare::~UserShare() { GiveBack(); }

void UserShare::GiveBack() {
  if (!std::exchange(m_held, false)) return;
  Shares& shares = TheShares();
  std::lock_guard<std::mutex> guard(shares.lock);
  auto it = shares.held.find(m_uid);
  if (it == shares.held.end()) return;
  if (--it->second == 0) shares.held.erase(it);
  shares.refusing.erase(m_uid);
}

}  // namespace lmn45::com::detail
