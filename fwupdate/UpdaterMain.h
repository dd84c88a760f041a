// The updater program's run, from the command line to its exit code: the symbolic name of the
// scanner, then optionally "1" for tray mode.
#pragma once

#include <string>

// The command line: false without a symbolic name; tray mode only for a second argument that is
// exactly "1" with nothing after it.
bool ParseUpdaterCommandLine(int argc, char** argv, std::wstring& symbolicName, bool& trayMode);

// The exit code (FW_UPDATER_EXIT_...).
int RunFirmwareUpdater(int argc, char** argv);
