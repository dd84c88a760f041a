// Writes the bytes of the type library LMN45CW4HALLib, which the module carries as its resource
// TYPELIB 1: the interface, its coclass, the records and enumerations it exchanges, locale 1033
// (US English): cw4tlbgen <file>
#include <cstdio>
#include <fstream>
#include <string>

#include "cw4hal/CW4Ids.h"
#include "interfaces/IHardwareInterface.h"
#include "platform/com/TypeLib.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cw4tlbgen <file>\n");
    return 2;
  }
  namespace described = lmn45::com::interfaces;
  const std::wstring coclass = std::wstring(L"Scanner_") + CW4HAL_SHORT_NAME;
  lmn45::com::LibraryInfo library;
  library.name = L"LMN45CW4HALLib";
  library.libid = LIBID_LMN45CW4HALLib;
  library.major = 1;
  library.minor = 0;
  library.helpString = L"LMN45CW4HAL 1.0 Type Library";
  library.lcid = 1033;
  library.interfaces = {described::DescribeIHardwareInterface()};
  library.coclasses = {{coclass, CLSID_Scanner_LMN45, coclass + L" Class", TYPEFLAG_FCANCREATE,
                        {{IID_IHardwareInterface, IMPLTYPEFLAG_FDEFAULT}}}};
  library.records = described::DescribeCWRecords();
  library.enums = described::DescribeCWEnumerations();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << lmn45::com::SerializeTypeLibrary(library);
  if (!out) {
    std::fprintf(stderr, "cw4tlbgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
