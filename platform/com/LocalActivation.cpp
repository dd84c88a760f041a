#include "platform/com/LocalActivation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/clock/Clock.h"
#include "platform/com/Channel.h"
#include "platform/com/RegistryText.h"
#include "platform/com/RemoteObject.h"
#include "platform/fs/WinPath.h"

extern char** environ;

namespace lmn45::com {
namespace {

// How often activation looks for the class while it waits for a started server.
constexpr DWORD kPollMs = 5;

struct Hooks {
  std::mutex lock;
  ServerLauncher launcher;
  ServiceStarter starter;
};

Hooks& TheHooks() {
  static Hooks* hooks = new Hooks;  // outlives static destructors of other modules
  return *hooks;
}

// The words of a command line: blanks separate, double quotes group.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
  std::vector<std::wstring> words;
  std::wstring word;
  bool quoted = false, inWord = false;
  for (wchar_t c : commandLine) {
    if (c == L'"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == L' ' || c == L'\t') && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// Starts the program that the command line's first word names in the drive tree; a thread of
// its own waits for its end.
HRESULT LaunchFromDriveTree(const std::wstring& commandLine, std::shared_ptr<std::atomic<bool>>* exited) {
  std::vector<std::wstring> words = SplitCommandLine(commandLine);
  if (words.empty()) return CO_E_SERVER_EXEC_FAILURE;
  std::string program;
  if (platform::fs::WindowsToHostPath(words[0], program) != ERROR_SUCCESS) return CO_E_SERVER_EXEC_FAILURE;
  std::vector<std::string> args{program};
  for (size_t i = 1; i < words.size(); ++i) args.push_back(platform::ToUtf8(words[i]));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return CO_E_SERVER_EXEC_FAILURE;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::thread([pid, flag] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    flag->store(true);
  }).detach();
  *exited = flag;
  return S_OK;
}

HRESULT StartServer(const std::wstring& commandLine, std::shared_ptr<std::atomic<bool>>* exited) {
  ServerLauncher launcher;
  {
    Hooks& hooks = TheHooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    launcher = hooks.launcher;
  }
  return launcher ? launcher(commandLine, exited) : LaunchFromDriveTree(commandLine, exited);
}

HRESULT StartService(const std::wstring& serviceName) {
  ServiceStarter starter;
  {
    Hooks& hooks = TheHooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    starter = hooks.starter;
  }
  return starter ? starter(serviceName) : CO_E_SERVER_EXEC_FAILURE;
}

// Starts the class's server as the registry says.
HRESULT StartClassServer(REFCLSID clsid, std::shared_ptr<std::atomic<bool>>* exited) {
  std::wstring classKey = L"CLSID\\" + reg::GuidText(clsid);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  RegCloseKey(key);
  std::wstring appId, service, commandLine;
  if (reg::ReadString(HKEY_CLASSES_ROOT, classKey, L"AppID", &appId) &&
      reg::ReadString(HKEY_CLASSES_ROOT, L"AppID\\" + appId, L"LocalService", &service) && !service.empty())
    return StartService(service);
  if (reg::ReadString(HKEY_CLASSES_ROOT, classKey + L"\\LocalServer32", nullptr, &commandLine) &&
      !commandLine.empty())
    return StartServer(commandLine + L" -Embedding", exited);
  return REGDB_E_CLASSNOTREG;
}

}  // namespace

void SetServerLauncher(ServerLauncher launcher) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  hooks.launcher = std::move(launcher);
}

void SetServiceStarter(ServiceStarter starter) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  hooks.starter = std::move(starter);
}

namespace detail {

HRESULT GetLocalClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  std::string path = channel::ClassSocketPath(clsid);
  int error = 0;
  if (auto connection = ClientConnection::Open(path, &error))
    return BindOnConnection(std::move(connection), remoting::kBindClass, riid, ppv);
  std::shared_ptr<std::atomic<bool>> exited;
  if (HRESULT hr = StartClassServer(clsid, &exited); FAILED(hr)) return hr;
  platform::clock::TimedWait wait(kActivationTimeoutMs);
  for (;;) {
    if (auto connection = ClientConnection::Open(path, &error))
      return BindOnConnection(std::move(connection), remoting::kBindClass, riid, ppv);
    if (exited && exited->load()) return CO_E_SERVER_EXEC_FAILURE;
    DWORD ms = wait.RealWaitMs();
    if (ms == 0) {
      wait.Expire();
      return CO_E_SERVER_EXEC_FAILURE;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kPollMs)));
  }
}

}  // namespace detail
}  // namespace lmn45::com
