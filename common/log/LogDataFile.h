// The data files of the LOGDATA folder: the per-object name prefix and the writing of one file.
#pragma once

#include <functional>
#include <string>

// The folder (ending with a backslash) and the current UTC time as
// "<folder>\<year>-<month>-<day> <hour>.<minute>.<second>"; false when it does not fit.
bool BuildLogDataPrefix(const std::wstring& folder, std::wstring& prefix);

// Names a file "%s-%04d-%s-%s.%s" from prefix, the number nextNumber() gives, the feature
// name, the item name and the extension, creates it only when no file of that name exists
// (otherwise it takes the next number) and writes content as single-byte text with CR LF line
// ends. fileName receives the name built last. False only when no name could be built; a file
// that cannot be created (no folder) is skipped silently.
bool WriteLogDataFile(const std::wstring& prefix, const std::wstring& featureName, const wchar_t* name,
                      const wchar_t* extension, const wchar_t* content,
                      const std::function<int()>& nextNumber, std::wstring& fileName);
