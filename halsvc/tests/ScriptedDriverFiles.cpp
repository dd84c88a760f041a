/*
 * Exchanges plain files with the scripted driver in one folder under the current root. Answers,
 * the read and the releases go out through WriteWhole, and the recorded calls come back by reading
 * the whole log afresh, which WaitForScriptedCalls repeats until its predicate holds.
 * PlaceScriptedDriver has to run first, since it makes the folder the others write to.
 */
#include "halsvc/tests/ScriptedDriverFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "halsvc/tests/RealTimeWait.h"
#include "platform/fs/Root.h"
#include "servers/testing/InstallModule.h"

namespace lmn45::halsvc::testing {
namespace {

std::string Folder() { return lmn45::platform::fs::Root() + "/scripted-lld"; }

// Writes a file of the folder whole, so that the driver never reads half of it.
void WriteWhole(const std::string& name, const std::string& text) {
  const std::string path = Folder() + "/" + name;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // rename puts it under its real name.
  std::ofstream(path + ".new") << text;
  std::filesystem::rename(path + ".new", path);
}

}  // namespace

bool PlaceScriptedDriver() {
  std::error_code error;
  std::filesystem::create_directories(Folder(), error);
  return !error && lmn45::outside::testing::PlaceModule(LMN45_SCRIPTED_LLD_MODULE, kScriptedDriverPath);
}

std::vector<std::string> ScriptedCalls() {
  // Before the first recorded call there is no file, and the list is then empty.
  std::ifstream file(Folder() + "/calls");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) lines.push_back(line);
  return lines;
}

void SetScriptedAnswers(const std::vector<ScriptedAnswer>& answers) {
  std::string text;
  for (const ScriptedAnswer& answer : answers) text += FormatScriptedAnswer(answer) + "\n";
  WriteWhole("answers", text);
}

void SetScriptedRead(const ScriptedRead& read) { WriteWhole("read", FormatScriptedRead(read) + "\n"); }

void ReleaseScriptedCalls() { WriteWhole("release", ""); }

void ReleaseScriptedCallsOf(ULONGLONG handle) { WriteWhole("release-" + std::to_string(handle), ""); }

void HoldScriptedCalls() {
  std::error_code error;
  std::filesystem::remove(Folder() + "/release", error);
  // The plain release is gone already; this takes back the ones for single handles, such as
  // release-101.
  for (const auto& entry : std::filesystem::directory_iterator(Folder(), error))
    if (entry.path().filename().string().rfind("release-", 0) == 0) std::filesystem::remove(entry.path(), error);
}

bool WaitForScriptedCalls(const std::function<bool(const std::vector<std::string>&)>& pred) {
  return WaitUntil([&] { return pred(ScriptedCalls()); });
}

bool IsCallOf(const std::string& line, DWORD code) {
  char head[16];
  std::snprintf(head, sizeof head, "0x%08X ", static_cast<unsigned>(code));
  return line.rfind(head, 0) == 0;
}

}  // namespace lmn45::halsvc::testing
