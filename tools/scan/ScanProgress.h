// The progress of a job on stderr, per page and side, while lmn45scan reads its blocks. On a
// terminal the page's line is rewritten at every block; otherwise the line is written when a
// side starts, when a side passes a further quarter of its expected lines and when it ends.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace lmn45::tools {

struct SideProgress {
  unsigned page = 0;
  std::string side;       // "front", "back" or "both sides"
  size_t lines = 0;       // delivered so far (raw data; JPEG: known at the side's end)
  size_t expected = 0;    // the lines the side should have, 0 when unknown
  size_t bytes = 0;       // delivered so far
  bool jpeg = false;
  bool ended = false;
};

class ScanProgress {
 public:
  ScanProgress(std::ostream& err, bool inPlace) : m_err(err), m_inPlace(inPlace) {}
  void SetInPlace(bool inPlace) { m_inPlace = inPlace; }
  // The state of a side after one of its blocks.
  void Update(const SideProgress& progress);
  // Ends a line being rewritten, before other output goes to the terminal.
  void Break();
  // Takes a line being rewritten off the terminal, before a line that says what became of the
  // sides it counts (it would stay with a count that is not the last); the next update writes
  // it anew.
  void Clear();

  // "page 2 front: 704 of 1760 lines, back: 656 of 1760 lines"
  static std::string Text(const std::vector<SideProgress>& sides);

 private:
  std::ostream& m_err;
  bool m_inPlace;
  unsigned m_page = 0;
  std::vector<SideProgress> m_sides;  // of m_page, in the order they started
  bool m_open = false;                // in place: the line on the terminal has no newline yet
};

}  // namespace lmn45::tools
