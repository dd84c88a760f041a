// Per-thread message queues and the message-aware wait.
//
// A thread gets its queue at its first call of a message function (PeekMessageW, GetMessageW,
// MsgWaitForMultipleObjects, PostQuitMessage), as on Windows; posting to a thread without a
// queue fails with ERROR_INVALID_THREAD_ID. Posted messages come out in the order they were
// posted; WM_QUIT (PostQuitMessage) comes out once no other message matches.
//
// MsgWaitForMultipleObjects answers WAIT_OBJECT_0 + count whenever the queue holds a message
// that the wake mask covers, also one that was queued before the call and already seen by an
// earlier peek (as with MWMO_INPUTAVAILABLE): a loop that takes one message per turn and then
// waits never sleeps on a non-empty queue.
//
// Only thread messages exist here (no windows): DispatchMessageW hands a message to the
// handler that its thread installed with SetThreadMessageHandler, and runs the calls posted
// with PostThreadCall on the thread that dispatches them (how calls from other threads and
// processes are carried onto a single-threaded apartment's thread).
#pragma once

#include <functional>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/sync/Sync.h"

#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444L
#endif
#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG, *PMSG;

#define WM_NULL 0x0000u
#define WM_QUIT 0x0012u
#define WM_TIMER 0x0113u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_RAWINPUT 0x0400u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)

#define MWMO_WAITALL 0x0001u
#define MWMO_ALERTABLE 0x0002u
#define MWMO_INPUTAVAILABLE 0x0004u

// FALSE with ERROR_INVALID_THREAD_ID when the thread has no queue (or has ended).
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT with exitCode to the calling thread's queue.
void PostQuitMessage(int exitCode);
// The first queued message of the thread with hwnd (null: any) and message in [filterMin,
// filterMax] (both 0: any); FALSE when none. PM_REMOVE takes it out of the queue.
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for a message like PeekMessageW with PM_REMOVE; 0 for WM_QUIT, else nonzero.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// There is no keyboard input here: nothing to translate, FALSE.
BOOL TranslateMessage(const MSG* msg);
// Runs a posted call, else hands the message to the thread's handler; its result, or 0.
LRESULT DispatchMessageW(const MSG* msg);

// Waits like WaitForMultipleObjects (count may be 0) and also for a queued message covered by
// wakeMask: then WAIT_OBJECT_0 + count. A signalled object wins over a queued message.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                  DWORD wakeMask, DWORD flags);

namespace lmn45::platform {

// The handler that DispatchMessageW calls for the calling thread's messages (empty: none).
using ThreadMessageHandler = std::function<LRESULT(const MSG&)>;
void SetThreadMessageHandler(ThreadMessageHandler handler);

// Posts a message to threadId that, when that thread dispatches it, runs call there. FALSE
// with ERROR_INVALID_THREAD_ID when the thread has no queue. A call whose message is never
// dispatched is dropped with the thread's queue.
BOOL PostThreadCall(DWORD threadId, std::function<void()> call);

// A descriptor that the message waits of threadId watch besides its queue: MsgWaitForMultipleObjects
// with posted messages in its wake mask and GetMessageW, so also every pumping wait. When the
// descriptor is readable (or hung up), onReadable is posted to the thread as a call, once until
// that call starts; so input from another process is read and handled on that thread without a
// hop through another thread. When the thread's queue goes with the input still added (the
// thread ends), onDropped runs on the ending thread. FALSE (ERROR_INVALID_THREAD_ID) when the
// thread has no queue. The descriptor must stay open until RemoveThreadInput.
BOOL AddThreadInput(DWORD threadId, int fd, std::function<void()> onReadable, std::function<void()> onDropped);
// On the thread the descriptor was added to: it is watched no more and no later call of its
// onReadable starts.
void RemoveThreadInput(int fd);

// The message that carries a posted call (in the WM_APP range, kept clear of the system's).
inline constexpr UINT WM_LMN45_CALL = 0xBF00u;

}  // namespace lmn45::platform
