// Where the simulated scanner's image data comes from. A page source delivers the bytes of
// one side after another; the generated page below is the simple source of the command tests,
// and richer sources (test patterns, given images, JPEG data) plug in here.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/base/WinTypes.h"

namespace lmn45::sim {

// The window that the host set, as far as a page source needs it.
struct PageWindow {
  DWORD bytesPerLine = 0;
  DWORD lines = 0;      // of the window: both sides of a duplex window together
  bool duplex = false;
};

class IPageSource {
 public:
  virtual ~IPageSource() = default;
  // A new page for this window.
  virtual void StartPage(const PageWindow& window) = 0;
  // Up to `max` bytes of the current side; `sideEnded` is set when these bytes end it.
  virtual size_t Read(BYTE* out, size_t max, bool& sideEnded) = 0;
  // No bytes are left on the page.
  virtual bool PageDone() const = 0;
};

// Each line starts with its side (0 front, 1 back) and its number (16 bits, big-endian); the
// other bytes count up from the line number, so that misframed data shows. A duplex page
// delivers half the window's lines for each side, the front side first.
class GeneratedPageSource : public IPageSource {
 public:
  void StartPage(const PageWindow& window) override;
  size_t Read(BYTE* out, size_t max, bool& sideEnded) override;
  bool PageDone() const override;

  static BYTE ByteAt(DWORD side, DWORD line, DWORD column);

 private:
  DWORD SideLines() const;

  PageWindow m_window;
  DWORD m_side = 0;
  size_t m_offset = 0;  // within the side
  bool m_done = true;
};

}  // namespace lmn45::sim
