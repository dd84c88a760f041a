// Writes the bytes of the type library LMN45CW4HALLib, which the module carries as its resource
// TYPELIB 1: cw4tlbgen <file>
#include <cstdio>
#include <fstream>

#include "cw4hal/CW4Ids.h"
#include "interfaces/IHardwareInterface.h"
#include "platform/com/TypeLib.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cw4tlbgen <file>\n");
    return 2;
  }
  lmn45::com::LibraryInfo library;
  library.name = L"LMN45CW4HALLib";
  library.libid = LIBID_LMN45CW4HALLib;
  library.major = 1;
  library.minor = 0;
  library.helpString = L"LMN45CW4HAL 1.0 Type Library";
  library.interfaces = {lmn45::com::interfaces::DescribeIHardwareInterface()};
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << lmn45::com::SerializeTypeLibrary(library);
  if (!out) {
    std::fprintf(stderr, "cw4tlbgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
