// Writes the bytes of the type library ZELHALLMN45InProcLib, which the module carries as its
// resource TYPELIB 1: the one coclass, creatable plain or aggregated, whose interfaces are those
// of the four interface libraries (imported, so described there): halinproctlbgen <file>
#include <cstdio>
#include <fstream>
#include <string>

#include "halinproc/InProcIds.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/IZELMemMgr.h"
#include "interfaces/IZELModule.h"
#include "interfaces/IZELUIModule.h"
#include "platform/com/TypeLib.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: halinproctlbgen <file>\n");
    return 2;
  }
  const std::wstring coclass = std::wstring(L"ZELHAL") + INPROC_SHORT_NAME + L"InProc";
  lmn45::com::LibraryInfo library;
  library.name = coclass + L"Lib";
  library.libid = LIBID_ZELHALLMN45InProcLib;
  library.major = 1;
  library.minor = 0;
  library.helpString = coclass + L" 1.0 Type Library";
  library.coclasses = {{coclass,
                        CLSID_ZELHALLMN45InProc,
                        coclass + L" Class",
                        TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE,
                        {{IID_IZELHAL, IMPLTYPEFLAG_FDEFAULT}, {IID_IZELModule, 0}, {IID_IZELMemMgr, 0},
                         {IID_IZELUIModule, 0}}}};
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << lmn45::com::SerializeTypeLibrary(library);
  if (!out) {
    std::fprintf(stderr, "halinproctlbgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
