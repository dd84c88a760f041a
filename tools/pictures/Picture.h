// The pictures that the build draws for the panels and the firmware updater: each has a name (its
// file is <name>.png), a size and one drawing function, which paints on a transparent image of
// that size.
#pragma once

#include <QPainter>

#include <span>

namespace lmn45::pictures {

struct Picture {
  const char* name;
  int width;
  int height;
  void (*draw)(QPainter& painter, int width, int height);
};

// The configuration panels' pictures: the scanner, the application icon, the maker's header
// band and logo, and the Set and Reset button pictures.
std::span<const Picture> PanelPictures();
// The firmware updater's about-box backgrounds.
std::span<const Picture> AboutPictures();

}  // namespace lmn45::pictures
