// What rendalo-usbdrive writes to a FunctionFS ep0 before the gadget binds: one
// interface of class mass storage (08h), subclass SCSI transparent (06h), protocol
// Bulk-Only (50h), with a bulk-in endpoint (ep1) and a bulk-out endpoint (ep2), at full
// and high speed; and the interface's one string.
#pragma once

#include <cstdint>
#include <vector>

namespace rendalo::usbdrive {

inline constexpr std::uint16_t kFullSpeedPacket = 64;
inline constexpr std::uint16_t kHighSpeedPacket = 512;

std::vector<std::uint8_t> FunctionDescriptors();
std::vector<std::uint8_t> FunctionStrings();

}  // namespace rendalo::usbdrive
