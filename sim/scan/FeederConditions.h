// Conditions of the simulated feeder that a test chooses, each at a sheet and a point of its
// page. Sheets count from the next sheet fed (0); a point is a side (0 front, 1 back) and the
// lines of it delivered before the condition strikes. Set them on ModelPageSource::Conditions().
#pragma once

#include <map>
#include <set>
#include <memory>
#include <utility>

#include "sim/model/ModelSense.h"
#include "sim/model/ScanSetup.h"
#include "sim/model/ScannerModel.h"
#include "sim/scan/PatternPageSource.h"
#include "sim/transport/SimDevice.h"

namespace lmn45::sim {

struct FeedPoint {
  DWORD sheet = 0;
  DWORD side = 0;
  DWORD lines = 0;
};

class FeederConditions {
 public:
  FeederConditions(ScannerModel& model, PatternPageSource& pages) : m_model(model), m_pages(pages) {}

  // Paper jam: the read reaching the point fails with MEDIUM ERROR (code 2); the sheet is lost.
  void PaperJam(const FeedPoint& at);
  // Multifeed: found while the sheet is fed, so TEST UNIT READY reports 80/05 (code 10) from
  // the end of the page before it until the host releases the unit; the sheets stay.
  void Multifeed(DWORD sheet);
  // Cover opened: the read reaching the point fails with NOT READY 80/02 (code 4), the sheet
  // is lost, and TEST UNIT READY reports it until CloseCover.
  void CoverOpened(const FeedPoint& at);
  void CloseCover();
  // No more paper: the feeder holds only this many more sheets; once they are gone the media
  // status reports no paper and a read of image data fails with NOT READY 80/03 (code 7).
  void NoMorePaper(DWORD sheetsLeft);
  // Lamp warming up: READ LAMP STATUS answers 0 or 2 for the next `reads` reads, then 1.
  void LampWarmingUp(unsigned reads, BYTE status = 2);
  // Device unplugged: the read reaching the point gets no answer and the device is unplugged
  // (SimDevice::Unplug); the sheet is lost. SimDevice::Replug makes it present again.
  void Unplug(const FeedPoint& at, std::weak_ptr<SimDevice> device);
  // End of side early: the side ends after point.lines lines, fewer than the window has.
  void EndSideEarly(const FeedPoint& at);
  // Blank page: the side ends with the blank-side sense 80/21 (code 68).
  void BlankSide(DWORD sheet, DWORD side);

  // Called by the page source after each read of a sheet's page: turns a stop into its
  // condition and arms the multifeed of the next sheet.
  void AfterRead(BlockEnd& end);

 private:
  enum class Stop { Jam, Cover, Unplug };
  void AddStop(const FeedPoint& at, Stop kind);
  void ArmMultifeed();

  ScannerModel& m_model;
  PatternPageSource& m_pages;
  std::map<std::pair<DWORD, DWORD>, Stop> m_stops;  // by absolute sheet and side
  std::set<DWORD> m_multifeeds;                     // absolute sheets
  std::weak_ptr<SimDevice> m_device;
};

}  // namespace lmn45::sim
