// Files of the store. A Windows path ("C:\...") names a file of the root's drive tree; any
// other path (the panels pass the host's own paths) is used as it stands.
#pragma once

#include <string>

namespace lmn45::xml {

bool ReadXmlFile(const wchar_t* path, std::string& bytes);
// Creates or truncates the file and writes bytes.
bool WriteXmlFile(const wchar_t* path, const std::string& bytes);

}  // namespace lmn45::xml
