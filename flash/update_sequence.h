// The Start button: probes the selected drive, locks the window's controls and runs the
// chain of checks and stages of an update, each of which logs its own failure.
#pragma once

#include "update/updater_context.h"

namespace rendalo::flash {

// The Start button's click handler. Start, Exit and the drive list are enabled again on
// every way out, also when an error escapes a stage. The current drive is held (the
// context's DriveHold) from the firmware check to the end of the update; a drive that
// cannot be held is refused with one "Err:" line before any command reaches it.
void BitBtn2Click(update::UpdaterContext& ctx);

// Compatibility rules, region sync, flash, verification, restart offer. The machine is
// kept awake (the context's SleepInhibitor) from the region sync to the end of the
// verification, and given back before the restart offer.
void RunUpdate(update::UpdaterContext& ctx);

// The drive that the selected drive list entry names through DeviceMap, or null when it
// names none (no entry selected, or a DeviceMap entry outside the drive table).
const drive::TDriveRecord* SelectedDrive(const update::UpdaterContext& ctx);

// The design-marker rule on the selected drive: scans the firmware again (showing its
// identity), reads the drive's firmware window and searches it. A failed read leaves a
// zero window, which carries no marker.
bool CheckDesignMarker(update::UpdaterContext& ctx);

}  // namespace rendalo::flash
