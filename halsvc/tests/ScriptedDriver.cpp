// A driver module for the control tests, placed in a test root under the driver's Windows name:
// its Control export writes one line per call to <root>/scripted-lld/calls and answers as
// <root>/scripted-lld/answers says (ScriptedDriver.h gives both formats).
#include "halsvc/tests/ScriptedDriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/base/Bstr.h"
#include "platform/base/Utf.h"
#include "platform/fs/Root.h"

namespace {

using lmn45::halsvc::testing::ScriptedAnswer;

ULONGLONG g_nextHandle = lmn45::halsvc::testing::kFirstScriptedHandle;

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
  Record(line);

  ScriptedAnswer answer;
  bool scripted = FindAnswer(code, &answer);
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
  if (pstrOut && !answer.out.empty()) *pstrOut = SysAllocString(lmn45::platform::FromUtf8(answer.out).c_str());
  if (pstrResult && !answer.result.empty())
    *pstrResult = SysAllocString(lmn45::platform::FromUtf8(answer.result).c_str());
  return answer.ok ? TRUE : FALSE;
}

extern "C" LMN45_EXPORT BOOL Read(void*, BYTE*, size_t* pstActualSizeOut, BSTR* pstrMetaOut, DWORD*) {
  if (pstActualSizeOut) *pstActualSizeOut = 0;
  if (pstrMetaOut) *pstrMetaOut = nullptr;
  return FALSE;
}
