// Writes the bytes of the service's type library ZELHALLMN45ServiceLib into a file:
//   halsvctlbgen <file>
#include <cstdio>
#include <fstream>

#include "halsvc/ServiceTypeLibrary.h"
#include "platform/com/TypeLib.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: halsvctlbgen <file>\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << lmn45::com::SerializeTypeLibrary(lmn45::halsvc::ServiceTypeLibrary());
  if (!out) {
    std::fprintf(stderr, "halsvctlbgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
