// Draws the about box's background pictures: blue, green and violet at 636 x 484 and the
// driver type's orange at 496 x 373, each a gradient with a band of arcs at the top and a
// darker band at the bottom. Usage: fwpictures <folder>.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cstdio>

namespace {

struct Picture {
  const char* name;
  int width;
  int height;
  QColor light;
  QColor dark;
};

bool Draw(const Picture& picture, const QString& folder) {
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, picture.width, picture.height);
  ground.setColorAt(0, picture.light);
  ground.setColorAt(1, picture.dark);
  painter.fillRect(image.rect(), ground);

  // Soft light in the upper right corner.
  QRadialGradient glow(picture.width * 0.85, picture.height * 0.1, picture.width * 0.6);
  glow.setColorAt(0, QColor(255, 255, 255, 70));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  painter.fillRect(image.rect(), glow);

  // Arcs sweeping across the top.
  painter.setBrush(Qt::NoBrush);
  for (int i = 0; i < 6; ++i) {
    painter.setPen(QPen(QColor(255, 255, 255, 40 - i * 5), 2 + i));
    QPainterPath arc;
    arc.moveTo(-20, picture.height * 0.30 + i * 14);
    arc.cubicTo(picture.width * 0.35, picture.height * 0.05 + i * 10, picture.width * 0.65, picture.height * 0.45,
                picture.width + 20, picture.height * 0.12 + i * 12);
    painter.drawPath(arc);
  }

  // The bottom band that holds the close button (and the logos on the full size).
  const int band = 48;
  painter.fillRect(0, picture.height - band, picture.width, band, QColor(0, 0, 0, 90));
  painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
  painter.drawLine(0, picture.height - band, picture.width, picture.height - band);
  painter.end();
  return image.save(folder + QLatin1Char('/') + QLatin1String(picture.name), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fwpictures <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const Picture pictures[] = {
      {"blue.png", 636, 484, QColor(0x2a, 0x6f, 0xc9), QColor(0x0b, 0x22, 0x55)},
      {"green.png", 636, 484, QColor(0x3c, 0xa5, 0x5c), QColor(0x0d, 0x40, 0x22)},
      {"orange_driver.png", 496, 373, QColor(0xf2, 0x8c, 0x28), QColor(0x8a, 0x34, 0x08)},
      {"violet.png", 636, 484, QColor(0x8e, 0x4b, 0xc6), QColor(0x2e, 0x12, 0x52)},
  };
  for (const Picture& picture : pictures) {
    if (!Draw(picture, folder)) {
      std::fprintf(stderr, "fwpictures: cannot write %s\n", picture.name);
      return 1;
    }
  }
  return 0;
}
