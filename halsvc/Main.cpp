// lmn45halsvc: the HAL service of one device instance.
#include <vector>

#include "halsvc/ServiceStart.h"
#include "platform/base/Utf.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(lmn45::platform::FromUtf8(argv[i]));
  return lmn45::halsvc::RunHalService(arguments);
}
