// The configuration panels' pictures, on transparent ground: the scanner (LMN45, 96 x 96), the
// application icon (AppIcon2, 32 x 32, the updater's window and tray icon), the band behind the
// panels' header (JTConnectorKestrelon, 400 x 40, drawn at the left of the maker's violet
// gradient and faded out to its right, so that it meets the gradient without an edge), the
// maker's logo (JTLogoKestrelon, 120 x 40) and the pictures of the Set and Reset buttons
// (16 x 16 each).
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

#include "tools/pictures/Picture.h"

namespace lmn45::pictures {
namespace {

const QColor kViolet(0x56, 0x36, 0xa8);
const QColor kDeepViolet(0x15, 0x06, 0x42);
const QColor kOrange(0xf2, 0x8c, 0x28);
const QColor kOutline(0x1c, 0x1c, 0x24);

QPolygonF Quad(QPointF a, QPointF b, QPointF c, QPointF d) { return QPolygonF({a, b, c, d}); }

QLinearGradient Vertical(qreal top, qreal bottom, const QColor& from, const QColor& to) {
  QLinearGradient gradient(0, top, 0, bottom);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  return gradient;
}

// A sheet-fed scanner seen from the front: the input chute with a page standing in it at the
// back, the body with its top face, a violet line, the start button and the LCD, and the output
// tray at the front.
void DrawScanner(QPainter& p, int, int) {
  QRadialGradient shadow(48, 90, 44);
  shadow.setColorAt(0, QColor(0, 0, 0, 90));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  p.save();
  p.translate(48, 90);
  p.scale(1.0, 0.12);
  p.translate(-48, -90);
  p.setPen(Qt::NoPen);
  p.setBrush(shadow);
  p.drawEllipse(QPointF(48, 90), 44, 44);
  p.restore();

  // The input chute and the page in it.
  p.setPen(QPen(QColor(0x8b, 0x8f, 0x9c), 1));
  p.setBrush(Vertical(6, 46, QColor(0xd6, 0xd9, 0xe2), QColor(0xa9, 0xad, 0xba)));
  p.drawPolygon(Quad({23, 46}, {31, 6}, {65, 6}, {73, 46}));
  p.setPen(QPen(QColor(0xb0, 0xb4, 0xc0), 0.8));
  p.setBrush(Qt::white);
  p.drawPolygon(Quad({28, 46}, {34.5, 11}, {61.5, 11}, {68, 46}));
  p.setPen(QPen(QColor(0x9c, 0xa0, 0xae), 1.2));
  for (int line = 0; line < 5; ++line) {
    const qreal t = 0.16 + line * 0.14;
    const qreal y = 11 + t * 35;
    const qreal left = 34.5 - t * 6.5 + 4;
    const qreal right = 61.5 + t * 6.5 - (line == 4 ? 14 : 4);
    p.drawLine(QPointF(left, y), QPointF(right, y));
  }

  // The body: top face, then the front.
  p.setPen(QPen(kOutline, 1));
  p.setBrush(Vertical(42, 52, QColor(0x9a, 0x9a, 0xa8), QColor(0x70, 0x70, 0x7e)));
  p.drawPolygon(Quad({10, 52}, {18, 42}, {78, 42}, {86, 52}));
  p.setPen(QPen(kOutline, 2));
  p.drawLine(QPointF(26, 46.5), QPointF(70, 46.5));
  QPainterPath front;
  front.moveTo(10, 52);
  front.lineTo(86, 52);
  front.lineTo(86, 72);
  front.quadTo(86, 76, 82, 76);
  front.lineTo(14, 76);
  front.quadTo(10, 76, 10, 72);
  front.closeSubpath();
  p.setPen(QPen(kOutline, 1));
  p.setBrush(Vertical(52, 76, QColor(0x5e, 0x5e, 0x6c), QColor(0x2c, 0x2c, 0x36)));
  p.drawPath(front);
  p.setPen(QPen(QColor(0x8a, 0x6c, 0xe8), 2));
  p.drawLine(QPointF(11, 57), QPointF(85, 57));

  // Start button (orange), a second button, and the LCD with two lines of text.
  p.setPen(QPen(kOutline, 0.8));
  p.setBrush(kOrange);
  p.drawEllipse(QPointF(20, 67), 3.2, 3.2);
  p.setBrush(QColor(0xd4, 0xd4, 0xde));
  p.drawEllipse(QPointF(29, 67), 3.2, 3.2);
  p.setBrush(Vertical(61, 72, QColor(0xb4, 0xe4, 0xf4), QColor(0x6c, 0xb4, 0xd4)));
  p.drawRoundedRect(QRectF(55, 61.5, 21, 10), 1.5, 1.5);
  p.setPen(QPen(QColor(0x1e, 0x3a, 0x4a), 1));
  p.drawLine(QPointF(58, 64.5), QPointF(71, 64.5));
  p.drawLine(QPointF(58, 68.5), QPointF(67, 68.5));

  // The output tray with a scanned page on it.
  p.setPen(QPen(QColor(0x80, 0x84, 0x8f), 1));
  p.setBrush(Vertical(76, 88, QColor(0xe6, 0xe8, 0xee), QColor(0xac, 0xb0, 0xbc)));
  p.drawPolygon(Quad({14, 76}, {82, 76}, {92, 88}, {4, 88}));
  p.setPen(QPen(QColor(0xb0, 0xb4, 0xc0), 0.8));
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawPolygon(Quad({28, 77.5}, {68, 77.5}, {73, 85}, {23, 85}));
}

// A page on the maker's violet tile, crossed by the orange light of the scan line.
void DrawAppIcon(QPainter& p, int, int) {
  QLinearGradient tile(0, 0, 32, 32);
  tile.setColorAt(0, QColor(0x7a, 0x58, 0xdc));
  tile.setColorAt(1, kDeepViolet);
  p.setPen(QPen(QColor(0x12, 0x05, 0x36), 1));
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);

  QPainterPath page;
  page.moveTo(9, 5);
  page.lineTo(19, 5);
  page.lineTo(24, 10);
  page.lineTo(24, 27);
  page.lineTo(9, 27);
  page.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(page);
  p.setBrush(QColor(0xc9, 0xc2, 0xe8));
  p.drawPolygon(QPolygonF({QPointF(19, 5), QPointF(19, 10), QPointF(24, 10)}));
  p.setPen(QPen(QColor(0x9a, 0x93, 0xb8), 1.2));
  for (qreal y : {13.5, 21.0, 24.0}) p.drawLine(QPointF(11.5, y), QPointF(y == 24.0 ? 18.0 : 21.5, y));

  QLinearGradient beam(3, 0, 29, 0);
  beam.setColorAt(0, QColor(0xf2, 0x8c, 0x28, 0));
  beam.setColorAt(0.2, kOrange);
  beam.setColorAt(0.8, kOrange);
  beam.setColorAt(1, QColor(0xf2, 0x8c, 0x28, 0));
  p.fillRect(QRectF(3, 16, 26, 2.5), beam);
  QLinearGradient glow(0, 13, 0, 21.5);
  glow.setColorAt(0, QColor(0xff, 0xc0, 0x70, 0));
  glow.setColorAt(0.5, QColor(0xff, 0xc0, 0x70, 110));
  glow.setColorAt(1, QColor(0xff, 0xc0, 0x70, 0));
  p.fillRect(QRectF(8, 13, 17, 8.5), glow);
}

// Light lines that run along the header like cables from a plug at its left edge, with a gloss
// over the upper half; everything fades to nothing towards the right edge.
void DrawConnector(QPainter& p, int width, int height) {
  p.fillRect(QRectF(0, 0, width, height / 2.0),
             Vertical(0, height / 2.0, QColor(255, 255, 255, 46), QColor(255, 255, 255, 0)));
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 4; ++i) {
    p.setPen(QPen(QColor(255, 255, 255, 120 - i * 22), 1.4));
    QPainterPath cable;
    cable.moveTo(0, 31 + i * 2.5);
    cable.cubicTo(width * 0.28, 40 + i * 2, width * 0.45, 6 - i * 2, width, 12 + i * 5);
    p.drawPath(cable);
  }
  p.fillRect(QRectF(0, 0, 3, height), kOrange);

  QLinearGradient fade(0, 0, width, 0);
  fade.setColorAt(0, Qt::black);
  fade.setColorAt(0.45, Qt::black);
  fade.setColorAt(0.96, Qt::transparent);
  fade.setColorAt(1, Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.fillRect(QRectF(0, 0, width, height), fade);
}

// One blade of the logo's wing: a curved lens from the wing's root to its tip.
QPainterPath Blade(QPointF root, qreal degrees, qreal length, qreal breadth) {
  const qreal a = degrees * std::numbers::pi / 180.0;
  const QPointF along(std::cos(a), -std::sin(a));
  const QPointF across(-along.y(), along.x());
  const QPointF tip = root + along * length;
  QPainterPath blade;
  blade.moveTo(root);
  blade.quadTo(root + along * (length * 0.5) - across * breadth, tip);
  blade.quadTo(root + along * (length * 0.55) + across * (breadth * 0.25), root);
  return blade;
}

// The maker's mark, a kestrel's wing of three swept blades, and the name "Kestrelon" in bold,
// underlined in the mark's orange. A thin white rim round mark and name keeps them readable on
// the panels' dark violet as on a light window.
void DrawLogo(QPainter& p, int width, int height) {
  const QPointF root(5, 35);
  const struct {
    qreal degrees;
    qreal length;
    QColor colour;
  } blades[] = {{76, 31, kViolet}, {55, 33, QColor(0xd9, 0x5f, 0x16)}, {34, 31, kOrange}};
  QPainterPath mark;
  for (const auto& blade : blades) mark.addPath(Blade(root, blade.degrees, blade.length, 8));
  p.strokePath(mark, QPen(QColor(255, 255, 255, 200), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setPen(Qt::NoPen);
  for (const auto& blade : blades) {
    p.setBrush(blade.colour);
    p.drawPath(Blade(root, blade.degrees, blade.length, 8));
  }

  const QString name = QStringLiteral("Kestrelon");
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  const qreal left = 37;
  const qreal room = width - left - 2;
  int size = 20;
  font.setPixelSize(size);
  while (size > 8 && QFontMetricsF(font).horizontalAdvance(name) > room) font.setPixelSize(--size);
  const qreal advance = QFontMetricsF(font).horizontalAdvance(name);
  const qreal baseline = height * 0.64;
  QPainterPath text;
  text.addText(QPointF(left, baseline), font, name);
  const QRectF underline(left + 1, baseline + 4, advance - 2, 2);
  QPainterPath rim = text;
  rim.addRect(underline);
  p.strokePath(rim, QPen(QColor(255, 255, 255, 150), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.fillPath(text, QColor(0x3a, 0x23, 0x91));
  p.fillRect(underline, kOrange);
}

// A green tick.
void DrawSet(QPainter& p, int, int) {
  QPainterPath tick;
  tick.moveTo(3, 8.5);
  tick.lineTo(6.5, 12);
  tick.lineTo(13, 4.5);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x0e, 0x6b, 0x2d), 3.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
  p.setPen(QPen(QColor(0x3c, 0xc0, 0x62), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
}

// A blue arrow round a circle, turning back to the start.
void DrawReset(QPainter& p, int, int) {
  const QPointF centre(7.5, 8.5);
  const qreal radius = 4.8;
  const qreal start = 85;
  const qreal sweep = 275;
  QPainterPath arc;
  arc.arcMoveTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start);
  arc.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start, sweep);
  const QColor blue(0x25, 0x5a, 0xc4);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(blue, 1.9, Qt::SolidLine, Qt::FlatCap));
  p.drawPath(arc);

  const qreal end = (start + sweep) * std::numbers::pi / 180.0;
  const QPointF at = centre + QPointF(std::cos(end), -std::sin(end)) * radius;
  const QPointF ahead(-std::sin(end), -std::cos(end));  // the arc's direction at its end
  const QPointF side(-ahead.y(), ahead.x());
  p.setPen(Qt::NoPen);
  p.setBrush(blue);
  p.drawPolygon(QPolygonF({at + ahead * 3.6, at + side * 3.2 - ahead * 0.4, at - side * 3.2 - ahead * 0.4}));
}

constexpr Picture kPanelPictures[] = {
    {"LMN45", 96, 96, DrawScanner},
    {"AppIcon2", 32, 32, DrawAppIcon},
    {"JTConnectorKestrelon", 400, 40, DrawConnector},
    {"JTLogoKestrelon", 120, 40, DrawLogo},
    {"Set", 16, 16, DrawSet},
    {"Reset", 16, 16, DrawReset},
};

}  // namespace

std::span<const Picture> PanelPictures() { return kPanelPictures; }

}  // namespace lmn45::pictures
