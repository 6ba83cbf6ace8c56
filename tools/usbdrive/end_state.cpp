/*
 * Tallies the firmware read back and writes the end-of-run report. ReadBackCounter::Count, given
 * each finished command, adds the bytes moved by passed firmware reads and restarts at zero
 * whenever the drive's commit count has changed. WriteEndState sums the carried segment lengths,
 * asks the drive for its firmware sum over them, tallies the device log and prints one name=value
 * line per figure.
 */
#include "tools/usbdrive/end_state.h"

#include <cstdio>
#include <string>

namespace rendalo::usbdrive {
namespace {

// The two firmware read commands (both dialects): 5A 00 <page> 56 45 <function>.
bool IsFirmwareRead(const Cbw& cbw) {
  const auto& cb = cbw.cb;
  // Only bytes 0-5 are checked; a crossed pair, such as page 0x38 with function 0x10, is not
  // counted.
  const bool vendor = cb[0] == 0x5A && cb[1] == 0x00 && cb[3] == 0x56 && cb[4] == 0x45;
  return vendor && ((cb[2] == 0x38 && cb[5] == 0x11) || (cb[2] == 0x32 && cb[5] == 0x10));
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
  return text;
}

}  // namespace

void ReadBackCounter::Count(const BotDevice::Received& received) {
  // Counts are compared, not stepped, so any number of commits between two commands restarts the
  // total once.
  if (drive_.Commits() != commits_seen_) {
    commits_seen_ = drive_.Commits();
    bytes_ = 0;
  }
  if (received.problem == CbwProblem::kNone && received.csw_status == CswStatus::kPassed &&
      received.cbw.data_in && IsFirmwareRead(received.cbw)) {
    bytes_ += received.cbw.data_length - received.residue;
  }
}

void WriteEndState(std::ostream& out, const sim::VirtualDrive& drive, const BotDevice& device,
                   std::span<const std::uint16_t> carried_lengths, std::uint16_t carried_checksum,
                   std::uint64_t read_back_bytes, const HostCounts& counts) {
  const sim::DriveConfig& config = drive.Config();
  std::uint64_t carried_bytes = 0;
  for (const std::uint16_t length : carried_lengths) carried_bytes += length;
  const std::uint16_t sum = drive.FirmwareSum(carried_lengths);

  std::uint64_t refused = 0, phase_errors = 0, failed = 0;
  for (const BotDevice::Received& r : device.Log()) {
    // Refused covers invalid and unmeaningful wrappers alike, and an invalid one also counts as a
    // phase error through its logged status; a block the server refused itself has no problem and
    // counts as failed only.
    if (!r.delivery && r.problem != CbwProblem::kNone) ++refused;
    if (r.csw_status == CswStatus::kPhaseError) ++phase_errors;
    if (r.csw_status == CswStatus::kFailed) ++failed;
  }
  // carried_committed needs at least one commit as well as a matching sum.
  out << "identity=" << drive.IdentityText() << "\n"
      << "revision=" << config.revision << "\n"
      << "commits=" << drive.Commits() << "\n"
      << "refused_triggers=" << drive.RefusedTriggers() << "\n"
      << "firmware_sum=" << Hex4(sum) << "\n"
      << "carried_checksum=" << Hex4(carried_checksum) << "\n"
      << "carried_committed=" << (drive.Commits() > 0 && sum == carried_checksum ? "yes" : "no") << "\n"
      << "carried_bytes=" << carried_bytes << "\n"
      << "read_back_bytes=" << read_back_bytes << "\n"
      << "gone=" << (drive.Gone() ? "yes" : "no") << "\n"
      << "commands=" << device.Log().size() << "\n"
      << "failed_commands=" << failed << "\n"
      << "refused_wrappers=" << refused << "\n"
      << "phase_errors=" << phase_errors << "\n"
      << "class_resets=" << counts.class_resets << "\n"
      << "disables=" << counts.disables << "\n"
      << "enables=" << counts.enables << "\n";
}

}  // namespace rendalo::usbdrive
