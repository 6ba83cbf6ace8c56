// What rendalo-usbdrive tells of its drive when it stops, one "name=value" line each:
// the identity a commit left, how many commits and refused triggers there were, the sum
// of the firmware memory over the carried firmware's segment lengths against that
// firmware's checksum, how much firmware was read back after the last commit, and what
// the host sent (commands, refused wrappers, phase errors, resets).
#pragma once

#include <cstdint>
#include <ostream>
#include <span>

#include "sim/virtual_drive.h"
#include "tools/usbdrive/bot.h"

namespace rendalo::usbdrive {

// Counts, from what the device received, the firmware read back since the last commit.
class ReadBackCounter {
 public:
  explicit ReadBackCounter(const sim::VirtualDrive& drive) : drive_(drive) {}
  void Count(const BotDevice::Received& received);
  std::uint64_t Bytes() const { return bytes_; }

 private:
  const sim::VirtualDrive& drive_;
  int commits_seen_ = 0;
  std::uint64_t bytes_ = 0;
};

struct HostCounts {
  std::uint64_t class_resets = 0;
  std::uint64_t disables = 0;
  std::uint64_t enables = 0;
};

// carried_lengths / carried_checksum: the segment lengths and checksum of the firmware
// the build carries.
void WriteEndState(std::ostream& out, const sim::VirtualDrive& drive, const BotDevice& device,
                   std::span<const std::uint16_t> carried_lengths, std::uint16_t carried_checksum,
                   std::uint64_t read_back_bytes, const HostCounts& counts);

}  // namespace rendalo::usbdrive
