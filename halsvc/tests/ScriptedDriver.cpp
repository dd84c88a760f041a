// A driver module for the control tests, placed in a test root under the driver's Windows name:
// its Control export writes one line per call to <root>/scripted-lld/calls and answers as
// <root>/scripted-lld/answers says, its Read export as <root>/scripted-lld/read says
// (ScriptedDriver.h gives the formats).
#include "halsvc/tests/ScriptedDriver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/utils/WinUtils.h"
#include "interfaces/LLDExports.h"
#include "platform/base/Bstr.h"
#include "platform/base/Utf.h"
#include "platform/fs/Root.h"
#include "platform/sync/CriticalSection.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"

namespace {

using lmn45::halsvc::testing::ScriptedAnswer;
using lmn45::halsvc::testing::ScriptedRead;

constexpr DWORD kSessionStateChangedCode = 0x90000018u;
constexpr DWORD kBoundaryData = 1, kBoundaryEndOfJob = 6;
constexpr auto kHangLook = std::chrono::milliseconds(1);
constexpr auto kReadTime = std::chrono::milliseconds(1);

// Calls of several client threads may open at once.
std::atomic<ULONGLONG> g_nextHandle{lmn45::halsvc::testing::kFirstScriptedHandle};

// The handles with a call running, those told a session event, and the reads of each.
std::mutex g_stateLock;
std::set<void*> g_busy;
std::set<void*> g_told;
std::map<void*, long long> g_reads;

std::string Folder() { return lmn45::platform::fs::Root() + "/scripted-lld"; }

void Record(const std::string& line) {
  int fd = open((Folder() + "/calls").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

// The answer line for the code, if the test gave one.
bool FindAnswer(DWORD code, ScriptedAnswer* answer) {
  std::ifstream file(Folder() + "/answers");
  std::string line;
  while (std::getline(file, line)) {
    if (lmn45::halsvc::testing::ParseScriptedAnswer(line, answer) && answer->code == code) return true;
  }
  return false;
}

bool FindRead(ScriptedRead* read) {
  std::ifstream file(Folder() + "/read");
  std::string line;
  return std::getline(file, line) && lmn45::halsvc::testing::ParseScriptedRead(line, read);
}

bool Exists(const std::string& name) {
  struct stat info{};
  return stat((Folder() + "/" + name).c_str(), &info) == 0;
}

void WaitForRelease() {
  while (!Exists("release")) std::this_thread::sleep_for(kHangLook);
}

// Held as a device wait of a command is, in the driver's command lock and its own pumping wait:
// the thread's messages (the calls that reach a single-threaded apartment meanwhile) are
// dispatched while it waits. A quit is put back.
void PumpUntilReleased(void* handle) {
  // In the module's own storage: the module is unloaded with its objects' drivers.
  static CRITICAL_SECTION section;
  static CRITICAL_SECTION* const commandLock = [] {
    InitializeCriticalSection(&section);
    return &section;
  }();
  EnterCriticalSection(commandLock);
  const std::string own = "release-" + std::to_string(reinterpret_cast<uintptr_t>(handle));
  static const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool quit = false;
  while (!Exists("release") && !Exists(own)) {
    MSG msg;
    if (!quit && PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      quit = true;
    }
    if (quit)
      std::this_thread::sleep_for(kHangLook);
    else
      WaitWithMessagePump(never, 1);
  }
  LeaveCriticalSection(commandLock);
}

// Held as the driver's waits for the scanner are, in one pumping wait (which the service lets
// its driver lock go for) until "release" or "release-<handle>" exists. The line is recorded
// again with " waiting" from inside the wait, by a call posted to the waiting thread.
void WaitUntilReleased(void* handle, const std::string& line) {
  const std::string own = "release-" + std::to_string(reinterpret_cast<uintptr_t>(handle));
  const HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done && !Exists("release") && !Exists(own)) std::this_thread::sleep_for(kHangLook);
    SetEvent(released);
  });
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  lmn45::platform::PostThreadCall(GetCurrentThreadId(), [line] { Record(line + " waiting"); });
  WaitWithMessagePump(released, INFINITE);
  done = true;
  watcher.join();
  CloseHandle(released);
}

// Marks the handle's call as running for the object's life; false (nothing marked) when
// another call on it runs. The null handle of the module's codes is never in use.
class Busy {
 public:
  explicit Busy(void* handle) : m_handle(handle) {
    if (!handle) return;
    std::lock_guard<std::mutex> guard(g_stateLock);
    m_marked = g_busy.insert(handle).second;
  }
  ~Busy() {
    if (!m_marked) return;
    std::lock_guard<std::mutex> guard(g_stateLock);
    g_busy.erase(m_handle);
  }
  bool Refused() const { return m_handle && !m_marked; }

 private:
  void* m_handle;
  bool m_marked = false;
};

BSTR NewBstr(const std::string& text) { return SysAllocString(lmn45::platform::FromUtf8(text).c_str()); }

}  // namespace

extern "C" LMN45_EXPORT BOOL Control(void* handle, DWORD code, const wchar_t* strIn, BSTR* pstrOut, BYTE* pIn,
                                     size_t stSizeIn, BYTE* pOut, size_t* pstActualSizeOut, BSTR* pstrResult) {
  using lmn45::halsvc::testing::EscapeText;
  using lmn45::halsvc::testing::HexBytes;
  char head[96];
  std::snprintf(head, sizeof head, "0x%08X handle=%llu", static_cast<unsigned>(code),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
  std::string line = head;
  line += " in=" + (strIn ? "\"" + EscapeText(lmn45::platform::ToUtf8(strIn)) + "\"" : std::string("null"));
  line += " bytes=" + (pIn ? HexBytes(pIn, stSizeIn) : std::string("null"));
  line += " out=" + (pOut ? std::to_string(pstActualSizeOut ? *pstActualSizeOut : 0) : std::string("null"));
  Busy busy(handle);
  Record(busy.Refused() ? line + " in-use" : line);
  if (busy.Refused()) {
    if (pstrResult) *pstrResult = NewBstr(lmn45::halsvc::testing::kScriptedInUseResult);
    return FALSE;
  }
  ScriptedAnswer answer;
  bool scripted = FindAnswer(code, &answer);
  if (scripted && answer.pump && answer.bare)
    WaitUntilReleased(handle, line);
  else if (scripted && answer.pump)
    PumpUntilReleased(handle);
  else if (scripted && answer.hang)
    WaitForRelease();
  // A held call then answers as without a line for its code.
  scripted = scripted && !answer.hang;
  if (!scripted && code == lmn45::halsvc::testing::kScriptedOpenCode) {
    if (pOut && pstActualSizeOut && *pstActualSizeOut >= sizeof(ULONGLONG)) {
      ULONGLONG device = g_nextHandle++;
      std::memcpy(pOut, &device, sizeof device);
      *pstActualSizeOut = sizeof device;
    }
    return TRUE;
  }
  if (!scripted) {
    answer.ok = true;
    answer.out = lmn45::halsvc::testing::DefaultScriptedOutput(code);
    answer.size = -1;
  }
  if (pOut && pstActualSizeOut) {
    size_t size = answer.size >= 0 ? static_cast<size_t>(answer.size) : *pstActualSizeOut;
    for (size_t i = 0; i < size && i < *pstActualSizeOut; ++i) pOut[i] = static_cast<BYTE>(i + 1);
    if (answer.size < 0 && *pstActualSizeOut == sizeof(DWORD)) {
      DWORD value = lmn45::halsvc::testing::kScriptedDword;
      std::memcpy(pOut, &value, sizeof value);
    }
    *pstActualSizeOut = size;
  }
  if (pstrOut && !answer.out.empty()) *pstrOut = NewBstr(answer.out);
  if (pstrResult && !answer.result.empty()) *pstrResult = NewBstr(answer.result);
  if (answer.ok && code == kSessionStateChangedCode) {
    std::lock_guard<std::mutex> guard(g_stateLock);
    g_told.insert(handle);
  }
  return answer.ok ? TRUE : FALSE;
}

extern "C" LMN45_EXPORT BOOL Read(void* handle, BYTE* pbyBufferOut, size_t* pstActualSizeOut, BSTR* pstrMetaOut,
                                  DWORD* pdwBoundary) {
  const size_t capacity = pstActualSizeOut ? *pstActualSizeOut : 0;
  Busy busy(handle);
  Record("Read handle=" + std::to_string(reinterpret_cast<uintptr_t>(handle)) + " out=" + std::to_string(capacity) +
         (busy.Refused() ? " in-use" : ""));
  if (pstActualSizeOut) *pstActualSizeOut = 0;
  if (pstrMetaOut) *pstrMetaOut = nullptr;
  ScriptedRead read;
  if (busy.Refused() || !FindRead(&read) || !pbyBufferOut || !pstActualSizeOut || !pdwBoundary) {
    if (busy.Refused() && pstrMetaOut) *pstrMetaOut = NewBstr(lmn45::halsvc::testing::kScriptedInUseResult);
    return FALSE;
  }
  std::this_thread::sleep_for(kReadTime);
  long long block = 0;
  {
    std::lock_guard<std::mutex> guard(g_stateLock);
    if (g_told.count(handle) != 0) {
      if (pstrMetaOut) *pstrMetaOut = NewBstr(read.result);
      return FALSE;
    }
    block = ++g_reads[handle];
  }
  const size_t size = read.bytes < capacity ? read.bytes : capacity;
  for (size_t i = 0; i < size; ++i) pbyBufferOut[i] = static_cast<BYTE>(i + 1);
  *pstActualSizeOut = size;
  *pdwBoundary = block >= read.blocks ? kBoundaryEndOfJob : kBoundaryData;
  if (pstrMetaOut) *pstrMetaOut = NewBstr(read.metadata);
  return TRUE;
}
