// What the type-library sources share: the file signature, the loaded-library objects and the
// look-up of an interface's registered library.
#pragma once

#include <memory>
#include <string>

#include "platform/com/TypeLib.h"

namespace lmn45::com {

inline constexpr char kTypeLibrarySignature[8] = {'L', 'M', 'N', '4', '5', 'T', 'L', 'B'};

// Whether bytes begin as a library file does (a module's bytes do not).
bool HasTypeLibrarySignature(const std::string& bytes);

// A new loaded library over a description (one reference).
ITypeLib* MakeTypeLib(std::shared_ptr<const LibraryInfo> library);

// The library that the registry names for iid (HKCR\Interface\{iid}\TypeLib), read from its
// registered file; null when it is not registered or does not hold iid.
std::shared_ptr<const LibraryInfo> RegisteredLibraryOf(REFIID iid);

}  // namespace lmn45::com
