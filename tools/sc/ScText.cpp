/*
 * Turns service states, start types, control masks, error codes and the two Windows service
 * structures into the text that lmn45sc prints. StatusText and ConfigText start a block with
 * SERVICE_NAME and add one aligned line per field through Line, with the name functions supplying
 * words beside the numbers. The number stays visible next to its name, so a value outside the
 * tables still reaches the operator. Nothing here calls the service manager or keeps state:
 * callers pass filled structures and get back a string that no longer depends on them.
 */
#include "tools/sc/ScText.h"

#include <cstdio>
#include <cwchar>

#include "platform/base/Utf.h"

namespace lmn45::tools::sc {
namespace {

// The cast matches %x, which takes an unsigned int. The longest result, 0x and eight digits, fits
// the buffer with its terminator.
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(value));
  return text;
}

// Pads the label to 19 characters so that the colons line up. Only the label goes through the
// fixed buffer; the value is appended as a string, so a long program path is not cut.
std::string Line(const char* label, const std::string& value) {
  char text[64];
  std::snprintf(text, sizeof(text), "        %-19s: ", label);
  return text + value + "\n";
}

// A null field becomes an empty value, so its line is still printed.
std::string Utf8(LPCWSTR text) { return text ? platform::ToUtf8(text) : std::string(); }

}  // namespace

std::string StateName(DWORD state) {
  static const char* const kNames[] = {"STOPPED",          "START_PENDING", "STOP_PENDING", "RUNNING",
                                       "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  // States count from 1, hence the shift: 4 reads kNames[3], RUNNING. The check for 1 also keeps 0
  // from wrapping round to a huge index.
  return state >= 1 && state <= 7 ? kNames[state - 1] : "UNKNOWN";
}

std::string StartTypeName(DWORD startType) {
  static const char* const kNames[] = {"BOOT_START", "SYSTEM_START", "AUTO_START", "DEMAND_START", "DISABLED"};
  // Start types count from 0, so the value is the index itself: 2 gives AUTO_START.
  return startType <= 4 ? kNames[startType] : "UNKNOWN";
}

// Names follow the order of the table. A mask of 5 holds bits 1 and 4 and gives "STOP, SHUTDOWN";
// a bit without an entry adds nothing here and shows only in the hex value that StatusText prints.
std::string AcceptedNames(DWORD accepted) {
  static const struct {
    DWORD bit;
    const char* name;
  } kBits[] = {{SERVICE_ACCEPT_STOP, "STOP"},
               {SERVICE_ACCEPT_PAUSE_CONTINUE, "PAUSE_CONTINUE"},
               {SERVICE_ACCEPT_SHUTDOWN, "SHUTDOWN"},
               {SERVICE_ACCEPT_PARAMCHANGE, "PARAMCHANGE"},
               {SERVICE_ACCEPT_NETBINDCHANGE, "NETBINDCHANGE"},
               {SERVICE_ACCEPT_HARDWAREPROFILECHANGE, "HARDWAREPROFILECHANGE"},
               {SERVICE_ACCEPT_POWEREVENT, "POWEREVENT"},
               {SERVICE_ACCEPT_SESSIONCHANGE, "SESSIONCHANGE"}};
  std::string names;
  for (const auto& entry : kBits) {
    if ((accepted & entry.bit) == 0) continue;
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

std::string ErrorText(DWORD error) {
  static const struct {
    DWORD code;
    const char* text;
  } kTexts[] = {
      {ERROR_FILE_NOT_FOUND, "the service's program was not found"},
      {ERROR_PATH_NOT_FOUND, "the folder of the service's program was not found"},
      {ERROR_ACCESS_DENIED, "access denied"},
      {ERROR_INVALID_PARAMETER, "invalid parameter"},
      {ERROR_INVALID_NAME, "invalid service name"},
      {ERROR_INVALID_SERVICE_CONTROL, "the service does not accept this control"},
      {ERROR_SERVICE_REQUEST_TIMEOUT, "the service did not answer in time"},
      {ERROR_SERVICE_ALREADY_RUNNING, "the service is already running"},
      {ERROR_SERVICE_DISABLED, "the service is disabled"},
      {ERROR_SERVICE_DOES_NOT_EXIST, "the service does not exist"},
      {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "the service cannot accept controls now"},
      {ERROR_SERVICE_NOT_ACTIVE, "the service is not running"},
      {ERROR_PROCESS_ABORTED, "the service's process ended unexpectedly"},
      {ERROR_SERVICE_DEPENDENCY_FAIL, "a dependency could not be started"},
      {ERROR_SERVICE_MARKED_FOR_DELETE, "the service is marked for deletion"},
      {ERROR_SERVICE_DEPENDENCY_DELETED, "a dependency does not exist"},
      {RPC_S_SERVER_UNAVAILABLE, "no lmn45scm serves this root; start lmn45scm first"},
  };
  // The number comes first in either case: 1062 gives "1062 (the service is not running)", 1066
  // just "1066".
  std::string text = std::to_string(error);
  for (const auto& entry : kTexts) {
    if (entry.code == error) return text + " (" + entry.text + ")";
  }
  return text;
}

std::string StatusText(const std::wstring& name, const SERVICE_STATUS_PROCESS& status) {
  std::string text = "SERVICE_NAME: " + platform::ToUtf8(name) + "\n";
  text += Line("TYPE", Hex(status.dwServiceType));
  text += Line("STATE", std::to_string(status.dwCurrentState) + "  " + StateName(status.dwCurrentState));
  text += Line("ACCEPTED", Hex(status.dwControlsAccepted) + "  (" + AcceptedNames(status.dwControlsAccepted) + ")");
  text += Line("WIN32_EXIT_CODE", std::to_string(status.dwWin32ExitCode) + "  (" + Hex(status.dwWin32ExitCode) + ")");
  // Windows gives this code a meaning only when WIN32_EXIT_CODE is 1066 (0x42a), but the line is
  // printed in every case.
  text += Line("SERVICE_EXIT_CODE",
               std::to_string(status.dwServiceSpecificExitCode) + "  (" + Hex(status.dwServiceSpecificExitCode) + ")");
  text += Line("CHECKPOINT", Hex(status.dwCheckPoint));
  text += Line("WAIT_HINT", Hex(status.dwWaitHint));
  text += Line("PID", std::to_string(status.dwProcessId));
  return text;
}

std::string ConfigText(const std::wstring& name, const QUERY_SERVICE_CONFIGW& config) {
  std::string dependencies;
  // The dependencies are strings laid end to end, closed by an empty one: "A\0B\0\0" becomes "A
  // B". Adding 1 steps over each terminator; a null pointer or an empty list leaves the value
  // empty.
  for (LPCWSTR at = config.lpDependencies; at != nullptr && *at != 0; at += std::wcslen(at) + 1) {
    if (!dependencies.empty()) dependencies += " ";
    dependencies += platform::ToUtf8(at);
  }
  std::string text = "SERVICE_NAME: " + platform::ToUtf8(name) + "\n";
  text += Line("TYPE", Hex(config.dwServiceType));
  text += Line("START_TYPE", std::to_string(config.dwStartType) + "  " + StartTypeName(config.dwStartType));
  text += Line("ERROR_CONTROL", std::to_string(config.dwErrorControl));
  text += Line("BINARY_PATH_NAME", Utf8(config.lpBinaryPathName));
  text += Line("LOAD_ORDER_GROUP", Utf8(config.lpLoadOrderGroup));
  text += Line("DISPLAY_NAME", Utf8(config.lpDisplayName));
  text += Line("DEPENDENCIES", dependencies);
  text += Line("SERVICE_START_NAME", Utf8(config.lpServiceStartName));
  return text;
}

}  // namespace lmn45::tools::sc
