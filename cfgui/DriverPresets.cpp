/*
 * Finds the TWAIN presets a user has stored for a scanner model. PresetFolder yields the folder to
 * hand to PresetNames, which filters its files by name first and then by content, loading each
 * remaining one through IsScannerSettingsFile.
 */
#include "cfgui/DriverPresets.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/xml/MSXML6StoreSTL.h"

namespace {

// Names that the TWAIN data source could not open on Windows or that would break the
// DriversProfile line of HWProps.ini.
bool IsUsableName(const QString& name) {
  for (QChar c : name)
    if (c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c)) return false;
  return true;
}

}  // namespace

bool IsScannerSettingsFile(const QString& path) {
  MSXML6StoreSTL store;
  std::wstring file = path.toStdWString();
  return store.LoadFile(file.c_str()) && store.SetContext(kScannerSettingsStreamPath);
}

QString PresetFolder(const QString& model) {
  QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  QString folder = (locations.isEmpty() ? QString() : locations.first()) + QStringLiteral("/Kestrelon/TWAIN/") + model;
  QDir dir(folder);
  if (!dir.exists()) dir.mkpath(QStringLiteral("."));
  return folder;
}

QStringList PresetNames(const QString& folder) {
  QStringList names;
  QDir dir(folder);
  const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
  for (const QFileInfo& file : files) {
    QString name = file.fileName();
    // The name test comes first because it is cheap and spares rejected files the XML load.
    // "LastUsed" is compared with its case.
    if (!IsUsableName(name) || name.left(8) == QLatin1String("LastUsed")) continue;
    if (!IsScannerSettingsFile(file.absoluteFilePath())) continue;
    // "a.b.xml" becomes "a.b"; a name without a dot stays whole.
    int dot = name.lastIndexOf(QLatin1Char('.'));
    names << (dot >= 0 ? name.left(dot) : name);
  }
  return names;
}
