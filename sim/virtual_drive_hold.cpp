/*
 * Simulates a drive hold: Hold either refuses as configured or marks the drive held and swaps the
 * polling value for the paused one, and Release restores it, noting the host's pass-through call
 * count at both ends.
 */
#include "sim/virtual_drive_hold.h"

namespace rendalo::sim {

platform::DriveHoldResult VirtualDriveHold::Hold(platform::OsHandle drive) {
  // A second Hold without a Release first ends the earlier hold, so it counts in Releases and
  // CallsAtRelease.
  Release();
  ++holds_;
  calls_at_hold_ = static_cast<int>(host_.PassThroughCalls().size());
  platform::DriveHoldResult result;
  result.device = device_;
  result.refusal = refusal_;
  // A refused hold leaves held_, the handle and the polling untouched, but holds_ and
  // calls_at_hold_ still change.
  if (refusal_ != platform::HoldRefusal::kNone) {
    if (refusal_ == platform::HoldRefusal::kMounted) result.mount_point = mount_point_;
    if (refusal_ == platform::HoldRefusal::kNoDevice) result.detail = detail_;
    return result;
  }
  held_ = true;
  held_handle_ = drive;
  result.held = true;
  if (polling_writable_) {
    saved_polling_ = polling_value_;
    polling_value_ = kPausedPollingValue;
    polling_paused_ = true;
    result.polling = platform::MediaPolling::kPaused;
  } else {
    result.polling = platform::MediaPolling::kStaysOn;
    result.detail = "Permission denied";
  }
  return result;
}

void VirtualDriveHold::Release() {
  if (!held_) return;
  ++releases_;
  calls_at_release_ = static_cast<int>(host_.PassThroughCalls().size());
  // Only a paused polling is restored; when it stayed on, a value set meanwhile with
  // SetPollingValue is kept.
  if (polling_paused_) polling_value_ = saved_polling_;
  polling_paused_ = false;
  held_ = false;
}

}  // namespace rendalo::sim
