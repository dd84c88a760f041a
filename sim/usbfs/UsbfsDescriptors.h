// The USB descriptors that a fake scanner in the usbfs testbed shows: the device descriptor, one
// configuration (its interface and endpoint descriptors inside) and the strings, as the real
// scanner of the model has them, and the malformed sets that discovery must skip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lmn45::sim::usbfs {

// The scanner's endpoint addresses.
inline constexpr uint8_t kBulkInEndpoint = 0x81;
inline constexpr uint8_t kBulkOutEndpoint = 0x02;
inline constexpr uint8_t kInterruptInEndpoint = 0x83;

struct UsbfsDescriptors {
  std::vector<uint8_t> device;         // 18 bytes
  std::vector<uint8_t> configuration;  // the whole configuration, wTotalLength bytes (or fewer when truncated)
  std::vector<std::string> strings;    // index 1, 2, 3, ... (index 0 is the language list)
  // The sysfs "descriptors" file: the device descriptor followed by the configuration.
  std::vector<uint8_t> SysfsBytes() const;
};

// The model's set: VID 0x2F45, PID 0x0145, manufacturer, product and serial-number strings,
// one configuration with one interface holding bulk in, bulk out and interrupt in.
UsbfsDescriptors ModelDescriptors(const std::string& serial);

enum class MalformedDescriptors {
  NoBulkEndpoints,  // the interface has the interrupt endpoint only
  NoInterfaces,     // the configuration has an interface count of 0 and nothing after it
  Truncated,        // the configuration ends inside its first endpoint descriptor
};
UsbfsDescriptors Malformed(MalformedDescriptors kind, const std::string& serial);

// A string descriptor: length, type 3, the text as UTF-16LE (ASCII only here).
std::vector<uint8_t> StringDescriptor(const std::string& text);

}  // namespace lmn45::sim::usbfs
