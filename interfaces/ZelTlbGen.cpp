// Writes the four type-library files of the HAL interface family into a folder:
//   zeltlbgen <folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "interfaces/ZelTypeLibraries.h"
#include "platform/base/Utf.h"
#include "platform/com/TypeLib.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zeltlbgen <folder>\n");
    return 2;
  }
  for (const lmn45::zel::TypeLibraryFile& file : lmn45::zel::ZelTypeLibraries()) {
    std::string path = std::string(argv[1]) + "/" + lmn45::platform::ToUtf8(file.fileName);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << lmn45::com::SerializeTypeLibrary(file.library);
    if (!out) {
      std::fprintf(stderr, "zeltlbgen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
