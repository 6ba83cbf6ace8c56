// The Start button: probes the selected drive, locks the window's controls and runs the
// chain of checks and stages of an update, each of which logs its own failure.
#pragma once

#include "app/updater_context.h"

namespace rendalo::flash {

// The Start button's click handler. Start, Exit and the drive list are enabled again on
// every way out, also when an error escapes a stage.
void BitBtn2Click(app::UpdaterContext& ctx);

// Compatibility rules, region sync, flash, verification, restart offer.
void RunUpdate(app::UpdaterContext& ctx);

}  // namespace rendalo::flash
