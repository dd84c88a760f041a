/*
 * Gives each scanner of the model a numbered registry key filled from a template, and finds that
 * key again by the device's instance id. EnsureDeviceKey takes the install lock, lists the
 * installed devices, and if none matches picks a number and loads the filled text. The lock has to
 * span the lookup and the write, or two processes could choose the same number. The lookups on
 * their own take no lock. Devices are compared by the text that usb::DeviceInstanceId makes of
 * their identity.
 */
#include "platform/pnp/DeviceKeys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "platform/clock/Clock.h"
#include "platform/fs/SharedFolder.h"
#include "platform/registry/RegFixture.h"
#include "platform/registry/Registry.h"
#include "platform/usb/ModelUsbIds.h"

namespace lmn45::platform::pnp {

// A const at namespace scope is local to its file by default; extern lets this name refer to a
// definition elsewhere.
extern const wchar_t kDeviceKeyTemplate[];

namespace {

// Device installations of several processes are serialised, so that one new device gets one key.
// The lock file is the root's user's alone (0600 from its making): no other user can open it, so
// none can hold it. It is taken with a bound all the same: a holder stuck beyond it keeps no
// device from its key.
constexpr char kInstallLockName[] = "pnp.lock";
constexpr DWORD kInstallLockBoundMs = 10000;
constexpr DWORD kInstallLockPollMs = 20;

// Taking the lock can fail without notice: each early return leaves m_file empty and the
// installation goes on unserialised. Once taken, the lock lasts as long as the descriptor in
// m_file.
class InstallLock {
 public:
  InstallLock() {
    fs::FileDescriptor root = fs::OpenRootFolder(true);
    if (!root.Valid()) return;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
      // Opened anew in each round, because the name may lead to another file by then.
      fs::FileDescriptor file = fs::OpenOwnFileIn(root.Get(), kInstallLockName, O_RDWR, 0600);
      if (!file.Valid()) return;
      // A blocking flock could wait without end; the non-blocking one lets the loop keep its
      // bound.
      if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
        // Held, unless the name was made again meanwhile (then the lock is the new file's).
        struct stat held {}, named {};
        // The same device and inode mean that the locked file is still the one other processes
        // will open by this name.
        if (fstat(file.Get(), &held) == 0 && fstatat(root.Get(), kInstallLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
          m_file = std::move(file);
          return;
        }
      } else if (errno != EWOULDBLOCK && errno != EINTR) {
        // Another holder or an interrupting signal is worth a retry; other errors would not pass
        // by waiting.
        return;
      }
      if (GetTickCount64() - start >= kInstallLockBoundMs) return;
      Sleep(kInstallLockPollMs);
    }
  }
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

 private:
  fs::FileDescriptor m_file;
};

std::wstring ReadString(HKEY key, const wchar_t* name) {
  wchar_t buffer[1024] = {};
  // One character is held back, so a value stored without its terminator still ends at the zeros
  // of the buffer.
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return L"";
  }
  return buffer;
}

// Reads "USB\VID_xxxx&PID_yyyy\serial".
bool ParseInstanceId(const std::wstring& id, usb::UsbDeviceIdentity& identity) {
  unsigned vid = 0, pid = 0;
  wchar_t serial[80] = {};
  if (std::swscanf(id.c_str(), L"USB\\VID_%4x&PID_%4x\\%79ls", &vid, &pid, serial) != 3) return false;
  // The fixed part has 22 characters (8 + 4 + 5 + 4 + 1). This refuses ids with shorter hex fields
  // or with text after the serial: "USB\VID_2F45&PID_0145\AB12" has 26, which is 22 + 4.
  if (id.size() != 22 + std::wcslen(serial)) return false;
  identity.vendorId = static_cast<WORD>(vid);
  identity.productId = static_cast<WORD>(pid);
  identity.serial = serial;
  return usb::IsValidSerial(identity.serial);
}

// Exactly four ASCII digits, so std::stoul in EnsureDeviceKey cannot throw on such a name.
bool IsDeviceKeyNumber(const std::wstring& name) {
  return name.size() == 4 && std::all_of(name.begin(), name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = std::towupper(c);
  return text;
}

// A value text inside a .reg string: backslashes and quotes escaped.
std::wstring RegEscape(const std::wstring& text) {
  std::wstring escaped;
  for (wchar_t c : text) {
    if (c == L'\\' || c == L'"') escaped.push_back(L'\\');
    escaped.push_back(c);
  }
  return escaped;
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  // The search goes on after the inserted text, so a replacement that contains the placeholder is
  // not expanded again.
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The subkey names of the class key that are device key numbers, in order.
std::vector<std::wstring> DeviceKeyNumbers() {
  std::vector<std::wstring> numbers;
  ForEachImageClassSubkey([&](HKEY, const wchar_t* name) {
    if (IsDeviceKeyNumber(name)) numbers.push_back(name);
    // False keeps the walk going through every subkey.
    return false;
  });
  // With four digits each, text order is also number order.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

}  // namespace

std::wstring DriverKeyName(const std::wstring& number) {
  return kImageClassGuidText + (L"\\" + number);
}

std::vector<InstalledDevice> InstalledDevices() {
  std::vector<InstalledDevice> devices;
  for (const std::wstring& number : DeviceKeyNumbers()) {
    HKEY key = nullptr;
    const std::wstring path = ImageClassDeviceKeyPath(number);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    InstalledDevice device;
    device.number = number;
    // Upper case is needed because ParseInstanceId matches its fixed letters exactly. A key
    // without a readable id is left out here, though its number stays taken.
    if (ParseInstanceId(Upper(ReadString(key, L"DeviceInstanceID")), device.identity)) devices.push_back(device);
    RegCloseKey(key);
  }
  return devices;
}

std::wstring FindDeviceKey(const usb::UsbDeviceIdentity& identity) {
  std::wstring wanted = usb::DeviceInstanceId(identity);
  for (const InstalledDevice& device : InstalledDevices()) {
    if (usb::DeviceInstanceId(device.identity) == wanted) return device.number;
  }
  return L"";
}

std::wstring FillDeviceKeyTemplate(const std::wstring& number, unsigned ordinal,
                                   const usb::UsbDeviceIdentity& identity) {
  std::wstring text = kDeviceKeyTemplate;
  ReplaceAll(text, L"%NNNN%", number);
  // The last digit of the ordinal only: 12 gives "2".
  ReplaceAll(text, L"%INSTANCE%", std::to_wstring(ordinal % 10));
  // The first device has no suffix, the second (ordinal 1) gets " #2".
  ReplaceAll(text, L"%NAME_SUFFIX%", ordinal == 0 ? L"" : L" #" + std::to_wstring(ordinal + 1));
  ReplaceAll(text, L"%SYMBOLIC_NAME%", RegEscape(usb::DeviceInterfacePath(identity)));
  ReplaceAll(text, L"%DEVICE_INSTANCE_ID%", RegEscape(usb::DeviceInstanceId(identity)));
  return text;
}

std::wstring EnsureDeviceKey(const usb::UsbDeviceIdentity& identity) {
  if (identity.vendorId != LMN45_USB_VENDOR_ID || identity.productId != LMN45_USB_PRODUCT_ID ||
      !usb::IsValidSerial(identity.serial)) {
    return L"";
  }
  // Held until the function returns, so that the list below stays true until the new key is
  // written.
  InstallLock lock;
  std::vector<InstalledDevice> installed = InstalledDevices();
  std::wstring wanted = usb::DeviceInstanceId(identity);
  unsigned ordinal = 0;
  for (const InstalledDevice& device : installed) {
    if (usb::DeviceInstanceId(device.identity) == wanted) return device.number;
    // Counts the model's devices installed before this one; it becomes the new device's ordinal.
    if (device.identity.vendorId == identity.vendorId && device.identity.productId == identity.productId) ++ordinal;
  }
  // The next number after every key of the class, also keys of other devices.
  unsigned next = 0;
  // Gaps are not filled: with keys 0000 and 0004 the new one is 0005.
  for (const std::wstring& number : DeviceKeyNumbers())
    next = std::max(next, static_cast<unsigned>(std::stoul(number)) + 1);
  // A fifth digit would make a key that IsDeviceKeyNumber does not recognise.
  if (next > 9999) return L"";
  wchar_t number[8];
  std::swprintf(number, 8, L"%04u", next);
  if (!registry::LoadRegText(FillDeviceKeyTemplate(number, ordinal, identity))) return L"";
  return number;
}

}  // namespace lmn45::platform::pnp
