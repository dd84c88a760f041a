/*
 * Keeps one shared record per watched process and finishes it when its pidfd turns readable.
 * WatchProcess reads the start time, looks for a known record and otherwise opens a pidfd and adds
 * it to the epoll set. The detached thread then takes the record out, works out the exit code and
 * publishes it under platform::WaitLock(). The watch's own lock guards the two maps and is
 * released before that one is taken.
 */
#include "platform/process/ProcessWatch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
extern "C" {
#include <sys/pidfd.h>  // declares without C linkage otherwise
}
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/ErrnoMap.h"
#include "platform/base/WinError.h"
#include "platform/process/ExitRecord.h"
#include "platform/process/ProcessIdentity.h"
#include "platform/sync/Waitable.h"

namespace lmn45::process {
namespace {

class Watch {
 public:
  // The thread starts in the constructor's body, when the maps and the lock it uses are already
  // built.
  Watch() : m_epoll(epoll_create1(EPOLL_CLOEXEC)) {
    std::thread([this] { Run(); }).detach();
  }

  // Null when the last holder has let the record go, or when the id now belongs to a process with
  // another start time.
  std::shared_ptr<ProcessRecord> Find(pid_t pid, uint64_t startTime) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_known.find(pid);
    if (it == m_known.end()) return nullptr;
    auto record = it->second.lock();
    return (record && record->startTime == startTime) ? record : nullptr;
  }

  // The lock is held over both the epoll call and the map entries. A process that has already
  // ended makes its pidfd readable at once, and Ended must not look for the record before it is in
  // m_watched.
  bool Add(const std::shared_ptr<ProcessRecord>& record, DWORD* error) {
    std::lock_guard<std::mutex> guard(m_lock);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = record.get();
    if (m_epoll < 0 || epoll_ctl(m_epoll, EPOLL_CTL_ADD, record->pidfd, &event) != 0) {
      *error = platform::Win32ErrorFromErrno(errno);
      return false;
    }
    // This reference keeps the raw pointer in the epoll event valid until the process ends, even
    // if every handle is closed before.
    m_watched[record.get()] = record;
    m_known[record->pid] = record;
    return true;
  }

 private:
  void Run() {
    epoll_event events[16];
    for (;;) {
      int count = epoll_wait(m_epoll, events, 16, -1);
      if (count < 0 && errno != EINTR) return;
      for (int i = 0; i < count; ++i) Ended(static_cast<ProcessRecord*>(events[i].data.ptr));
    }
  }

  void Ended(ProcessRecord* ended) {
    std::shared_ptr<ProcessRecord> record;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_watched.find(ended);
      if (it == m_watched.end()) return;
      record = it->second;
      // The pidfd of an ended process stays readable, so leaving it in the set would make
      // epoll_wait return again and again.
      epoll_ctl(m_epoll, EPOLL_CTL_DEL, record->pidfd, nullptr);
      m_watched.erase(it);
    }
    // Worked out with neither lock held, since it reads files and may reap. The code is stored
    // before the waiters wake, so they find it complete.
    DWORD code = ExitCodeOf(*record);
    {
      std::lock_guard<std::mutex> guard(platform::WaitLock());
      record->exited = true;
      record->exitCode = code;
      record->WakeWaiters();
    }
  }

  static DWORD ExitCodeOf(const ProcessRecord& record) {
    std::optional<DWORD> written = ReadExitRecord(record.pid, record.startTime, record.user);
    if (record.ours) {
      siginfo_t info{};
      // WNOWAIT leaves the child unreaped, so its exit record can be written while the id still
      // belongs to it. The second waitid reaps it.
      if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(record.pidfd), &info, WEXITED | WNOWAIT) != 0)
        return written.value_or(kUnknownExitCode);
      // Rebuilds the status word of waitpid: exit code 3 becomes 0x300, and death by signal 9
      // becomes 9.
      int status = info.si_code == CLD_EXITED ? (info.si_status & 0xFF) << 8 : info.si_status & 0x7F;
      DWORD code = ExitCodeOfStatus(status, written);
      // Others of the root that wait for it read the code from here once it is reaped.
      WriteExitRecord(record.pid, record.startTime, code);
      waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(record.pidfd), &info, WEXITED);
      return code;
    }
    // Another's child: its status while it waits to be reaped, else what its parent recorded.
    std::optional<ProcessStat> stat = ReadProcessStat(record.pid);
    if (stat && stat->startTime == record.startTime && stat->state == 'Z') {
      written = ReadExitRecord(record.pid, record.startTime, record.user);
      return ExitCodeOfStatus(stat->exitStatus, written);
    }
    // Read again because the first read may have come too early: a parent running this code writes
    // the record before it reaps, so a process that vanished in between has one by now.
    written = ReadExitRecord(record.pid, record.startTime, record.user);
    return written.value_or(kUnknownExitCode);
  }

  int m_epoll;
  std::mutex m_lock;
  std::map<ProcessRecord*, std::shared_ptr<ProcessRecord>> m_watched;  // until they end
  std::map<pid_t, std::weak_ptr<ProcessRecord>> m_known;
};

Watch* g_watch = nullptr;
std::mutex g_watchLock;

// Creates the watch on first use. The fork handler is registered once and is inherited by forked
// children, which only forget the pointer and leave the parent's copy alone.
Watch& TheWatch() {
  std::lock_guard<std::mutex> guard(g_watchLock);
  if (g_watch == nullptr) {
    g_watch = new Watch;  // lives as long as the process (its thread sleeps in it)
    static bool registered = [] {
      // A forked child has no watch thread: it starts its own.
      pthread_atfork(nullptr, nullptr, [] { g_watch = nullptr; });
      return true;
    }();
    (void)registered;
  }
  return *g_watch;
}

}  // namespace

ProcessRecord::~ProcessRecord() { close(pidfd); }

std::shared_ptr<ProcessRecord> WatchProcess(pid_t pid, bool ours, DWORD* error) {
  std::optional<ProcessStat> stat = ReadProcessStat(pid);
  if (!stat) {
    *error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  Watch& watch = TheWatch();
  // A known record keeps the "ours" it was created with; the argument of this call has no effect
  // on it.
  if (auto known = watch.Find(pid, stat->startTime)) return known;
  int fd = pidfd_open(pid, 0);
  if (fd < 0) {
    *error = errno == ESRCH ? static_cast<DWORD>(ERROR_INVALID_PARAMETER) : platform::Win32ErrorFromErrno(errno);
    return nullptr;
  }
  // From here the record owns the pidfd, so its destructor closes it when Add fails.
  auto record = std::make_shared<ProcessRecord>(pid, stat->startTime, fd, ours, ProcessUser(pid).value_or(0));
  if (!watch.Add(record, error)) return nullptr;
  return record;
}

}  // namespace lmn45::process
