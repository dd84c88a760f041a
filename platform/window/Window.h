// Win32 windows as a table: each window has a parent, a place (in its parent's client area, or
// on the screen for a top-level window), a size, a client-area offset, a class name, a control
// id and a text. Nothing is drawn; toolkits that show something for a window (the Qt/MFC
// framework, the property-sheet host) keep their widgets in step with it through the table's
// change hook.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/thread/Message.h"

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif
#ifndef ERROR_CONTROL_ID_NOT_FOUND
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#endif

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct HRGN__* HRGN;

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u

#define RDW_INVALIDATE 0x0001u
#define RDW_ERASE 0x0004u
#define RDW_ALLCHILDREN 0x0080u
#define RDW_UPDATENOW 0x0100u

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8

#define IDOK 1
#define IDCANCEL 2
#define IDHELP 9

// The property sheet's message that answers its tab control.
#define PSM_GETTABCONTROL (WM_USER + 116)

#define GWLP_USERDATA (-21)

// The class name of a tab control, which PSM_GETTABCONTROL looks for among a sheet's children.
inline constexpr wchar_t kTabControlClass[] = L"SysTabControl32";

HWND GetParent(HWND window);
BOOL IsWindow(HWND window);
// The window's rectangle in screen coordinates.
BOOL GetWindowRect(HWND window, LPRECT rect);
// The client area's size (left and top 0).
BOOL GetClientRect(HWND window, LPRECT rect);
// x, y in the parent's client coordinates (screen coordinates for a top-level window).
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// The first child of dialog with the control id.
HWND GetDlgItem(HWND dialog, int id);
// PSM_GETTABCONTROL answers the first child of the tab-control class; other messages 0.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// One window at a time may be locked (null unlocks); another lock while one is held fails.
BOOL LockWindowUpdate(HWND window);
BOOL RedrawWindow(HWND window, LPCRECT update, HRGN region, UINT flags);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR text, int size);
int GetSystemMetrics(int index);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
// Destroys the window and its children.
BOOL DestroyWindow(HWND window);

namespace lmn45::platform::window {

// A new window: parent (null: top-level), place and size (as SetWindowPos takes them), the
// offset of its client area inside the window (a caption and frame), class name, control id
// and text. Visible from the start.
HWND CreateTableWindow(HWND parent, const RECT& place, POINT clientOffset, const wchar_t* className, int controlId,
                       const wchar_t* text);

// Called after a window's place, size or visibility changed (also for its children, whose
// screen place moves with it); one hook per window.
typedef void (*WindowChangeHook)(HWND window, void* context);
void SetWindowChangeHook(HWND window, WindowChangeHook hook, void* context);

// What the tests look at: the window locked now, and how often a window was redrawn.
HWND LockedWindow();
int RedrawCount(HWND window);

}  // namespace lmn45::platform::window
