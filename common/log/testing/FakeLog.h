// A log object for tests: keeps every line it is handed and answers configured flag words, as
// the diagnostics sink does (each binding refreshes the word from the configuration).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/log/LogInterface.h"

namespace lmn45::testing {

struct LoggedLine {
  unsigned level;
  unsigned processId;
  unsigned threadId;
  std::wstring timeStamp;
  std::wstring feature;
  std::wstring text;
};

class FakeLog : public CLogInterface {
 public:
  void Log(unsigned level, unsigned processId, unsigned threadId, const wchar_t* timeStamp,
           const wchar_t* featureName, const wchar_t* text) override {
    lines.push_back(LoggedLine{level, processId, threadId, timeStamp ? timeStamp : L"",
                               featureName ? featureName : L"", text ? text : L"(null text)"});
  }

  ULONG* GetFeatureFlagPtr(std::wstring featureName) override {
    ++bindings;
    ULONG* word = CLogInterface::GetFeatureFlagPtr(featureName);
    auto it = m_configured.find(featureName);
    SetFeatureFlag(featureName, it == m_configured.end() ? 0u : it->second);
    return word;
  }

  // Configures the feature's word and rewrites it in place, as a configuration change does.
  void SetFlags(const std::wstring& featureName, ULONG flags) {
    m_configured[featureName] = flags;
    SetFeatureFlag(featureName, flags);
  }

  std::vector<std::wstring> Texts() const {
    std::vector<std::wstring> texts;
    for (const LoggedLine& line : lines) texts.push_back(line.text);
    return texts;
  }

  std::vector<LoggedLine> lines;
  int bindings = 0;

 private:
  std::map<std::wstring, ULONG> m_configured;
};

// Publishes a log object in g_LogObject for the life of the object.
class PublishedLog {
 public:
  explicit PublishedLog(CLogInterface* log) { g_LogObject.Set(log); }
  ~PublishedLog() { g_LogObject.Set(nullptr); }
  PublishedLog(const PublishedLog&) = delete;
  PublishedLog& operator=(const PublishedLog&) = delete;
};

}  // namespace lmn45::testing
