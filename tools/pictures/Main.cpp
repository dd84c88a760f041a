// lmn45pictures [--font FILE]... FOLDER NAME...: draws each named picture into FOLDER/NAME.png.
// The build runs it without a display, on Qt's offscreen platform; the fonts named are
// registered first, so that text looks the same on every machine (a font that does not load
// ends the program with an error).
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/pictures/Picture.h"

namespace {

const lmn45::pictures::Picture* Find(const char* name) {
  for (auto set : {lmn45::pictures::PanelPictures(), lmn45::pictures::AboutPictures()})
    for (const auto& picture : set)
      if (std::strcmp(picture.name, name) == 0) return &picture;
  return nullptr;
}

// Qt's notice that the build machine has no runtime folder says nothing about the pictures.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
  std::fprintf(stderr, "%s\n", qPrintable(message));
  if (type == QtFatalMsg) std::abort();
}

bool Draw(const lmn45::pictures::Picture& picture, const QString& folder) {
  QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    picture.draw(painter, picture.width, picture.height);
  }
  return image.convertToFormat(QImage::Format_ARGB32)
      .save(folder + QLatin1Char('/') + QLatin1String(picture.name) + QStringLiteral(".png"), "PNG");
}

int Usage() {
  std::fprintf(stderr, "usage: lmn45pictures [--font FILE]... FOLDER NAME...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QuietHandler);
  QGuiApplication application(argc, argv);
  int i = 1;
  for (; i + 1 < argc && std::strcmp(argv[i], "--font") == 0; i += 2) {
    if (QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[i + 1])) < 0) {
      std::fprintf(stderr, "lmn45pictures: cannot load the font %s\n", argv[i + 1]);
      return 1;
    }
  }
  if (argc - i < 2) return Usage();
  const QString folder = QString::fromLocal8Bit(argv[i++]);
  for (; i < argc; ++i) {
    const lmn45::pictures::Picture* picture = Find(argv[i]);
    if (picture == nullptr) {
      std::fprintf(stderr, "lmn45pictures: no picture named %s\n", argv[i]);
      return 2;
    }
    if (!Draw(*picture, folder)) {
      std::fprintf(stderr, "lmn45pictures: cannot write %s.png in %s\n", argv[i], qPrintable(folder));
      return 1;
    }
  }
  return 0;
}
