// cfguitestlocker: another client of the scanner in the panels' tests. It binds an in-process
// HAL to the first installed scanner, takes the device lock, prints "locked 0x%08X" (the lock's
// result) and keeps the lock until $LMN45_ROOT/locker.release exists (at most a minute).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hosts/qthost/QtHost.h"
#include "platform/com/Com.h"
#include "platform/thread/Thread.h"

int main() {
  const char* root = std::getenv("LMN45_ROOT");
  if (root == nullptr || FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 3;
  HRESULT hr = E_FAIL;
  {
    std::vector<lmn45::qthost::HostDevice> devices = lmn45::qthost::FindHostDevices();
    _com_ptr_t<IZELHAL> hal;
    CLSID inproc{};
    if (!devices.empty() && SUCCEEDED(CLSIDFromString(devices[0].inprocClsid.c_str(), &inproc)))
      hr = hal.CreateInstance(inproc, nullptr, CLSCTX_INPROC_SERVER);
    if (SUCCEEDED(hr)) {
      std::wstring binding = L"<HAL_CLSID>\r\n\t" + devices[0].halClsid + L"\r\n</HAL_CLSID>";
      BSTR in = SysAllocString(binding.c_str());
      BSTR out = nullptr;
      VARIANT bufIn, bufOut;
      VariantInit(&bufIn);
      VariantInit(&bufOut);
      hr = hal->raw_Control(14, in, &out, &bufIn, &bufOut);
      SysFreeString(in);
      SysFreeString(out);
    }
    LONG status = 0;
    if (hr == S_OK) hr = hal->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000);
    std::printf("locked 0x%08X\n", static_cast<unsigned>(hr));
    std::fflush(stdout);
    std::string release = std::string(root) + "/locker.release";
    for (int i = 0; hr == S_OK && i < 6000 && !std::filesystem::exists(release); ++i) usleep(10000);
    if (hr == S_OK) hal->raw_UnlockScanner(&status);
  }
  CoUninitialize();
  return hr == S_OK ? 0 : 1;
}
