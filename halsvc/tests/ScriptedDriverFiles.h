// The test side of the scripted driver's files in the current root (ScriptedDriver.h gives their
// formats): the calls it recorded, the answers and the read it is to give, and the release of
// the calls it holds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "halsvc/tests/ScriptedDriver.h"

namespace lmn45::halsvc::testing {

// Places the scripted driver under the driver's Windows name in the root's drive tree, with its
// folder; false on failure.
bool PlaceScriptedDriver();
// The driver's Windows path there.
inline constexpr wchar_t kScriptedDriverPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll";

std::vector<std::string> ScriptedCalls();
void SetScriptedAnswers(const std::vector<ScriptedAnswer>& answers);
void SetScriptedRead(const ScriptedRead& read);
// Lets every held call go on, and every later one that would hang until HoldScriptedCalls
// (which takes back the handles' releases too).
void ReleaseScriptedCalls();
void HoldScriptedCalls();
// Lets the calls on the handle that are held pumping ("pump") go on.
void ReleaseScriptedCallsOf(ULONGLONG handle);
// Waits (bounded, in real time) until the recorded calls satisfy pred; false when they never do.
bool WaitForScriptedCalls(const std::function<bool(const std::vector<std::string>&)>& pred);
// Whether a recorded line is a Control call of the code (the line's beginning).
bool IsCallOf(const std::string& line, DWORD code);

}  // namespace lmn45::halsvc::testing
