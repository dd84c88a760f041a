/*
 * Builds the raw descriptor bytes of the fake scanner, both the well-formed set and the broken
 * ones. Configuration assembles the header, one interface and its endpoints, then writes the total
 * length once the size is known. Malformed starts from the model's set and replaces or cuts its
 * configuration, so the device descriptor and strings stay the same in each variant.
 */
#include "sim/usbfs/UsbfsDescriptors.h"

#include "sim/transport/SimDescriptors.h"

namespace lmn45::sim::usbfs {
namespace {

// USB words go low byte first: 512 becomes 0x00, 0x02.
void PutWord(std::vector<uint8_t>& bytes, unsigned value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

std::vector<uint8_t> Endpoint(uint8_t address, uint8_t attributes, unsigned maxPacket, uint8_t interval) {
  std::vector<uint8_t> e = {7, 5, address, attributes};
  PutWord(e, maxPacket);
  e.push_back(interval);
  return e;
}

// A configuration with the given interface count and endpoints; wTotalLength is filled in.
std::vector<uint8_t> Configuration(uint8_t interfaces, const std::vector<std::vector<uint8_t>>& endpoints) {
  std::vector<uint8_t> c = {9, 2, 0, 0, interfaces, 1, 0, 0xC0, 50};
  if (interfaces > 0) {
    c.insert(c.end(), {9, 4, 0, 0, static_cast<uint8_t>(endpoints.size()), 0xFF, 0xFF, 0xFF, 0});
    for (const auto& e : endpoints) c.insert(c.end(), e.begin(), e.end());
  }
  // The length can be set only after everything is appended. With the model's three endpoints it
  // is 9 + 9 + 3 * 7 = 39, stored as 39, 0.
  c[2] = static_cast<uint8_t>(c.size() & 0xFF);
  c[3] = static_cast<uint8_t>(c.size() >> 8);
  return c;
}

std::vector<std::vector<uint8_t>> ModelEndpoints() {
  return {Endpoint(kBulkInEndpoint, 0x02, 512, 0), Endpoint(kBulkOutEndpoint, 0x02, 512, 0),
          Endpoint(kInterruptInEndpoint, 0x03, 16, 8)};
}

}  // namespace

std::vector<uint8_t> UsbfsDescriptors::SysfsBytes() const {
  std::vector<uint8_t> bytes = device;
  bytes.insert(bytes.end(), configuration.begin(), configuration.end());
  return bytes;
}

UsbfsDescriptors ModelDescriptors(const std::string& serial) {
  UsbfsDescriptors d;
  d.device = ModelDeviceDescriptor();  // the simulator's own, as its device answers it
  d.configuration = Configuration(1, ModelEndpoints());
  d.strings = {"Kestrelon", "LMN45", serial};
  return d;
}

UsbfsDescriptors Malformed(MalformedDescriptors kind, const std::string& serial) {
  UsbfsDescriptors d = ModelDescriptors(serial);
  switch (kind) {
    case MalformedDescriptors::NoBulkEndpoints:
      d.configuration = Configuration(1, {Endpoint(kInterruptInEndpoint, 0x03, 16, 8)});
      break;
    case MalformedDescriptors::NoInterfaces:
      d.configuration = Configuration(0, {});
      break;
    case MalformedDescriptors::Truncated:
      // Keeps the configuration and interface descriptors and 4 of the 7 bytes of the first
      // endpoint, 22 bytes in all.
      d.configuration.resize(9 + 9 + 4);  // wTotalLength still says 39
      break;
  }
  return d;
}

std::vector<uint8_t> StringDescriptor(const std::string& text) {
  // The length is a single byte, so the text may have at most 126 characters. "AB" gives 6, 3,
  // 0x41, 0, 0x42, 0.
  std::vector<uint8_t> s = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
  for (char c : text) PutWord(s, static_cast<unsigned char>(c));
  return s;
}

}  // namespace lmn45::sim::usbfs
