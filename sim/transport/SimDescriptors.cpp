/*
 * Builds the descriptors of the simulated scanner byte by byte and answers the requests for them.
 * AnswerStandardRequest picks the builder from the type and index in wValue, and its return value
 * tells whether the request was handled here, not whether it succeeded. The functions share no
 * state; the serial comes from the caller.
 */
#include "sim/transport/SimDescriptors.h"

#include "platform/usb/ModelUsbIds.h"

namespace lmn45::sim {
namespace {

void PutWord(std::vector<BYTE>& bytes, unsigned value) {
  bytes.push_back(static_cast<BYTE>(value & 0xFF));
  bytes.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
}

constexpr DWORD kStall = 31;  // ERROR_GEN_FAILURE

}  // namespace

std::vector<BYTE> ModelDeviceDescriptor() {
  std::vector<BYTE> d = {18, 1};
  PutWord(d, 0x0200);            // bcdUSB
  d.insert(d.end(), {0, 0, 0});  // class, subclass, protocol: per interface
  d.push_back(64);               // bMaxPacketSize0
  PutWord(d, LMN45_USB_VENDOR_ID);
  PutWord(d, LMN45_USB_PRODUCT_ID);
  PutWord(d, 0x0100);            // bcdDevice
  d.insert(d.end(), {1, 2, 3});  // manufacturer, product, serial-number strings
  d.push_back(1);                // one configuration
  return d;
}

std::vector<BYTE> UsbStringDescriptor(const std::wstring& text) {
  // The length counts the two header bytes too: "LMN45" gives 2 + 2 * 5 = 12.
  std::vector<BYTE> s = {static_cast<BYTE>(2 + 2 * text.size()), 3};
  for (wchar_t c : text) PutWord(s, static_cast<unsigned>(c) & 0xFFFF);
  return s;
}

bool AnswerStandardRequest(const platform::usb::UsbSetupPacket& setup, const std::wstring& serial,
                           std::vector<BYTE>& answer, DWORD& error) {
  // The mask drops the recipient bits, so 0x80 and 0x81 both pass.
  if ((setup.bmRequestType & 0xE0) != 0x80 || setup.bRequest != 6) return false;
  const unsigned type = setup.wValue >> 8;
  const unsigned index = setup.wValue & 0xFF;
  error = 0;
  if (type == 1 && index == 0) {
    answer = ModelDeviceDescriptor();
  } else if (type == 3 && index == 0) {
    answer = {4, 3, 0x09, 0x04};  // English (United States)
  } else if (type == 3 && index >= 1 && index <= 3) {
    static const wchar_t* const kFixed[] = {L"Kestrelon", L"LMN45"};
    // Index 3 never reaches kFixed, which has entries for 1 and 2 only.
    answer = UsbStringDescriptor(index == 3 ? serial : std::wstring(kFixed[index - 1]));
  } else {
    error = kStall;
  }
  return true;
}

}  // namespace lmn45::sim
