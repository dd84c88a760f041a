// The about box's backgrounds: blue, green and violet at 636 x 484 and the driver type's orange
// at 496 x 373, each a gradient with a band of arcs at the top and a darker band at the bottom.
#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "tools/pictures/Picture.h"

namespace lmn45::pictures {
namespace {

void Background(QPainter& painter, int width, int height, const QColor& light, const QColor& dark) {
  const QRectF all(0, 0, width, height);
  QLinearGradient ground(0, 0, width, height);
  ground.setColorAt(0, light);
  ground.setColorAt(1, dark);
  painter.fillRect(all, ground);

  // Soft light in the upper right corner.
  QRadialGradient glow(width * 0.85, height * 0.1, width * 0.6);
  glow.setColorAt(0, QColor(255, 255, 255, 70));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  painter.fillRect(all, glow);

  // Arcs sweeping across the top.
  painter.setBrush(Qt::NoBrush);
  for (int i = 0; i < 6; ++i) {
    painter.setPen(QPen(QColor(255, 255, 255, 40 - i * 5), 2 + i));
    QPainterPath arc;
    arc.moveTo(-20, height * 0.30 + i * 14);
    arc.cubicTo(width * 0.35, height * 0.05 + i * 10, width * 0.65, height * 0.45, width + 20, height * 0.12 + i * 12);
    painter.drawPath(arc);
  }

  // The bottom band that holds the close button (and the logos on the full size).
  const int band = 48;
  painter.fillRect(0, height - band, width, band, QColor(0, 0, 0, 90));
  painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
  painter.drawLine(0, height - band, width, height - band);
}

void DrawBlue(QPainter& p, int w, int h) { Background(p, w, h, QColor(0x2a, 0x6f, 0xc9), QColor(0x0b, 0x22, 0x55)); }
void DrawGreen(QPainter& p, int w, int h) { Background(p, w, h, QColor(0x3c, 0xa5, 0x5c), QColor(0x0d, 0x40, 0x22)); }
void DrawOrange(QPainter& p, int w, int h) { Background(p, w, h, QColor(0xf2, 0x8c, 0x28), QColor(0x8a, 0x34, 0x08)); }
void DrawViolet(QPainter& p, int w, int h) { Background(p, w, h, QColor(0x8e, 0x4b, 0xc6), QColor(0x2e, 0x12, 0x52)); }

constexpr Picture kAboutPictures[] = {
    {"blue", 636, 484, DrawBlue},
    {"green", 636, 484, DrawGreen},
    {"orange_driver", 496, 373, DrawOrange},
    {"violet", 636, 484, DrawViolet},
};

}  // namespace

std::span<const Picture> AboutPictures() { return kAboutPictures; }

}  // namespace lmn45::pictures
