// The error codes of the Linux host facilities.
//
// The code space is shared with the Windows host, where DeviceIo::Control's callers take
// two codes (ERROR_SEM_TIMEOUT 121, ERROR_IO_DEVICE 1117) to mean "the command ran and
// its status is valid". A raw errno could collide with those, so every code here carries
// bit 29 (the bit Windows leaves to applications) and a family in the top byte:
//  - 0x20xxxxxx: an errno value from a failed system call (open, ioctl, ...).
//  - 0x21hhhhdd: the command never reached the drive: SG_IO came back with a host status
//    (hh) or driver status (dd) that is not "command completed" or "sense follows".
// A drive that answered CHECK CONDITION is no error at all here: Control succeeds and the
// status byte and sense data say what the drive said.
// LinuxSystemErrors turns both families into text.
#pragma once

#include <cstdint>

namespace rendalo::linux_host {

inline constexpr std::uint32_t kFamilyMask = 0xFF000000;
inline constexpr std::uint32_t kErrnoFamily = 0x20000000;
inline constexpr std::uint32_t kTransportFamily = 0x21000000;

inline constexpr std::uint32_t ErrnoCode(int err) {
  return kErrnoFamily | (static_cast<std::uint32_t>(err) & 0x00FFFFFF);
}

inline constexpr std::uint32_t TransportCode(std::uint16_t host_status, std::uint16_t driver_status) {
  return kTransportFamily | (std::uint32_t{host_status & 0xFFFFu} << 8) | (driver_status & 0xFFu);
}

inline constexpr bool IsErrnoCode(std::uint32_t code) { return (code & kFamilyMask) == kErrnoFamily; }
inline constexpr bool IsTransportCode(std::uint32_t code) {
  return (code & kFamilyMask) == kTransportFamily;
}
inline constexpr int ErrnoOf(std::uint32_t code) { return static_cast<int>(code & 0x00FFFFFF); }
inline constexpr std::uint16_t HostStatusOf(std::uint32_t code) {
  return static_cast<std::uint16_t>((code >> 8) & 0xFFFF);
}
inline constexpr std::uint16_t DriverStatusOf(std::uint32_t code) {
  return static_cast<std::uint16_t>(code & 0xFF);
}

}  // namespace rendalo::linux_host
