// zelfirmtool: brings one scanner's firmware to the driver's version. A 32-bit program.
#include "fwupdate/UpdaterMain.h"
#include "platform/module/ProcessBits.h"
#include "platform/process/Process.h"

LMN45_32BIT_PROCESS()

int main(int argc, char** argv) { ExitProcess(static_cast<UINT>(RunFirmwareUpdater(argc, argv))); }
