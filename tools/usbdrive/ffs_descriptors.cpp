#include "tools/usbdrive/ffs_descriptors.h"

#include <string>

namespace rendalo::usbdrive {
namespace {

// FunctionFS framing (linux/usb/functionfs.h), written out byte by byte so that this
// file builds and is tested on any host.
constexpr std::uint32_t kDescriptorsMagicV2 = 3;
constexpr std::uint32_t kStringsMagic = 2;
constexpr std::uint32_t kHasFullSpeed = 1, kHasHighSpeed = 2;

void put_le16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void set_le32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void AddSpeed(std::vector<std::uint8_t>& out, std::uint16_t packet) {
  // Interface: 9 bytes, type 4, number 0, alternate 0, 2 endpoints, 08/06/50, string 1.
  out.insert(out.end(), {9, 4, 0, 0, 2, 0x08, 0x06, 0x50, 1});
  // Endpoints: 7 bytes, type 5, address, bulk (2), packet size, interval 0.
  out.insert(out.end(), {7, 5, 0x81, 2});
  put_le16(out, packet);
  out.push_back(0);
  out.insert(out.end(), {7, 5, 0x02, 2});
  put_le16(out, packet);
  out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> FunctionDescriptors() {
  std::vector<std::uint8_t> out;
  put_le32(out, kDescriptorsMagicV2);
  put_le32(out, 0);  // total length, set below
  put_le32(out, kHasFullSpeed | kHasHighSpeed);
  put_le32(out, 3);  // full-speed descriptors
  put_le32(out, 3);  // high-speed descriptors
  AddSpeed(out, kFullSpeedPacket);
  AddSpeed(out, kHighSpeedPacket);
  set_le32(out, 4, static_cast<std::uint32_t>(out.size()));
  return out;
}

std::vector<std::uint8_t> FunctionStrings() {
  const std::string text = "Rendalo virtual drive";
  std::vector<std::uint8_t> out;
  put_le32(out, kStringsMagic);
  put_le32(out, 0);
  put_le32(out, 1);  // strings per language
  put_le32(out, 1);  // languages
  put_le16(out, 0x0409);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  set_le32(out, 4, static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace rendalo::usbdrive
