/*
 * Carries out control requests on the simulated scanner and words the replies. Answer parses the
 * text and hands a valid request to Apply, which acts on the model, the page source's feeder
 * conditions or the device, then describes the change. The objects are borrowed references, so the
 * changes outlast each request.
 */
#include "sim/daemon/SimControl.h"

namespace lmn45::sim {

namespace {

// NOT READY, cover open: what TEST UNIT READY reports while the cover is open.
constexpr SenseCondition kCoverOpen{0x02, 0x80, 0x02};

const char* SideName(DWORD side) { return side == 0 ? "front" : "back"; }

}  // namespace

std::string SimControl::Press(const ControlRequest& request) {
  // Without a function in the request, the one on display is used. "press duplex 3 long" answers
  // "pressed the duplex button (Button3) long with function 3 on the display".
  const BYTE function = request.function.value_or(m_model.DisplayedFunction());
  m_model.PressButton(request.button, function, request.longPress);
  return std::string("pressed the ") + (request.button == kSimplexButton ? "simplex" : "duplex") + " button (Button" +
         std::to_string(request.button) + ") " + (request.longPress ? "long" : "short") + " with function " +
         std::to_string(function) + " on the display";
}

std::string SimControl::Apply(const ControlRequest& request) {
  FeederConditions& conditions = m_pages.Conditions();
  switch (request.command) {
    case ControlCommand::Press:
      return Press(request);
    case ControlCommand::OpenCover:
      m_model.HoldUnitCondition(kCoverOpen, false);
      return "opened the cover: the scanner reports it open (not ready, 80/02) until it is closed";
    case ControlCommand::CloseCover:
      m_model.Hold([&] { conditions.CloseCover(); });
      return "closed the cover";
    case ControlCommand::Load:
      m_model.Hold([&] { m_pages.SetSheets(request.count); });
      return "the feeder holds " + std::to_string(request.count) + (request.count == 1 ? " sheet" : " sheets");
    case ControlCommand::Jam:
      // For "jam back 40" the point is {0, 1, 40}, and the answer says the sheet jams on its back
      // after 40 lines.
      m_model.Hold([&] { conditions.PaperJam(FeedPoint{0, request.side, request.lines}); });
      return std::string("the next sheet jams on its ") + SideName(request.side) + " after " +
             std::to_string(request.lines) + " lines: that read fails with a paper jam and the sheet is lost";
    case ControlCommand::DoubleFeed:
      m_model.Hold([&] { conditions.Multifeed(0); });
      return "the next sheet is fed double: the scanner reports a multifeed before it is scanned, until the host "
             "releases the unit";
    case ControlCommand::WarmLamp:
      m_model.Hold([&] { conditions.LampWarmingUp(request.count); });
      return "the lamp is warming up for the next " + std::to_string(request.count) + " lamp-status " +
             (request.count == 1 ? "read" : "reads");
    case ControlCommand::Unplug:
      // A repeated unplug leaves the device alone and is still answered with "ok", not "error".
      if (!m_device.IsPresent()) return "the scanner is unplugged already";
      m_device.Unplug();
      return "unplugged the scanner: its open handles fail and it is gone from the root until it is replugged";
    case ControlCommand::Replug:
      if (m_device.IsPresent()) return "the scanner is plugged in already";
      m_device.Replug();
      return "plugged the scanner in again: it can be opened anew";
  }
  // Each listed command returns inside the switch, so this is reached just for a value outside the
  // enumeration.
  return "did nothing";
}

std::string SimControl::Answer(const std::string& text) {
  ControlRequest request;
  std::string error;
  // Parsing finishes before Apply runs, so a request with a bad word changes nothing on the
  // scanner.
  if (!ParseControlRequest(ControlWords(text), request, error)) return "error " + error;
  return "ok " + Apply(request);
}

}  // namespace lmn45::sim
