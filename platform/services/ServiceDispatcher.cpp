// The service process's side of the manager: the dispatcher thread and its channel to the
// daemon, the control handler, the status reports and the device-notification registrations.
//
// The daemon starts a service with LMN45_SCM_SERVICE naming it. The dispatcher says Hello on
// the daemon's socket (the daemon knows the process by its peer credentials), runs ServiceMain
// on a thread of its own, and calls HandlerEx on its own thread for each Control. When the
// daemon goes away under a running service, the dispatcher waits for the next daemon of the
// root (its socket appearing in the scm folder) and says Hello again with the status it last
// reported and its registrations, so that the new daemon takes the service over.
//
// Run by systemd instead (a unit: INVOCATION_ID or NOTIFY_SOCKET set, no LMN45_SCM_SERVICE),
// the dispatcher serves the service alone: SIGTERM (through the console control handlers,
// as CTRL_CLOSE_EVENT) is the STOP control, and RUNNING and STOP_PENDING are told to systemd.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/Utf.h"
#include "platform/devices/DeviceBroadcast.h"
#include "platform/services/DeviceNotification.h"
#include "platform/services/ScmWire.h"
#include "platform/services/UnitNotify.h"
#include "platform/system/ConsoleControl.h"
#include "platform/sync/Sync.h"

using namespace lmn45::platform::services;

namespace {

// How long the dispatcher waits for ServiceMain to return after the service reported STOPPED.
constexpr DWORD kMainReturnWaitMs = 30000;
// How often a disconnected dispatcher tries the daemon's socket besides watching for it.
constexpr int kReconnectRetryMs = 1000;

struct Registration {
  DWORD flags = 0;
  GUID classGuid{};
};

struct Dispatcher {
  std::mutex lock;
  int fd = -1;        // the channel, -1 while no daemon is connected
  int wakeFd = -1;    // eventfd: the service reported STOPPED
  std::wstring name;  // the service
  LPHANDLER_FUNCTION_EX handler = nullptr;
  LPVOID context = nullptr;
  SERVICE_STATUS_PROCESS status{};
  bool stopped = false;
  std::map<DWORD, Registration> registrations;
  DWORD nextRegistration = 1;
  bool refused = false;  // a daemon of the root does not know this process: it runs on alone
  bool unit = false;     // run by systemd: no daemon, SIGTERM stops
  int stopFd = -1;       // eventfd: SIGTERM of a unit
  bool toldReady = false;
};

std::mutex g_currentLock;
Dispatcher* g_current = nullptr;  // while StartServiceCtrlDispatcherW runs

// The status handle: one per process, the dispatcher's token.
SERVICE_STATUS_HANDLE StatusHandle() {
  static char token;
  return reinterpret_cast<SERVICE_STATUS_HANDLE>(&token);
}

std::vector<uint8_t> StatusMessage(const SERVICE_STATUS_PROCESS& status) {
  return WireWriter(ScmMessage::Status).Status(status).Data();
}

std::vector<uint8_t> RegisterMessage(DWORD id, const Registration& registration) {
  std::vector<uint8_t> guid(sizeof(GUID));
  std::memcpy(guid.data(), &registration.classGuid, sizeof(GUID));
  return WireWriter(ScmMessage::DeviceRegister).U32(id).U32(registration.flags).Bytes(guid).Data();
}

// Hello on a fresh connection; the connected channel and the start arguments, or -1 with the
// daemon's refusal (or ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when there is no daemon).
int SayHello(const std::wstring& name, bool takeOver, std::vector<std::wstring>& args, DWORD& error) {
  error = ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  int fd = ConnectToManager();
  if (fd < 0) return -1;
  std::vector<uint8_t> reply;
  if (!SendPacket(fd, WireWriter(ScmMessage::Hello).String(name).U32(takeOver ? 1 : 0).Data()) ||
      !ReceivePacket(fd, reply)) {
    ::close(fd);
    return -1;
  }
  WireReader fields(reply.data(), reply.size());
  bool isReply = fields.U32() == static_cast<uint32_t>(ScmMessage::Reply);
  DWORD answer = fields.U32();
  args = fields.Strings();
  if (fields.Failed() || !isReply || answer != ERROR_SUCCESS) {
    if (!fields.Failed() && isReply) error = answer;
    ::close(fd);
    return -1;
  }
  error = ERROR_SUCCESS;
  return fd;
}

// Sends under the dispatcher's lock; a failed send leaves the reconnect to the dispatcher loop.
void SendLocked(Dispatcher& dispatcher, const std::vector<uint8_t>& message) {
  if (dispatcher.fd >= 0) SendPacket(dispatcher.fd, message);
}

// The event data of a control as HandlerEx sees it, kept in `storage`.
LPVOID EventData(DWORD control, const std::vector<uint8_t>& data, std::vector<uint8_t>& storage) {
  WireReader fields(data.data(), data.size());
  if (control == SERVICE_CONTROL_DEVICEEVENT) {
    DWORD deviceType = fields.U32();
    std::vector<uint8_t> guid = fields.Bytes();
    std::wstring name = fields.String();
    if (fields.Failed() || guid.size() != sizeof(GUID)) return nullptr;
    size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(WCHAR);
    storage.assign(size, 0);
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
    record->dbcc_size = static_cast<DWORD>(size);
    record->dbcc_devicetype = deviceType;
    record->dbcc_reserved = 0;
    std::memcpy(&record->dbcc_classguid, guid.data(), sizeof(GUID));
    std::memcpy(record->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return record;
  }
  if (control == SERVICE_CONTROL_SESSIONCHANGE) {
    DWORD session = fields.U32();
    if (fields.Failed()) return nullptr;
    storage.assign(sizeof(WTSSESSION_NOTIFICATION), 0);
    auto* record = reinterpret_cast<WTSSESSION_NOTIFICATION*>(storage.data());
    record->cbSize = sizeof(WTSSESSION_NOTIFICATION);
    record->dwSessionId = session;
    return record;
  }
  return nullptr;
}

// The handler's answer to one control; it runs on the calling thread, the dispatcher thread.
DWORD CallHandler(Dispatcher& dispatcher, DWORD control, DWORD eventType, const std::vector<uint8_t>& data) {
  LPHANDLER_FUNCTION_EX handler;
  LPVOID context;
  {
    std::lock_guard<std::mutex> guard(dispatcher.lock);
    handler = dispatcher.handler;
    context = dispatcher.context;
  }
  if (handler == nullptr) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  std::vector<uint8_t> storage;
  return handler(control, eventType, EventData(control, data, storage), context);
}

// One Control from the daemon.
void HandleControl(Dispatcher& dispatcher, WireReader& fields) {
  DWORD sequence = fields.U32();
  DWORD control = fields.U32();
  DWORD eventType = fields.U32();
  std::vector<uint8_t> data = fields.Bytes();
  if (fields.Failed()) return;
  DWORD result = CallHandler(dispatcher, control, eventType, data);
  std::lock_guard<std::mutex> guard(dispatcher.lock);
  SendLocked(dispatcher, WireWriter(ScmMessage::ControlDone).U32(sequence).U32(result).Data());
}

// Waits until the daemon's socket may have appeared (or the service stopped, or a retry is due).
void WaitForManager(Dispatcher& dispatcher, int watchFd) {
  pollfd fds[2] = {{dispatcher.wakeFd, POLLIN, 0}, {watchFd, POLLIN, 0}};
  if (::poll(fds, watchFd >= 0 ? 2 : 1, kReconnectRetryMs) > 0 && (fds[1].revents & POLLIN) != 0) {
    char events[4096];
    while (::read(watchFd, events, sizeof(events)) > 0) {
    }
  }
}

void Reconnect(Dispatcher& dispatcher) {
  int watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watchFd >= 0 && ::inotify_add_watch(watchFd, ScmFolder().c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    ::close(watchFd);
    watchFd = -1;
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(dispatcher.lock);
      if (dispatcher.stopped) break;
    }
    std::vector<std::wstring> ignored;
    DWORD error;
    int fd = SayHello(dispatcher.name, true, ignored, error);
    if (fd < 0 && error != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      std::lock_guard<std::mutex> guard(dispatcher.lock);
      dispatcher.refused = true;
      break;
    }
    if (fd >= 0) {
      std::lock_guard<std::mutex> guard(dispatcher.lock);
      dispatcher.fd = fd;
      SendLocked(dispatcher, StatusMessage(dispatcher.status));
      for (const auto& [id, registration] : dispatcher.registrations) {
        SendLocked(dispatcher, RegisterMessage(id, registration));
      }
      break;
    }
    WaitForManager(dispatcher, watchFd);
  }
  if (watchFd >= 0) ::close(watchFd);
}

// A unit's dispatcher loop: SIGTERM becomes STOP until the service reports STOPPED.
void DispatchUnit(Dispatcher& dispatcher) {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(dispatcher.lock);
      if (dispatcher.stopped) return;
    }
    pollfd fds[2] = {{dispatcher.stopFd, POLLIN, 0}, {dispatcher.wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    uint64_t count = 0;
    if (::read(dispatcher.stopFd, &count, sizeof(count)) > 0) {
      CallHandler(dispatcher, SERVICE_CONTROL_STOP, 0, {});
    }
  }
}

// SIGTERM of a unit: STOP for the dispatcher thread. Other console events are not ours.
BOOL UnitConsoleControl(DWORD type) {
  if (type != CTRL_CLOSE_EVENT) return FALSE;
  std::lock_guard<std::mutex> guard(g_currentLock);
  if (g_current == nullptr || g_current->stopFd < 0) return FALSE;
  uint64_t one = 1;
  return ::write(g_current->stopFd, &one, sizeof(one)) == sizeof(one) ? TRUE : FALSE;
}

// The dispatcher loop: controls until the service reports STOPPED.
void Dispatch(Dispatcher& dispatcher) {
  if (dispatcher.unit) {
    DispatchUnit(dispatcher);
    return;
  }
  std::vector<uint8_t> packet;
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> guard(dispatcher.lock);
      if (dispatcher.stopped) return;
      fd = dispatcher.fd;
    }
    if (fd < 0) {
      bool refused;
      {
        std::lock_guard<std::mutex> guard(dispatcher.lock);
        refused = dispatcher.refused;
      }
      if (!refused) {
        Reconnect(dispatcher);
      } else {
        pollfd wake{dispatcher.wakeFd, POLLIN, 0};
        ::poll(&wake, 1, -1);
      }
      continue;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {dispatcher.wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) continue;  // the loop head sees the stop
    if (fds[0].revents == 0) continue;
    if (!ReceivePacket(fd, packet)) {
      std::lock_guard<std::mutex> guard(dispatcher.lock);
      ::close(dispatcher.fd);
      dispatcher.fd = -1;
      continue;
    }
    WireReader fields(packet.data(), packet.size());
    if (fields.U32() == static_cast<uint32_t>(ScmMessage::Control)) HandleControl(dispatcher, fields);
  }
}

Dispatcher* Current() {
  std::lock_guard<std::mutex> guard(g_currentLock);
  return g_current;
}

}  // namespace

extern "C" {

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable) {
  if (lpServiceStartTable == nullptr || lpServiceStartTable[0].lpServiceName == nullptr ||
      lpServiceStartTable[0].lpServiceProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char* started = std::getenv("LMN45_SCM_SERVICE");
  bool unit = (started == nullptr || *started == 0) && RunsAsSystemdUnit();
  if ((started == nullptr || *started == 0) && !unit) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  auto dispatcher = std::make_unique<Dispatcher>();
  dispatcher->name = unit ? std::wstring(lpServiceStartTable[0].lpServiceName) : lmn45::platform::FromUtf8(started);
  dispatcher->unit = unit;
  {
    std::lock_guard<std::mutex> guard(g_currentLock);
    if (g_current != nullptr) {
      SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
      return FALSE;
    }
  }
  std::vector<std::wstring> args;
  if (unit) {
    dispatcher->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    SetConsoleCtrlHandler(UnitConsoleControl, TRUE);
  } else {
    DWORD error;
    dispatcher->fd = SayHello(dispatcher->name, false, args, error);
    if (dispatcher->fd < 0) {
      SetLastError(error);
      return FALSE;
    }
  }
  dispatcher->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  dispatcher->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  dispatcher->status.dwCurrentState = SERVICE_START_PENDING;
  dispatcher->status.dwProcessId = static_cast<DWORD>(::getpid());
  {
    std::lock_guard<std::mutex> guard(g_currentLock);
    g_current = dispatcher.get();
  }

  // ServiceMain's arguments: the service name, then the start arguments.
  std::vector<std::wstring> words{dispatcher->name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<LPWSTR> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  HANDLE mainDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LPSERVICE_MAIN_FUNCTIONW serviceMain = lpServiceStartTable[0].lpServiceProc;
  std::thread mainThread([&argv, &words, serviceMain, mainDone] {
    serviceMain(static_cast<DWORD>(words.size()), argv.data());
    SetEvent(mainDone);
  });

  Dispatch(*dispatcher);

  if (WaitForSingleObject(mainDone, kMainReturnWaitMs) == WAIT_OBJECT_0) {
    mainThread.join();
  } else {
    // ServiceMain still runs after the stop report: the process ends without it.
    mainThread.detach();
    std::quick_exit(0);
  }
  CloseHandle(mainDone);
  {
    std::lock_guard<std::mutex> guard(g_currentLock);
    g_current = nullptr;
  }
  if (dispatcher->fd >= 0) ::close(dispatcher->fd);
  if (dispatcher->unit) {
    SetConsoleCtrlHandler(UnitConsoleControl, FALSE);
    ::close(dispatcher->stopFd);
  }
  ::close(dispatcher->wakeFd);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext) {
  Dispatcher* dispatcher = Current();
  if (dispatcher == nullptr) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return nullptr;
  }
  if (lpServiceName == nullptr || lpHandlerProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(dispatcher->lock);
  dispatcher->handler = lpHandlerProc;
  dispatcher->context = lpContext;
  SetLastError(ERROR_SUCCESS);
  return StatusHandle();
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus) {
  Dispatcher* dispatcher = Current();
  if (dispatcher == nullptr || hServiceStatus != StatusHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpServiceStatus == nullptr || lpServiceStatus->dwCurrentState < SERVICE_STOPPED ||
      lpServiceStatus->dwCurrentState > SERVICE_PAUSED) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(dispatcher->lock);
  SERVICE_STATUS_PROCESS& status = dispatcher->status;
  status.dwServiceType = lpServiceStatus->dwServiceType;
  status.dwCurrentState = lpServiceStatus->dwCurrentState;
  status.dwControlsAccepted = lpServiceStatus->dwControlsAccepted;
  status.dwWin32ExitCode = lpServiceStatus->dwWin32ExitCode;
  status.dwServiceSpecificExitCode = lpServiceStatus->dwServiceSpecificExitCode;
  status.dwCheckPoint = lpServiceStatus->dwCheckPoint;
  status.dwWaitHint = lpServiceStatus->dwWaitHint;
  SendLocked(*dispatcher, StatusMessage(status));
  if (dispatcher->unit) {
    if (status.dwCurrentState == SERVICE_RUNNING && !dispatcher->toldReady) {
      dispatcher->toldReady = NotifySystemd("READY=1");
    } else if (status.dwCurrentState == SERVICE_STOP_PENDING) {
      NotifySystemd("STOPPING=1");
    }
  }
  if (status.dwCurrentState == SERVICE_STOPPED && !dispatcher->stopped) {
    dispatcher->stopped = true;
    uint64_t one = 1;
    ssize_t ignored = ::write(dispatcher->wakeFd, &one, sizeof(one));
    (void)ignored;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
  Dispatcher* dispatcher = Current();
  if ((Flags & DEVICE_NOTIFY_SERVICE_HANDLE) == 0 || (Flags & ~(DEVICE_NOTIFY_SERVICE_HANDLE |
                                                                 DEVICE_NOTIFY_ALL_INTERFACE_CLASSES)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dispatcher == nullptr || hRecipient != reinterpret_cast<HANDLE>(StatusHandle())) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const auto* header = static_cast<const DEV_BROADCAST_HDR*>(NotificationFilter);
  if (header == nullptr || header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) ||
      header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  Registration registration;
  registration.flags = Flags;
  registration.classGuid = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(NotificationFilter)->dbcc_classguid;
  std::lock_guard<std::mutex> guard(dispatcher->lock);
  DWORD id = dispatcher->nextRegistration++;
  dispatcher->registrations[id] = registration;
  SendLocked(*dispatcher, RegisterMessage(id, registration));
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HDEVNOTIFY>(static_cast<uintptr_t>(id));
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle) {
  Dispatcher* dispatcher = Current();
  DWORD id = static_cast<DWORD>(reinterpret_cast<uintptr_t>(Handle));
  if (dispatcher == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(dispatcher->lock);
  if (dispatcher->registrations.erase(id) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  SendLocked(*dispatcher, WireWriter(ScmMessage::DeviceUnregister).U32(id).Data());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // extern "C"
