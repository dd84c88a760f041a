/*
 * Plays the holder of a named mapping in a child process: it creates and maps the mapping, writes
 * to it, signals an event by name and then sleeps until it is killed, releasing nothing itself.
 */
#include "platform/memory/testing/MappingTestSupport.h"

#include <unistd.h>

#include <cstring>

#include "platform/memory/FileMapping.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/OtherUser.h"

namespace {

using lmn45::testing::Wide;

LMN45_CHILD_VERB(hold_mapping) {
  // The user is changed first, so that the mapping is created as that user.
  if (args.at(2) == "nobody" && !lmn45::testing::BecomeNobody()) return 90;
  SECURITY_ATTRIBUTES shared{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), FALSE};
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &shared, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(std::stoul(args.at(1))), Wide(args.at(0)).c_str());
  if (!mapping) return 2;
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return 3;
  strcpy(view, "held");
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(args.at(3)).c_str());
  if (!ready || !SetEvent(ready)) return 4;
  for (;;) pause();
}

}  // namespace
