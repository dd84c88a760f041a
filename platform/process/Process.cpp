/*
 * Implements the Windows process calls on host processes. CreateProcessW and OpenProcess obtain a
 * ProcessRecord from WatchProcess and wrap it in ProcessObject handles carrying the granted
 * rights; the other calls look the object up again and check those rights. The record is shared
 * between handles, and its exit state is read under WaitLock. Exit codes pass through exit
 * records, which are written before the process is ended, both for the caller itself and for
 * another process.
 */
#include "platform/process/Process.h"

#include <signal.h>
extern "C" {
#include <sys/pidfd.h>  // declares without C linkage otherwise
}
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/base/Utf.h"
#include "platform/fs/Environment.h"
#include "platform/fs/WinPath.h"
#include "platform/process/ExitRecord.h"
#include "platform/process/ProcessIdentity.h"
#include "platform/process/ProcessWatch.h"
#include "platform/process/ProgramPath.h"
#include "platform/process/Spawn.h"

namespace lmn45::process {
namespace {

using platform::KernelObject;
using platform::Waitable;

// A handle of a process, or of its main thread (signalled with it).
class ProcessObject final : public KernelObject, public Waitable {
 public:
  ProcessObject(std::shared_ptr<ProcessRecord> record, DWORD access, bool thread)
      : m_record(std::move(record)), m_access(access), m_thread(thread) {}
  Waitable* AsWaitable() override { return this; }
  bool CanWait() const override { return (m_access & SYNCHRONIZE) != 0; }
  // Tells waiters which object a handle stands for. The process handle uses the record's address
  // and the thread handle the address plus one, so the two handles from one CreateProcessW call
  // count as different objects though they share a record.
  const void* Identity() const override { return reinterpret_cast<const char*>(m_record.get()) + (m_thread ? 1 : 0); }
  Words WakeWords() override { return m_record->WakeWords(); }
  bool IsSignalled() override { return m_record->exited; }
  // Waiting on a process consumes nothing: once ended it stays signalled for every waiter.
  bool Acquire() override { return false; }

  const std::shared_ptr<ProcessRecord> m_record;
  const DWORD m_access;
  const bool m_thread;
};

// The process behind a handle that grants access, or null with the last error.
std::shared_ptr<ProcessObject> LookupProcess(HANDLE handle, DWORD access) {
  auto object = platform::LookupHandleAs<ProcessObject>(handle);
  // A thread handle shares the class but is refused here, so it can be waited on but not used to
  // query or terminate the process.
  if (!object || object->m_thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Any one of the requested bits is enough. GetExitCodeProcess relies on this when it passes both
  // query rights; a caller that needs several rights together cannot use this check as it is.
  if ((object->m_access & access) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return object;
}

DWORD SpawnError(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_DIRECTORY;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

// Rights that open only processes of the caller's own user.
constexpr DWORD kOwnerRights = ~(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION |
                                 READ_CONTROL);

// Replaces the generic rights with the specific ones they stand for, then clears the generic bits
// so that the ownership check sees only specific rights. GENERIC_EXECUTE becomes SYNCHRONIZE and
// limited query, which open any user's process, while GENERIC_READ includes PROCESS_VM_READ and so
// needs the same user or root.
DWORD MapAccess(DWORD access) {
  if (access & GENERIC_ALL) access |= PROCESS_ALL_ACCESS;
  if (access & GENERIC_READ) access |= PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | READ_CONTROL;
  if (access & GENERIC_WRITE) access |= PROCESS_TERMINATE | PROCESS_SET_INFORMATION | PROCESS_VM_WRITE;
  if (access & GENERIC_EXECUTE) access |= SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
  return access & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
}

// The caller's environment, with the root the caller uses now (a test names a fresh root
// after the environment was first read).
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> block = platform::fs::HostEnvironmentBlock();
  const char* root = std::getenv("LMN45_ROOT");
  // The old entry is removed even when the variable is now unset, so the child never inherits a
  // root the caller has dropped, nor two entries for it.
  std::erase_if(block, [](const std::string& entry) { return entry.rfind("LMN45_ROOT=", 0) == 0; });
  if (root != nullptr) block.push_back(std::string("LMN45_ROOT=") + root);
  return block;
}

[[noreturn]] void EndSelf(UINT exitCode, bool kill) {
  // The record must be on disk before the end, since a waiter may look for it as soon as the
  // process is gone. Without a start time there is no name for it and the step is skipped.
  if (auto stat = ReadProcessStat(getpid())) WriteExitRecord(getpid(), stat->startTime, exitCode);
  if (kill) {
    signal(SIGKILL, SIG_DFL);
    raise(SIGKILL);
  }
  // The host keeps only 8 bits, and ExitCodeOfStatus accepts the record only when its low byte
  // equals them. Unlike the SIGKILL branch, this runs exit handlers and static destructors.
  std::exit(static_cast<int>(exitCode & 0xFF));
}

}  // namespace
}  // namespace lmn45::process

using namespace lmn45::process;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION processInformation) {
  if (processInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Refused up front rather than ignored: a caller that asked for a suspended child or its own
  // environment would otherwise get a running child with different settings.
  if (environment != nullptr || (creationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS))) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  Program program;
  DWORD found = FindProgram(applicationName, commandLine, &program);
  if (found != ERROR_SUCCESS) {
    SetLastError(found);
    return FALSE;
  }
  std::string folder;
  if (currentDirectory != nullptr) {
    std::error_code error;
    // Checked before anything is started, so a bad folder gets its own error instead of a general
    // spawn failure. Without a currentDirectory the folder stays empty.
    if (lmn45::platform::fs::WindowsToHostPath(currentDirectory, folder) != ERROR_SUCCESS ||
        !std::filesystem::is_directory(folder, error)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  }
  SpawnRequest request;
  request.program = program.hostPath;
  // By convention the first argument is the program itself, so the words after it start at index
  // 1.
  request.arguments.push_back(program.hostPath);
  for (const std::wstring& argument : program.arguments) request.arguments.push_back(lmn45::platform::ToUtf8(argument));
  request.environment = ChildEnvironment();
  request.folder = folder;
  request.newGroup = (creationFlags & CREATE_NEW_PROCESS_GROUP) != 0;
  pid_t pid = 0;
  int spawned = Spawn(std::move(request), &pid);
  if (spawned != 0) {
    SetLastError(SpawnError(spawned));
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  auto record = WatchProcess(pid, true, &error);
  if (!record) {
    // The child already runs but no handle can be given for it, so it is ended rather than left
    // behind after a reported failure.
    kill(pid, SIGKILL);
    SetLastError(error);
    return FALSE;
  }
  processInformation->hProcess = lmn45::platform::MakeHandle(std::make_shared<ProcessObject>(record, PROCESS_ALL_ACCESS, false));
  // Both handles share one record and so become signalled together; the thread handle gets only
  // the right to wait.
  processInformation->hThread = lmn45::platform::MakeHandle(std::make_shared<ProcessObject>(record, SYNCHRONIZE, true));
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  // On Linux the main thread's id equals the process id.
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
  auto pid = static_cast<pid_t>(processId);
  // Ids above 0x7FFFFFFF turn negative as pid_t, and negative pids name process groups in host
  // calls, so they are refused along with 0.
  if (processId == 0 || pid < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD access = MapAccess(desiredAccess);
  if ((access & kOwnerRights) && geteuid() != 0) {
    std::optional<uid_t> owner = ProcessUser(pid);
    // An owner that cannot be determined is not treated as a refusal here; WatchProcess then
    // decides and supplies the error.
    if (owner && *owner != geteuid()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  DWORD error = ERROR_SUCCESS;
  auto record = WatchProcess(pid, false, &error);
  if (!record) {
    SetLastError(error);
    return nullptr;
  }
  return lmn45::platform::MakeHandle(std::make_shared<ProcessObject>(record, access, false));
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The pseudo handle is a constant, not an entry in the handle table, so it is answered before
  // the lookup. A caller that can ask is still running.
  if (process == GetCurrentProcess()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto object = LookupProcess(process, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION);
  if (!object) return FALSE;
  std::lock_guard<std::mutex> guard(lmn45::platform::WaitLock());
  *exitCode = object->m_record->exitCode;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  // Ends the caller by SIGKILL after writing its record, so a waiter gets the full code just as
  // for any other terminated process. EndSelf does not return.
  if (process == GetCurrentProcess()) EndSelf(exitCode, true);
  auto object = LookupProcess(process, PROCESS_TERMINATE);
  if (!object) return FALSE;
  const ProcessRecord& record = *object->m_record;
  {
    // The lock covers only this check and is released before the file and signal work. A process
    // that ends in between is dealt with by the failing signal below.
    std::lock_guard<std::mutex> guard(lmn45::platform::WaitLock());
    if (record.exited) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Written before the signal, because a waiter may read the record the moment the process dies.
  WriteExitRecord(record.pid, record.startTime, exitCode);
  // The pidfd refers to this very process, so a reused pid cannot direct the signal at another
  // one. If sending fails, the record just written is withdrawn, as it would announce an end that
  // this call did not cause.
  if (pidfd_send_signal(record.pidfd, SIGKILL, nullptr, 0) != 0) {
    RemoveExitRecord(record.pid, record.startTime);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  if (process == GetCurrentProcess()) return static_cast<DWORD>(getpid());
  // Uses the plain lookup instead of LookupProcess because no particular right is needed to learn
  // the id; thread handles are still refused. As 0 is no valid id, it serves as the failure value.
  auto object = lmn45::platform::LookupHandleAs<ProcessObject>(process);
  if (!object || object->m_thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(object->m_record->pid);
}

void ExitProcess(UINT exitCode) { EndSelf(exitCode, false); }
