/*
 * Keeps the latest state of each side of the current page and shows it on every update in place,
 * or only at milestones otherwise. m_open is set only by an in-place write, and Break and Clear do
 * nothing without it, so callers may call them at any time.
 */
#include "tools/scan/ScanProgress.h"

namespace lmn45::tools {
namespace {

std::string SideText(const SideProgress& p) {
  if (p.jpeg && !p.ended) return std::to_string(p.bytes) + " bytes of JPEG data";
  std::string text = std::to_string(p.lines);
  if (p.expected != 0) text += " of " + std::to_string(p.expected);
  text += p.lines == 1 && p.expected == 0 ? " line" : " lines";
  if (p.jpeg) text += " in " + std::to_string(p.bytes) + " bytes of JPEG data";
  return text;
}

// Whole quarters passed: 704 of 1760 lines give 2816 / 1760 = 1. JPEG sides and unknown lengths
// stay at 0, so they are written only at start and end.
size_t Quarter(const SideProgress& p) { return p.expected != 0 && !p.jpeg ? p.lines * 4 / p.expected : 0; }

}  // namespace

std::string ScanProgress::Text(const std::vector<SideProgress>& sides) {
  std::string text;
  for (const SideProgress& p : sides) {
    text += text.empty() ? "page " + std::to_string(p.page) + " " : ", ";
    text += p.side + ": " + SideText(p);
  }
  return text;
}

void ScanProgress::Update(const SideProgress& p) {
  if (p.page != m_page) {
    Break();
    m_page = p.page;
    m_sides.clear();
  }
  SideProgress* known = nullptr;
  for (SideProgress& s : m_sides) known = s.side == p.side ? &s : known;
  const bool started = known == nullptr;
  // Has to be worked out before *known is overwritten with the new state below.
  const bool passedQuarter = !started && Quarter(p) > Quarter(*known);
  if (started) {
    m_sides.push_back(p);
  } else {
    *known = p;
  }
  const std::string text = "lmn45scan: " + Text(m_sides);
  if (m_inPlace) {
    m_err << "\r" << text << "\x1b[K";
    m_open = true;
    bool allEnded = true;
    for (const SideProgress& s : m_sides) allEnded = allEnded && s.ended;
    // A side that starts after this newline puts the page on a fresh line.
    if (allEnded) Break();
    m_err.flush();
  } else if (started || passedQuarter || p.ended) {
    m_err << text << "\n";
  }
}

void ScanProgress::Clear() {
  if (!m_open) return;
  m_err << "\r\x1b[K";
  m_err.flush();
  m_open = false;
}

void ScanProgress::Break() {
  if (!m_open) return;
  m_err << "\n";
  m_err.flush();
  m_open = false;
}

}  // namespace lmn45::tools
