// lmn45scanapp: the scanning application's side of the button events. It creates the named
// events of one device (by its FriendlyName) as the scanning application does, prints "ready",
// then prints the name of each event that is set, one line each, until it is ended (or after
// --count events). --profiles-updated sets the LCD profile update event once, as the
// application does when the user changed the device's profiles; --profiles FILE first writes the
// user's profile keys from a .reg text (%SID% there stands for the user's SID string).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/scanapp/ScanAppEvents.h"
#include "hosts/scanapp/ScanAppProfiles.h"
#include "platform/base/Utf.h"
#include "platform/program/CommandLine.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/security/Sid.h"
#include "platform/security/Token.h"
#include "platform/sync/Sync.h"

namespace {

using namespace lmn45::outside::scanapp;

constexpr char kUsage[] =
    "usage: lmn45scanapp [--count N] [--profiles-updated] [--profiles FILE] <FriendlyName>\n"
    "Creates the device's button events and prints the name of each one that is set.\n"
    "  --count N           end after N events\n"
    "  --profiles-updated  set the LCD profile update event once\n"
    "  --profiles FILE     write the user's profile keys from a .reg file first\n";

// A wrong command line: what is wrong in one line, then where the usage is.
int Fail(const std::string& message) {
  std::fprintf(stderr, "lmn45scanapp: %s\nlmn45scanapp: 'lmn45scanapp --help' shows the usage\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long count = -1;
  bool profilesUpdated = false;
  std::string profilesFile;
  std::string friendlyName;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool valued = word == "--count" || word == "--profiles";
    if (valued) {
      if (const std::string problem = lmn45::platform::program::ValueProblem(word, argv[i + 1]); !problem.empty())
        return Fail(problem);
    }
    if (word == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (word == "--count") {
      char* end = nullptr;
      count = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || count < 1) return Fail(std::string("--count takes a number from 1, not '") + argv[i] + "'");
    } else if (word == "--profiles") {
      profilesFile = argv[++i];
    } else if (word == "--profiles-updated") {
      profilesUpdated = true;
    } else if (word.rfind('-', 0) == 0) {
      return Fail("unknown option '" + word + "'");
    } else if (!friendlyName.empty()) {
      return Fail("unexpected word '" + word + "' after the FriendlyName '" + friendlyName + "'");
    } else {
      friendlyName = word;
    }
  }
  if (friendlyName.empty()) return Fail("the device's FriendlyName is missing");
  const std::wstring device = lmn45::platform::FromUtf8(friendlyName);
  if (!profilesFile.empty()) {
    lmn45::security::SidBytes user = lmn45::security::TokenUserSid();
    std::wstring error;
    if (!LoadProfileFile(profilesFile, lmn45::security::SidText(user.data()), &error)) {
      std::fprintf(stderr, "lmn45scanapp: %s\n", lmn45::platform::ToUtf8(error).c_str());
      return 1;
    }
  }

  // Open to every local user, so that the service opens them whoever it runs as.
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(),
                                 FALSE};
  const std::vector<std::wstring> names = ButtonEventNames(device);
  std::vector<HANDLE> events;
  for (const std::wstring& name : names) {
    HANDLE event = CreateEventW(&attributes, FALSE, FALSE, name.c_str());
    if (event == nullptr) {
      std::fprintf(stderr, "lmn45scanapp: cannot create %s (error %u)\n", lmn45::platform::ToUtf8(name).c_str(),
                   GetLastError());
      return 1;
    }
    events.push_back(event);
  }
  HANDLE profiles = CreateEventW(&attributes, FALSE, FALSE, LcdProfilesUpdateEventName(device).c_str());
  if (profiles == nullptr) {
    std::fprintf(stderr, "lmn45scanapp: cannot create the LCD profile update event (error %u)\n", GetLastError());
    return 1;
  }
  if (profilesUpdated) SetEvent(profiles);
  std::printf("ready\n");
  std::fflush(stdout);

  for (long seen = 0; count < 0 || seen < count; ++seen) {
    DWORD which = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, INFINITE);
    if (which >= WAIT_OBJECT_0 + events.size()) {
      std::fprintf(stderr, "lmn45scanapp: the wait failed (error %u)\n", GetLastError());
      return 1;
    }
    std::printf("%s\n", lmn45::platform::ToUtf8(names[which - WAIT_OBJECT_0]).c_str());
    std::fflush(stdout);
  }
  for (HANDLE event : events) CloseHandle(event);
  CloseHandle(profiles);
  return 0;
}
