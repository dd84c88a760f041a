// lmn45devinstall <device interface path>: installs the HAL service instance of a scanner of
// the model that has arrived (the plug-and-play stand-in runs it). Exit code: the Win32 error.
#include <cstdio>

#include "outside/devinstall/DeviceInstall.h"
#include "platform/base/Utf.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lmn45devinstall <device interface path>\n");
    return 2;
  }
  DWORD rc = lmn45::outside::InstallDeviceService(lmn45::platform::FromUtf8(argv[1]));
  if (rc != 0) std::fprintf(stderr, "lmn45devinstall: %s: error %u\n", argv[1], static_cast<unsigned>(rc));
  return static_cast<int>(rc);
}
