// lmn45devinstall <device interface path>: installs the HAL service instance of a scanner of
// the model that has arrived (the plug-and-play stand-in runs it). Exit code: the Win32 error.
// lmn45devinstall --register-32 <module path>: registers an in-process module in the 32-bit
// view (the installation starts it so, as a 32-bit process). Exit code 0, or 1 on failure.
// lmn45devinstall --remove <service name>: removes that HAL service instance (its service, its
// registration and its copy). Exit code 0, 3 when it is no instance of a device, 1 on failure.
#include <cstdio>
#include <cstring>

#include "platform/base/WinError.h"

#include "outside/devinstall/DeviceInstall.h"
#include "platform/base/Utf.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--register-32") == 0) {
    HRESULT hr = lmn45::outside::RegisterModule(lmn45::platform::FromUtf8(argv[2]));
    if (FAILED(hr)) std::fprintf(stderr, "lmn45devinstall: %s: 0x%08X\n", argv[2], static_cast<unsigned>(hr));
    return SUCCEEDED(hr) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--remove") == 0) {
    DWORD rc = lmn45::outside::RemoveDeviceService(lmn45::platform::FromUtf8(argv[2]));
    if (rc == ERROR_NOT_FOUND) return lmn45::outside::kNoInstance;
    if (rc != 0) std::fprintf(stderr, "lmn45devinstall: %s not removed: error 0x%08X\n", argv[2], static_cast<unsigned>(rc));
    return rc == 0 ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: lmn45devinstall <device interface path>\n");
    return 2;
  }
  DWORD rc = lmn45::outside::InstallDeviceService(lmn45::platform::FromUtf8(argv[1]));
  if (rc != 0) std::fprintf(stderr, "lmn45devinstall: %s: error %u\n", argv[1], static_cast<unsigned>(rc));
  return static_cast<int>(rc);
}
