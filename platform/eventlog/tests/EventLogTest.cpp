/*
 * Exercises the event log as a program would and reads the files back through Lines, comparing
 * whole lines field by field except for the time. Each test sets up a TempRoot before its first
 * report, and the log paths then lie under it. Refused calls are checked by their last error, and
 * message boxes also by what they print to standard error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/MessageBox.h"
#include "platform/testing/TempRoot.h"

namespace {

// The lines of a source's log, each split at its tabs, without the time.
std::vector<std::vector<std::string>> Lines(const std::wstring& source) {
  // A log that does not exist gives no lines here, not a failure of its own.
  std::ifstream in(lmn45::eventlog::EventLogPath(source));
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    // getline yields no field after a trailing tab, so a report without strings reads back as
    // three fields: type, event id and process id.
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    // The first field is the time, which differs from run to run and could not be compared.
    if (!fields.empty()) fields.erase(fields.begin());
    lines.push_back(fields);
  }
  return lines;
}

// The reports are made in this process, so each expected line carries this id.
const std::string kPid = std::to_string(getpid());

TEST(EventLogTest, ReportsBecomeLinesOfTheSourcesLog) {
  lmn45::testing::TempRoot root;
  HANDLE source = RegisterEventSourceW(nullptr, L"lmn45halsvc_0003_1");
  ASSERT_NE(source, nullptr);
  struct Case {
    WORD type;
    const char* name;
  };
  const Case cases[] = {{EVENTLOG_INFORMATION_TYPE, "INFORMATION"}, {EVENTLOG_ERROR_TYPE, "ERROR"},
                        {EVENTLOG_WARNING_TYPE, "WARNING"},         {EVENTLOG_SUCCESS, "SUCCESS"},
                        {EVENTLOG_AUDIT_SUCCESS, "AUDIT_SUCCESS"},  {EVENTLOG_AUDIT_FAILURE, "AUDIT_FAILURE"}};
  std::vector<std::vector<std::string>> expected;
  // Each type gets its own id, 100 to 105, so a line out of order or under the wrong type cannot
  // match.
  DWORD id = 100;
  for (const Case& c : cases) {
    LPCWSTR strings[] = {L"Service started/resumed"};
    ASSERT_TRUE(ReportEventW(source, c.type, 0, id, nullptr, 1, 0, strings, nullptr)) << c.name;
    expected.push_back({c.name, std::to_string(id), kPid, "Service started/resumed"});
    ++id;
  }
  // Two strings in one report must come back as two fields of one line.
  LPCWSTR two[] = {L"ConsoleHandlerRoutine dwCtrlType:00000005", L"CTRL_LOGOFF_EVENT"};
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 2, 0, two, nullptr));
  expected.push_back({"INFORMATION", "1", kPid, "ConsoleHandlerRoutine dwCtrlType:00000005", "CTRL_LOGOFF_EVENT"});
  // A null array is valid as long as the count is zero.
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 2, nullptr, 0, 0, nullptr, nullptr));
  expected.push_back({"INFORMATION", "2", kPid});
  EXPECT_EQ(Lines(L"lmn45halsvc_0003_1"), expected);

  // 3 is the error and warning bits together, which is not a type.
  EXPECT_FALSE(ReportEventW(source, 3, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(DeregisterEventSource(source));
  // The handle was given back just above, so the lookup must no longer find a source behind it.
  EXPECT_FALSE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(Lines(L"lmn45halsvc_0003_1").size(), expected.size()) << "refused reports add nothing";
}

TEST(EventLogTest, SourcesAreKeptApart) {
  lmn45::testing::TempRoot root;
  struct Case {
    const wchar_t* source;
    const char* file;
  };
  // The third name shows the leading-dot rule: ".." gets a "_" in front, and the third dot belongs
  // to the extension.
  const Case cases[] = {{L"LMN45HAL", "LMN45HAL.log"}, {L"a/b\\c:d", "a_b_c_d.log"}, {L"..", "_...log"}};
  for (const Case& c : cases) {
    HANDLE source = RegisterEventSourceW(nullptr, c.source);
    ASSERT_NE(source, nullptr);
    LPCWSTR strings[] = {c.source};
    ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 7, nullptr, 1, 0, strings, nullptr));
    DeregisterEventSource(source);
    EXPECT_EQ(lmn45::eventlog::EventLogPath(c.source), root.Path() + "/eventlog/" + c.file);
    // Exactly one line in each log also shows that no two of these sources share a file.
    ASSERT_EQ(Lines(c.source).size(), 1u) << c.file;
  }
  EXPECT_EQ(RegisterEventSourceW(L"\\\\otherhost", L"LMN45HAL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(RegisterEventSourceW(nullptr, L""), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(EventLogTest, MessageBoxesWithoutADesktopAreLoggedAndAnsweredWithOk) {
  lmn45::testing::TempRoot root;
  struct Case {
    const wchar_t* text;
    const wchar_t* caption;
    UINT type;
    // What must appear on standard error; the next member holds the fields expected in the log,
    // without the time.
    std::string error;
    std::vector<std::string> line;
  };
  const Case cases[] = {
      {L"Could not open Service Manager", L"lmn45halsvc_0003_1", MB_OK,
       "lmn45halsvc_0003_1: Could not open Service Manager\n",
       {"MESSAGEBOX", "0", kPid, "lmn45halsvc_0003_1", "Could not open Service Manager"}},
      {L"Delete?", L"Question", MB_YESNO | MB_ICONQUESTION, "Question: Delete?\n",
       {"MESSAGEBOX", "0", kPid, "Question", "Delete?"}},
      {nullptr, nullptr, MB_OKCANCEL, "Error: \n", {"MESSAGEBOX", "0", kPid, "Error", ""}},
  };
  std::vector<std::vector<std::string>> expected;
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, c.text, c.caption, c.type), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error);
    expected.push_back(c.line);
  }
  // An empty last field is not split off by the reader.
  expected.back().pop_back();
  // MessageBoxW names the source after the running executable, so this holds only while the test
  // binary's base name is platform_eventlog_test.
  EXPECT_EQ(Lines(L"platform_eventlog_test"), expected);
}

}  // namespace
