// The program that the process tests start from the drive tree. Verbs:
//   name <file>          writes the Windows path of its executable to file
//   args <file> ...      writes each further argument in brackets to file
//   folder <file>        writes its working folder as a Windows path to file
//   exit <code>          ends through ExitProcess with the (32-bit, decimal) exit code
//   return <code>        returns the code from main
//   wait <event>         sets the named event, then waits until it is killed
// Files are Windows paths; an unknown verb ends with 99.
#include <unistd.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>

#include "platform/base/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/module/Module.h"
#include "platform/process/Process.h"

namespace {

int WriteText(const char* file, const std::wstring& text) {
  FILE* out = _wfopen(lmn45::platform::FromUtf8(file).c_str(), L"wb");
  if (out == nullptr) return 98;
  std::string bytes = lmn45::platform::ToUtf8(text);
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "name" && argc == 3) {
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return WriteText(argv[2], std::wstring(path, length));
  }
  if (verb == "args" && argc >= 3) {
    std::wstring text;
    for (int i = 3; i < argc; ++i) text += L"[" + lmn45::platform::FromUtf8(argv[i]) + L"]";
    return WriteText(argv[2], text);
  }
  if (verb == "folder" && argc == 3) {
    std::wstring folder;
    lmn45::platform::fs::HostToWindowsPath(std::filesystem::current_path().string(), folder);
    return WriteText(argv[2], folder);
  }
  if (verb == "exit" && argc == 3) ExitProcess(static_cast<UINT>(std::stoul(argv[2])));
  if (verb == "return" && argc == 3) return std::stoi(argv[2]);
  if (verb == "wait" && argc == 3) {
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, lmn45::platform::FromUtf8(argv[2]).c_str());
    if (ready == nullptr || !SetEvent(ready)) return 97;
    for (;;) pause();
  }
  return 99;
}
