// The settings document that lmn45scan hands to SET_CURRENT: the driver's current settings with
// the command line's choices written in. The image sources and streams to set are taken whole
// from the supported settings, since the current settings hold only the ones set now.
#pragma once

#include <string>

#include "tools/scan/ScanOptions.h"

namespace lmn45::tools {

// Builds the new settings from the current and supported documents; false with `error` set
// when a document lacks what the change needs.
bool BuildScanSettings(const std::wstring& current, const std::wstring& supported, const ScanOptions& options,
                       std::wstring& settings, std::string& error);

}  // namespace lmn45::tools
