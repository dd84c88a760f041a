// The Qt/MFC migration framework QT5WM.dll as its callers load it: C entry points for
// QMfcApp::pluginInstance, QMfcApp::unplugInstance and the QWinWidget operations, looked up by
// name with GetProcAddress on first use.
// - pluginInstance makes a QApplication when none exists (true then); unplugInstance deletes
//   the one it made.
// - A QWinWidget on a Win32 window is a child of the widget that shows that window, when one
//   does (the window's GWLP_USERDATA is that QWidget), else a frameless top-level widget at
//   the window's place. It has a window of its own, a child of the given one, that follows the
//   widget's geometry, and the widget follows that window when it is moved or resized through
//   the window table. show() sizes the widget to its children and shows both.
#pragma once

#include "platform/base/WinTypes.h"

class QObject;
class QWidget;

extern "C" {
typedef BOOL (*QMfcAppPluginInstanceFn)(void* instance);
typedef void (*QMfcAppUnplugInstanceFn)();
typedef QWidget* (*QWinWidgetCreateFn)(HWND parentWindow, QObject* parentObject, int flags);
typedef void (*QWinWidgetShowFn)(QWidget* widget);
typedef HWND (*QWinWidgetWindowFn)(QWidget* widget);
}

inline constexpr wchar_t kQt5WMModuleName[] = L"QT5WM.dll";
