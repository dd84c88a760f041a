/*
 * Runs in a child process: it drops to nobody, makes the objects its arguments name, signals the
 * ready event and then sleeps, which keeps the handles open.
 */
#include "platform/testing/Squatter.h"

#include <unistd.h>

#include "platform/base/Utf.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/Sync.h"
#include "platform/testing/OtherUser.h"

namespace lmn45::testing {

int SquatAsNobody(const std::vector<std::string>& args) {
  if (args.empty() || !BecomeNobody()) return 90;
  SECURITY_ATTRIBUTES shared{sizeof(SECURITY_ATTRIBUTES), security::NamedObjectSecurityDescriptor(), FALSE};
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first colon splits, so "event:a:b" makes an event named "a:b".
    const size_t colon = arg.find(':');
    if (colon == std::string::npos) return 91;
    const std::wstring name = platform::FromUtf8(arg.substr(colon + 1));
    HANDLE made = arg.compare(0, colon, "semaphore") == 0 ? CreateSemaphoreW(&shared, 0, 1, name.c_str())
                                                           : CreateEventW(&shared, TRUE, FALSE, name.c_str());
    // A create that finds the name taken still returns a handle, so the last error must be checked
    // too.
    if (made == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 91;
  }
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, platform::FromUtf8(args[0]).c_str());
  if (ready == nullptr || !SetEvent(ready)) return 92;
  for (;;) pause();
}

}  // namespace lmn45::testing
