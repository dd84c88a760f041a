// Device interface paths and instance identifiers of USB devices.
#include <cwchar>
#include <cwctype>

#include "platform/usb/UsbDevice.h"

namespace lmn45::platform::usb {
namespace {

std::wstring Hex4(WORD value, bool upper) {
  wchar_t text[8];
  // A WORD needs at most four hex digits and the padding makes it exactly four, so 0x0145 gives
  // "0145", the fixed width ReadHex4 expects.
  std::swprintf(text, 8, upper ? L"%04X" : L"%04x", static_cast<unsigned>(value));
  return text;
}

// Tests only whether fixed stands at that position. The text may go on after it, so a caller that
// needs an exact end checks the length itself.
bool EqualsIgnoringCase(const std::wstring& text, size_t at, const wchar_t* fixed) {
  for (size_t i = 0; fixed[i] != 0; ++i) {
    if (at + i >= text.size() || std::towlower(text[at + i]) != std::towlower(fixed[i])) return false;
  }
  return true;
}

bool ReadHex4(const std::wstring& text, size_t at, WORD& value) {
  if (at + 4 > text.size()) return false;
  unsigned result = 0;
  for (size_t i = 0; i < 4; ++i) {
    wchar_t c = text[at + i];
    unsigned digit;
    if (c >= L'0' && c <= L'9') {
      digit = c - L'0';
    } else if (c >= L'a' && c <= L'f') {
      digit = c - L'a' + 10;
    } else if (c >= L'A' && c <= L'F') {
      digit = c - L'A' + 10;
    } else {
      return false;
    }
    result = result * 16 + digit;
  }
  // Four hex digits give at most 0xFFFF, so the cast loses nothing.
  value = static_cast<WORD>(result);
  return true;
}

}  // namespace

// The allowed set leaves out '#', '&' and the backslash, so a serial cannot end its field early in
// a path or an instance identifier.
bool IsValidSerial(const std::wstring& serial) {
  if (serial.empty() || serial.size() > 64) return false;
  for (wchar_t c : serial) {
    bool ok = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'.' ||
              c == L'_' || c == L'-';
    if (!ok) return false;
  }
  // Both pass the character check, but as path components they name the current and the parent
  // directory.
  return serial != L"." && serial != L"..";
}

static std::wstring FoldCase(const std::wstring& text, bool upper) {
  std::wstring result = text;
  for (wchar_t& c : result) c = upper ? std::towupper(c) : std::towlower(c);
  return result;
}

// The path is in lower case throughout, as the device installation names it.
std::wstring DeviceInterfacePath(const UsbDeviceIdentity& identity) {
  return L"\\\\?\\usb#vid_" + Hex4(identity.vendorId, false) + L"&pid_" + Hex4(identity.productId, false) + L"#" +
         FoldCase(identity.serial, false) + L"#" + kImageInterfaceClassText;
}

bool ParseDeviceInterfacePath(const std::wstring& path, UsbDeviceIdentity& identity) {
  // \\?\usb#vid_xxxx&pid_yyyy#<serial>#{class}
  static const wchar_t kPrefix[] = L"\\\\?\\usb#vid_";
  size_t at = 0;
  if (!EqualsIgnoringCase(path, at, kPrefix)) return false;
  at += std::wcslen(kPrefix);
  UsbDeviceIdentity parsed;
  if (!ReadHex4(path, at, parsed.vendorId)) return false;
  at += 4;
  if (!EqualsIgnoringCase(path, at, L"&pid_")) return false;
  at += 5;
  if (!ReadHex4(path, at, parsed.productId)) return false;
  at += 4;
  if (!EqualsIgnoringCase(path, at, L"#")) return false;
  ++at;
  size_t end = path.find(L'#', at);
  if (end == std::wstring::npos) return false;
  parsed.serial = path.substr(at, end - at);
  if (!IsValidSerial(parsed.serial)) return false;
  at = end + 1;
  if (!EqualsIgnoringCase(path, at, kImageInterfaceClassText)) return false;
  // Together with the match above, this makes the class text the exact end of the path.
  if (at + std::wcslen(kImageInterfaceClassText) != path.size()) return false;
  // Assigned after the last check, so a failed parse leaves the caller's identity as it was.
  identity = parsed;
  return true;
}

std::wstring DeviceInstanceId(const UsbDeviceIdentity& identity) {
  return L"USB\\VID_" + Hex4(identity.vendorId, true) + L"&PID_" + Hex4(identity.productId, true) + L"\\" +
         FoldCase(identity.serial, true);
}

}  // namespace lmn45::platform::usb
