/*
 * Turns conditions chosen ahead of time into what the scanner model and the page source report. A
 * point on a page is set as a stop in the page source and remembered here with its kind. When a
 * read hits it, AfterRead looks the kind up, aborts the page and fills in the block's end.
 * Multifeeds wait in a set of sheet numbers until no page is being read.
 */
#include "sim/scan/FeederConditions.h"

namespace lmn45::sim {

namespace {

constexpr BYTE kMediumError = 0x03;
constexpr BYTE kNotReady = 0x02;
SenseCondition PaperJamSense() { return SenseCondition{kMediumError, 0x00, 0x00}; }
SenseCondition CoverOpenSense() { return SenseCondition{kNotReady, 0x80, 0x02}; }
SenseCondition MultifeedSense() { return SenseCondition{kMediumError, 0x80, 0x05}; }

}  // namespace

void FeederConditions::AddStop(const FeedPoint& at, Stop kind) {
  m_pages.SetStop(at.sheet, at.side, at.lines);
  // Keyed by absolute sheet, so sheets fed later do not shift it: after 3 sheets, sheet 0 is
  // stored as 3.
  m_stops[{m_pages.SheetsFed() + at.sheet, at.side}] = kind;
}

void FeederConditions::PaperJam(const FeedPoint& at) { AddStop(at, Stop::Jam); }

void FeederConditions::CoverOpened(const FeedPoint& at) { AddStop(at, Stop::Cover); }

void FeederConditions::CloseCover() { m_model.ClearHeldCondition(); }

void FeederConditions::Unplug(const FeedPoint& at, std::weak_ptr<SimDevice> device) {
  m_device = std::move(device);
  AddStop(at, Stop::Unplug);
}

void FeederConditions::Multifeed(DWORD sheet) {
  m_multifeeds.insert(m_pages.SheetsFed() + sheet);
  ArmMultifeed();
}

void FeederConditions::NoMorePaper(DWORD sheetsLeft) { m_pages.SetSheets(sheetsLeft); }

void FeederConditions::LampWarmingUp(unsigned reads, BYTE status) { m_model.SetLampWarmingUp(reads, status); }

void FeederConditions::EndSideEarly(const FeedPoint& at) { m_pages.SetSideLines(at.sheet, at.side, at.lines); }

void FeederConditions::BlankSide(DWORD sheet, DWORD side) { m_pages.SetBlankSide(sheet, side); }

// The next sheet to feed is a multifed one once no page is being read.
void FeederConditions::ArmMultifeed() {
  if (!m_pages.PageDone()) return;
  auto it = m_multifeeds.find(m_pages.SheetsFed());
  if (it == m_multifeeds.end()) return;
  m_multifeeds.erase(it);
  m_model.HoldUnitCondition(MultifeedSense(), true);
  m_model.CountFeederEvent(FeederEvent::Multifeed);
}

void FeederConditions::AfterRead(BlockEnd& end) {
  if (end.stopped) {
    // The count already includes the sheet being read, hence the minus one: the stop stored as 3
    // is found once 4 are fed.
    auto it = m_stops.find({m_pages.SheetsFed() - 1, end.side});
    if (it != m_stops.end()) {
      const Stop kind = it->second;
      m_stops.erase(it);
      m_pages.AbortPage();
      // The sheet is lost, so the block must not also report an ending of its side.
      end.sideEnded = end.intervalEnded = end.blank = false;
      switch (kind) {
        case Stop::Jam:
          end.failure = PaperJamSense();
          m_model.CountFeederEvent(FeederEvent::Jam);
          break;
        case Stop::Cover:
          end.failure = CoverOpenSense();
          // Unlike a jam, an open cover outlasts this read, until CloseCover clears it.
          m_model.HoldUnitCondition(CoverOpenSense(), false);
          break;
        case Stop::Unplug:
          end.unplugged = true;
          if (auto device = m_device.lock()) device->Unplug();
          break;
      }
    }
  }
  ArmMultifeed();
}

}  // namespace lmn45::sim
