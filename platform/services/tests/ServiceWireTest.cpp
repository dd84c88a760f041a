// The pieces under the manager: the message fields, the access rights, the calls found by name.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/module/Module.h"
#include "platform/services/DeviceNotification.h"
#include "platform/services/ScmWire.h"
#include "platform/services/ServiceAccess.h"
#include "platform/services/manager/ServiceProcess.h"

using namespace lmn45::platform::services;

namespace {

// Fields carry no way to be read out of order here: the reads below follow the writes one for one,
// and the message type is itself the first U32, ahead of 0xDEADBEEF.
TEST(WireTest, FieldsRoundTripAndAShortMessageFails) {
  // Nine different values, so a swapped or dropped field shows: dwCurrentState is the second and
  // dwServiceFlags the ninth.
  SERVICE_STATUS_PROCESS status{1, 2, 3, 4, 5, 6, 7, 8, 9};
  WireWriter writer(ScmMessage::Status);
  // The emoji lies above U+FFFF, so it takes four bytes in UTF-8 and a surrogate pair in UTF-16.
  // The empty string in the middle of the list must come back as an element of its own.
  writer.U32(0xDEADBEEF).String(L"naïve \U0001F600").Strings({L"a", L"", L"c"}).Bytes({1, 2, 3}).Status(status);
  const std::vector<uint8_t>& data = writer.Data();
  WireReader reader(data.data(), data.size());
  EXPECT_EQ(reader.U32(), static_cast<uint32_t>(ScmMessage::Status));
  EXPECT_EQ(reader.U32(), 0xDEADBEEFu);
  EXPECT_EQ(reader.String(), L"naïve \U0001F600");
  EXPECT_EQ(reader.Strings(), (std::vector<std::wstring>{L"a", L"", L"c"}));
  EXPECT_EQ(reader.Bytes(), (std::vector<uint8_t>{1, 2, 3}));
  SERVICE_STATUS_PROCESS read = reader.Status();
  EXPECT_EQ(read.dwServiceFlags, 9u);
  EXPECT_EQ(read.dwCurrentState, 2u);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.Failed());

  // Every cut of the message fails somewhere instead of reading past its end.
  for (size_t cut = 0; cut < data.size(); ++cut) {
    // The longest cut is one byte short of the whole, so even a lost last byte has to fail.
    // Failed() is asked only once, after all the reads, so a failure must stay set: at cut 0 the
    // first U32 already fails and the later reads still run.
    WireReader shortReader(data.data(), cut);
    shortReader.U32();
    shortReader.U32();
    shortReader.String();
    shortReader.Strings();
    shortReader.Bytes();
    shortReader.Status();
    EXPECT_TRUE(shortReader.Failed()) << "cut at " << cut;
  }
  // A count far beyond the message.
  std::vector<uint8_t> huge = WireWriter().U32(0x7FFFFFFF).Data();
  WireReader hugeReader(huge.data(), huge.size());
  // The count promises 2147483647 strings with no bytes behind it; the answer is an empty list and
  // a failed reader.
  EXPECT_TRUE(hugeReader.Strings().empty());
  EXPECT_TRUE(hugeReader.Failed());
}

TEST(AccessTest, GenericRightsMapAndControlsNeedTheirRight) {
  EXPECT_EQ(MapServiceAccess(GENERIC_READ),
            READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                SERVICE_ENUMERATE_DEPENDENTS);
  EXPECT_EQ(MapServiceAccess(GENERIC_ALL), SERVICE_ALL_ACCESS);
  // Rights that are already specific or standard pass through unchanged.
  EXPECT_EQ(MapServiceAccess(SERVICE_STOP | DELETE), SERVICE_STOP | DELETE);
  // Connecting is granted even when the caller asks for nothing.
  EXPECT_EQ(MapManagerAccess(0), SC_MANAGER_CONNECT);
  EXPECT_EQ(MapManagerAccess(GENERIC_WRITE) & SC_MANAGER_CREATE_SERVICE, SC_MANAGER_CREATE_SERVICE);

  struct Case {
    DWORD control;
    DWORD right;
  };
  // The last rows pin both ends of the user-defined range: 128 and 255 need the right, while 127
  // and 256 map to 0.
  const Case cases[] = {
      {SERVICE_CONTROL_STOP, SERVICE_STOP},         {SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_CONTINUE},
      {SERVICE_CONTROL_CONTINUE, SERVICE_PAUSE_CONTINUE}, {SERVICE_CONTROL_INTERROGATE, SERVICE_INTERROGATE},
      {SERVICE_CONTROL_PARAMCHANGE, SERVICE_PAUSE_CONTINUE}, {SERVICE_CONTROL_SHUTDOWN, 0},
      {SERVICE_CONTROL_DEVICEEVENT, 0},             {SERVICE_CONTROL_POWEREVENT, 0},
      {SERVICE_CONTROL_SESSIONCHANGE, 0},           {127, 0},
      {128, SERVICE_USER_DEFINED_CONTROL},          {255, SERVICE_USER_DEFINED_CONTROL},
      {256, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ControlAccess(c.control), c.right) << c.control;

  EXPECT_EQ(AllowedServiceAccess(true), SERVICE_ALL_ACCESS);
  // The mask keeps four rights and expects none of them; whatever else is allowed is not checked
  // here.
  EXPECT_EQ(AllowedServiceAccess(false) & (SERVICE_START | SERVICE_STOP | DELETE | SERVICE_PAUSE_CONTINUE), 0u);
  EXPECT_EQ(AllowedManagerAccess(false) & SC_MANAGER_CREATE_SERVICE, 0u);
}

// A process is known again by its id and start time together, never by the id alone.
TEST(ProcessIdentityTest, AProcessIsFoundOnlyWithItsStartTime) {
  const pid_t self = ::getpid();
  const uint64_t started = ProcessStartTime(self);
  // The test stops here on 0, since the first and third rows would then ask opposite answers for
  // the same pair.
  ASSERT_NE(started, 0u);
  struct Case {
    pid_t pid;
    uint64_t startTime;
    bool found;
  };
  const Case cases[] = {
      {self, started, true},
      {self, started + 1, false},  // the id taken by another process since
      {self, 0, false},
      {0, started, false},
      {-1, started, false},
  };
  for (const Case& c : cases) {
    ServiceProcess process;
    EXPECT_EQ(FindProcess(c.pid, c.startTime, process), c.found) << c.pid << " " << c.startTime;
    // The fields are checked only after a find, which hands over an open pidfd that the caller
    // must close.
    if (c.found) {
      EXPECT_EQ(process.pid, self);
      EXPECT_GE(process.pidfd, 0);
      EXPECT_FALSE(process.child);
      ::close(process.pidfd);
    }
  }
}

// A service looks these up by name in the system modules.
TEST(AccessTest, TheServiceCallsAreFoundInTheSystemModules) {
  struct Case {
    const wchar_t* module;
    const char* name;
    FARPROC expected;
  };
  const Case cases[] = {
      {L"advapi32.dll", "RegisterServiceCtrlHandlerExW", reinterpret_cast<FARPROC>(&RegisterServiceCtrlHandlerExW)},
      {L"advapi32.dll", "SetServiceStatus", reinterpret_cast<FARPROC>(&SetServiceStatus)},
      {L"user32.dll", "RegisterDeviceNotificationW", reinterpret_cast<FARPROC>(&RegisterDeviceNotificationW)},
      {L"user32.dll", "UnregisterDeviceNotification", reinterpret_cast<FARPROC>(&UnregisterDeviceNotification)},
  };
  for (const Case& c : cases) {
    // GetModuleHandleW looks up a module without loading it, so both names must already be known
    // to the process. Comparing with the linked function's own address shows that the lookup
    // reaches that same function.
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(c.module), c.name), c.expected) << c.name;
  }
}

}  // namespace
