// Writes the bytes of the type library ZELHALLMN45InProcLib, which the module carries as its
// resource TYPELIB 1. Its coclass's interfaces are those of the four interface libraries, so
// it describes none of its own:
//   halinproctlbgen <file>
#include <cstdio>
#include <fstream>

#include "halinproc/InProcIds.h"
#include "platform/com/TypeLib.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: halinproctlbgen <file>\n");
    return 2;
  }
  lmn45::com::LibraryInfo library;
  library.name = L"ZELHALLMN45InProcLib";
  library.libid = LIBID_ZELHALLMN45InProcLib;
  library.major = 1;
  library.minor = 0;
  library.helpString = L"ZELHALLMN45InProc 1.0 Type Library";
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << lmn45::com::SerializeTypeLibrary(library);
  if (!out) {
    std::fprintf(stderr, "halinproctlbgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
