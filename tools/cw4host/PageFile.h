// A scanned page into a file of the output folder (made and checked before the job, ScanJob):
// page-NNN.pbm, .pgm or .ppm with the pixel bytes of each whole line (colour turned back from
// the module's BGR to RGB), or page-NNN.jpg with the JPEG bytes as they came, written whole
// under a temporary name and renamed when complete. A page without a whole line of data, or
// JPEG without bytes, makes no file.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "interfaces/CW4Records.h"

namespace cw4host {

enum class PageWrite { Written, NoData, Failed };

// The names of the page files, for the check of the output folder.
std::regex PageFileNames();

// The page's data as the module delivered it, described by the record after its last read. On
// Failed, error says why.
PageWrite WritePage(const std::string& folder, int number, const _CWSCANINFO& info, std::vector<BYTE>& data,
                    std::string* path, std::string* error);

}  // namespace cw4host
