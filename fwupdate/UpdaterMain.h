// The updater program's run, from the command line to its exit code: the symbolic name of the
// scanner, then optionally "1" for tray mode.
#pragma once

// The exit code (FW_UPDATER_EXIT_...).
int RunFirmwareUpdater(int argc, char** argv);
