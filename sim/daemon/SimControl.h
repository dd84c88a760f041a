// What a control request does to the served scanner: presses go out as button events, the
// feeder's sheets and conditions change through the page source's feeder conditions, and the
// cable is pulled and put back on the device. Each answer says what was done.
#pragma once

#include <memory>
#include <string>

#include "sim/daemon/ControlRequest.h"
#include "sim/model/ScannerModel.h"
#include "sim/scan/ModelPageSource.h"
#include "sim/transport/SimDevice.h"

namespace lmn45::sim {

class SimControl {
 public:
  // pages: the model's page source; all three outlive this object.
  SimControl(ScannerModel& model, ModelPageSource& pages, SimDevice& device)
      : m_model(model), m_pages(pages), m_device(device) {}

  // Carries the request out and says what it did.
  std::string Apply(const ControlRequest& request);
  // A request as the control channel brings it: "ok " and what was done, or "error " and why
  // nothing was.
  std::string Answer(const std::string& text);

 private:
  std::string Press(const ControlRequest& request);

  ScannerModel& m_model;
  ModelPageSource& m_pages;
  SimDevice& m_device;
};

}  // namespace lmn45::sim
