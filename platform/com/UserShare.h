// One user's share of the servers of this process: each connection a peer user holds carries
// one object (and, for the classes that make their objects on apartments of their own, that
// apartment's thread), so the connections one user holds at once are bounded, and one user
// cannot take the process's threads and descriptors from the others. Each user is counted
// apart, root too: another user's connections never count against root's.
#pragma once

#include <sys/types.h>

namespace lmn45::com::detail {

// The connections one peer user may hold with the servers of this process at once.
inline constexpr unsigned kConnectionsPerUser = 256;

class UserShare {
 public:
  // One connection's part of the share of uid; Held() is false when uid already holds
  // kConnectionsPerUser connections (the connection is refused then: the first refusal since
  // the user last had room is logged on standard error).
  static UserShare Take(uid_t uid);
  UserShare() = default;
  UserShare(UserShare&& other) noexcept;
  UserShare& operator=(UserShare&& other) noexcept;
  ~UserShare();  // gives the part back
  UserShare(const UserShare&) = delete;
  UserShare& operator=(const UserShare&) = delete;

  bool Held() const { return m_held; }

 private:
  void GiveBack();

  uid_t m_uid = 0;
  bool m_held = false;
};

}  // namespace lmn45::com::detail
