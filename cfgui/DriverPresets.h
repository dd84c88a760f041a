// The user's TWAIN presets of a scanner model: the files of the preset folder that hold the
// scanner's settings.
#pragma once

#include <QString>
#include <QStringList>

// The stream node every scanner settings file has, as the TWAIN data source writes the path.
inline constexpr wchar_t kScannerSettingsStreamPath[] =
    L"/Scanner/DocumentSources/List/Item[@Name=\"DocumentSource\"]      /ImageSources/List/Item[@Name=\"ImageSource\"]"
    L"/Streams/List/Item[@Name=\"Stream\"]";

// The file loads as XML and has the stream node.
Q_DECL_EXPORT bool IsScannerSettingsFile(const QString& path);

// The user's preset folder of the model: the first generic data location, then
// "/Kestrelon/TWAIN/" and the model; made when missing.
Q_DECL_EXPORT QString PresetFolder(const QString& model);

// The preset names in folder order: files (no symbolic links) that are scanner settings files
// and whose names neither begin with "LastUsed" nor hold characters a Windows file name or an
// INI value cannot hold; each name up to its last dot.
Q_DECL_EXPORT QStringList PresetNames(const QString& folder);
