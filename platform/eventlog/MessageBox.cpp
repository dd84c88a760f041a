/*
 * Prints the message before logging it, so a log that cannot be written costs only the copy in the
 * file: the error from AppendEventLine is dropped and IDOK is returned either way.
 */
#include "platform/eventlog/MessageBox.h"

#include <cstdio>
#include <string>

#include "platform/base/Utf.h"
#include "platform/eventlog/EventLog.h"
#include "platform/module/Module.h"

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
  std::wstring title = caption ? caption : L"Error";
  std::wstring body = text ? text : L"";
  std::string line = lmn45::platform::ToUtf8(title) + ": " + lmn45::platform::ToUtf8(body) + "\n";
  fputs(line.c_str(), stderr);
  WCHAR path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short; it then counts as unknown and the source
  // becomes Application.
  std::wstring source(path, length < MAX_PATH ? length : 0);
  // Without a separator, npos + 1 wraps to 0 and the whole name stays. C:\bin\svc.exe gives
  // svc.exe, then svc.
  source = source.substr(source.find_last_of(L"\\/") + 1);
  source = source.substr(0, source.rfind(L'.'));
  DWORD error = ERROR_SUCCESS;
  lmn45::eventlog::AppendEventLine(source.empty() ? L"Application" : source, L"MESSAGEBOX", 0, title + L"\t" + body,
                                   &error);
  return IDOK;
}
