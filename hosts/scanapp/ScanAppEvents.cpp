/*
 * Builds the names by plain concatenation, with no check of the function number or the
 * FriendlyName. The button and configure events share one prefix, while the LCD update event has a
 * form of its own.
 */
#include "hosts/scanapp/ScanAppEvents.h"

namespace lmn45::outside::scanapp {
namespace {

std::wstring DevicePrefix(const std::wstring& friendlyName) {
  return std::wstring(L"Global\\{") + kScanAppClsidText + L"}!" + friendlyName + L"!";
}

}  // namespace

std::wstring FunctionEventName(const std::wstring& friendlyName, Button button, int function) {
  const bool duplex = button == Button::Duplex;
  // The last number runs on across both buttons: simplex F1 to F9 give 0 to 8, duplex F1 to F9
  // give 9 to 17, so duplex F3 ends in !11.
  return DevicePrefix(friendlyName) + (duplex ? L"DUPLEX" : L"SIMPLEX") + L":F" + std::to_wstring(function) + L"!" +
         std::to_wstring(duplex ? function + 8 : function - 1);
}

std::wstring ConfigureEventName(const std::wstring& friendlyName) { return DevicePrefix(friendlyName) + L"Configure"; }

std::wstring LcdProfilesUpdateEventName(const std::wstring& friendlyName) {
  return L"Global\\LCDProfilesUpdate " + friendlyName;
}

std::vector<std::wstring> ButtonEventNames(const std::wstring& friendlyName) {
  std::vector<std::wstring> names;
  for (Button button : {Button::Simplex, Button::Duplex}) {
    for (int function = 1; function <= 9; ++function) names.push_back(FunctionEventName(friendlyName, button, function));
  }
  names.push_back(ConfigureEventName(friendlyName));
  return names;
}

}  // namespace lmn45::outside::scanapp
