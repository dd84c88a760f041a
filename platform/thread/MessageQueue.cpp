#include "platform/thread/MessageQueue.h"

#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/base/ThreadExit.h"
#include "platform/clock/Clock.h"
#include "platform/thread/InputWatcher.h"
#include "platform/thread/Thread.h"

namespace lmn45::platform {
namespace {

// A descriptor watched by the message waits of a queue's thread.
struct ThreadInput {
  int fd;
  std::function<void()> onReadable;
  std::function<void()> onDropped;
  bool posted = false;   // its call is queued and has not started
  bool armed = false;    // the watcher looks at it for the waits inside an input's call
  bool watched = false;  // it was given to the watcher once
};

uint64_t g_nextInput = 1;  // guarded by the wait lock

// How many input calls run on this thread now: the waits made inside one leave the looking at
// the inputs to the watcher while they sleep.
thread_local unsigned t_inputCallDepth = 0;

struct InputCallScope {
  InputCallScope() { ++t_inputCallDepth; }
  ~InputCallScope() { --t_inputCallDepth; }
  InputCallScope(const InputCallScope&) = delete;
  InputCallScope& operator=(const InputCallScope&) = delete;
};

void InputBecameReadable(uint64_t token);

// Its wake word announces each post to the waits of the owning thread; its inputs are the
// descriptors that those waits watch.
struct MessageQueue : WakeSource, DescriptorInput {
  std::deque<MSG> posted;
  bool quitPosted = false;
  int quitCode = 0;
  uint64_t nextCall = 1;
  std::map<uint64_t, std::function<void()>> calls;  // posted calls by the id in their message
  ThreadMessageHandler handler;                      // used by the owning thread only
  std::map<uint64_t, std::shared_ptr<ThreadInput>> inputs;

  // With the wait lock held: posts a call to the owning thread. The owning thread itself
  // posts without a wake: it looks at its queue next anyway.
  void PostCallLocked(std::function<void()> call, bool wake = true) {
    uint64_t id = nextCall++;
    calls.emplace(id, std::move(call));
    posted.push_back(MSG{nullptr, WM_LMN45_CALL, static_cast<WPARAM>(id), 0, GetTickCount(), POINT{0, 0}});
    if (wake) WakeWaiters();
  }

  // With the wait lock held: queues the input's call, once until that call starts.
  void PostInputCallLocked(const std::shared_ptr<ThreadInput>& input, bool wake) {
    input->posted = true;
    std::weak_ptr<ThreadInput> weak = input;
    PostCallLocked([weak] {
      std::shared_ptr<ThreadInput> input = weak.lock();  // kept while its call runs
      if (!input) return;                                 // removed meanwhile
      {
        std::lock_guard<std::mutex> guard(WaitLock());
        input->posted = false;
      }
      InputCallScope scope;
      input->onReadable();
    }, wake);
  }

  // On the owning thread. A wait inside an input's call (a request that waits for a device,
  // whose completions come far more often than requests) has the watcher look at the
  // descriptors while it sleeps; the others look at them themselves.
  void CollectDescriptors(std::vector<Watched>& watched) override {
    watchedElsewhere = t_inputCallDepth > 0 && InputWatchRuns();
    for (const auto& [id, input] : inputs) {
      if (input->posted) continue;
      watched.push_back(Watched{input->fd, id});
      if (!watchedElsewhere || input->armed) continue;
      if (ArmInputWatch(input->fd, id)) {
        input->armed = input->watched = true;
      } else {
        watchedElsewhere = false;
      }
    }
  }

  bool WatchedElsewhere() const override { return watchedElsewhere; }

  void DescriptorsReadable(const std::vector<uint64_t>& tokens) override {
    std::lock_guard<std::mutex> guard(WaitLock());
    for (uint64_t token : tokens) {
      auto it = inputs.find(token);
      if (it == inputs.end() || it->second->posted) continue;
      PostInputCallLocked(it->second, false);
    }
  }

  bool watchedElsewhere = false;  // by the last collection
};

// Every queue of the process by thread id; guarded by the wait lock, so that message waits
// see a post at once.
std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>& Queues() {
  static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>;
  return *queues;
}

// On the watcher's thread: the input of the token is armed no more, and its call is posted to
// its thread, whose wait it wakes.
void InputBecameReadable(uint64_t token) {
  std::lock_guard<std::mutex> guard(WaitLock());
  for (auto& [threadId, queue] : Queues()) {
    auto it = queue->inputs.find(token);
    if (it == queue->inputs.end()) continue;
    it->second->armed = false;
    if (!it->second->posted) queue->PostInputCallLocked(it->second, true);
    return;
  }
}

// Drops the calling thread's queue in the slot, and what is still in it.
void DropQueue(std::shared_ptr<MessageQueue>& slot) {
  std::shared_ptr<MessageQueue> dropped;  // destroyed outside the lock: posted calls may do anything
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    dropped = std::move(slot);
    if (dropped) Queues().erase(GetCurrentThreadId());
  }
  if (!dropped) return;
  std::map<uint64_t, std::shared_ptr<ThreadInput>> inputs;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    inputs.swap(dropped->inputs);
  }
  for (auto& [id, input] : inputs) {
    if (input->watched) ForgetInputWatch(input->fd);
    if (input->onDropped) input->onDropped();
  }
}

// The calling thread's queue; dropped when the thread ends.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  ~QueueHolder() { DropQueue(queue); }
};
std::shared_ptr<MessageQueue>& CurrentQueueSlot() { return ThreadOwn<QueueHolder>().queue; }

// With the wait lock held.
MessageQueue& CurrentQueueLocked() {
  std::shared_ptr<MessageQueue>& queue = CurrentQueueSlot();
  if (!queue) {
    queue = std::make_shared<MessageQueue>();
    Queues()[GetCurrentThreadId()] = queue;
  }
  return *queue;
}

DWORD MessageTime() { return GetTickCount(); }

bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (hwnd == reinterpret_cast<HWND>(-1)) {
    if (msg.hwnd != nullptr) return false;
  } else if (hwnd != nullptr && msg.hwnd != hwnd) {
    return false;
  }
  return (filterMin == 0 && filterMax == 0) || (msg.message >= filterMin && msg.message <= filterMax);
}

MSG QuitMessage(const MessageQueue& queue) {
  return MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, MessageTime(), POINT{0, 0}};
}

// With the wait lock held: the first message that matches, or end.
std::deque<MSG>::iterator FindMatch(MessageQueue& queue, HWND hwnd, UINT filterMin, UINT filterMax) {
  auto it = queue.posted.begin();
  while (it != queue.posted.end() && !Matches(*it, hwnd, filterMin, filterMax)) ++it;
  return it;
}

bool HasMatch(MessageQueue& queue, HWND hwnd, UINT filterMin, UINT filterMax) {
  return FindMatch(queue, hwnd, filterMin, filterMax) != queue.posted.end() ||
         (queue.quitPosted && Matches(QuitMessage(queue), hwnd, filterMin, filterMax));
}

BOOL Post(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam, std::function<void()>* call) {
  std::lock_guard<std::mutex> guard(WaitLock());
  auto it = Queues().find(threadId);
  if (it == Queues().end()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  MessageQueue& queue = *it->second;
  if (call) {
    queue.PostCallLocked(std::move(*call));
    return TRUE;
  }
  queue.posted.push_back(MSG{nullptr, message, wParam, lParam, MessageTime(), POINT{0, 0}});
  queue.WakeWaiters();
  return TRUE;
}

}  // namespace

bool CurrentQueueHasInput(DWORD wakeMask) {
  if ((wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) == 0) return false;
  MessageQueue& queue = CurrentQueueLocked();
  return !queue.posted.empty() || queue.quitPosted;
}

WakeSource* EnsureCurrentQueue() {
  std::lock_guard<std::mutex> guard(WaitLock());
  return &CurrentQueueLocked();
}

DescriptorInput* CurrentQueueInputs() {
  std::lock_guard<std::mutex> guard(WaitLock());
  return &CurrentQueueLocked();
}

void ReleaseCurrentQueue() { DropQueue(CurrentQueueSlot()); }

BOOL AddThreadInput(DWORD threadId, int fd, std::function<void()> onReadable, std::function<void()> onDropped) {
  // The watcher is started here, before the wait lock: its start loads and starts a thread,
  // which must not wait for a module being loaded whose constructor waits for the wait lock.
  // Without it, the waits look at their inputs themselves.
  StartInputWatch(&InputBecameReadable);
  std::lock_guard<std::mutex> guard(WaitLock());
  auto it = Queues().find(threadId);
  if (it == Queues().end()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  uint64_t id = g_nextInput++;
  auto input = std::make_shared<ThreadInput>();
  input->fd = fd;
  input->onReadable = std::move(onReadable);
  input->onDropped = std::move(onDropped);
  it->second->inputs.emplace(id, std::move(input));
  it->second->WakeWaiters();  // a wait of the thread in progress takes the descriptor up
  return TRUE;
}

void RemoveThreadInput(int fd) {
  std::shared_ptr<ThreadInput> removed;  // destroyed outside the lock
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    const std::shared_ptr<MessageQueue>& queue = CurrentQueueSlot();
    if (!queue) return;
    auto& inputs = queue->inputs;
    for (auto it = inputs.begin(); it != inputs.end(); ++it) {
      if (it->second->fd != fd) continue;
      removed = std::move(it->second);
      inputs.erase(it);
      break;
    }
  }
  if (removed && removed->watched) ForgetInputWatch(fd);
}

void SetThreadMessageHandler(ThreadMessageHandler handler) {
  ThreadMessageHandler previous;
  std::lock_guard<std::mutex> guard(WaitLock());
  previous = std::exchange(CurrentQueueLocked().handler, std::move(handler));
}

BOOL PostThreadCall(DWORD threadId, std::function<void()> call) {
  return Post(threadId, WM_LMN45_CALL, 0, 0, &call);
}

}  // namespace lmn45::platform

using namespace lmn45::platform;

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  return Post(threadId, message, wParam, lParam, nullptr);
}

void PostQuitMessage(int exitCode) {
  std::lock_guard<std::mutex> guard(WaitLock());
  MessageQueue& queue = CurrentQueueLocked();
  queue.quitPosted = true;
  queue.quitCode = exitCode;
  queue.WakeWaiters();
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  std::lock_guard<std::mutex> guard(WaitLock());
  MessageQueue& queue = CurrentQueueLocked();
  auto it = FindMatch(queue, hwnd, filterMin, filterMax);
  if (it != queue.posted.end()) {
    if (msg) *msg = *it;
    if (removeFlags & PM_REMOVE) queue.posted.erase(it);
    return TRUE;
  }
  // WM_QUIT comes out once nothing else matches.
  MSG quit = QuitMessage(queue);
  if (queue.quitPosted && Matches(quit, hwnd, filterMin, filterMax)) {
    if (msg) *msg = quit;
    if (removeFlags & PM_REMOVE) queue.quitPosted = false;
    return TRUE;
  }
  return FALSE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  MSG taken{};
  while (!PeekMessageW(&taken, hwnd, filterMin, filterMax, PM_REMOVE)) {
    WaitForWaitables(nullptr, 0, false, INFINITE,
                     [&] { return HasMatch(CurrentQueueLocked(), hwnd, filterMin, filterMax); },
                     EnsureCurrentQueue(), CurrentQueueInputs());
  }
  if (msg) *msg = taken;
  return taken.message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (msg == nullptr) return 0;
  std::function<void()> call;
  ThreadMessageHandler handler;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    MessageQueue& queue = CurrentQueueLocked();
    if (msg->message == WM_LMN45_CALL && msg->hwnd == nullptr) {
      auto it = queue.calls.find(msg->wParam);
      if (it != queue.calls.end()) {
        call = std::move(it->second);
        queue.calls.erase(it);
      }
    } else {
      handler = queue.handler;
    }
  }
  if (call) {
    call();
    return 0;
  }
  return handler ? handler(*msg) : 0;
}
