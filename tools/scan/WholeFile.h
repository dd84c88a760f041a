// A file written whole or not at all: written under a temporary name beside it (NAME.part) and
// renamed to its name once complete, so that an interrupted or failed write leaves no file
// under the name, and a reader of the folder never meets a part of one.
#pragma once

#include <functional>
#include <string>

namespace lmn45::tools {

// The ending of the temporary name.
inline constexpr char kPartEnding[] = ".part";

// Runs write on the temporary name of path (it answers whether it wrote the file, with `error`
// set when not), then renames the file to path. False with `error` set when either failed; the
// temporary file is removed then.
bool WriteWhole(const std::string& path, const std::function<bool(const std::string& partPath, std::string& error)>& write,
                std::string& error);

}  // namespace lmn45::tools
