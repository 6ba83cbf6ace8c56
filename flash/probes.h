// Drive preparation before a flash: the capability probes that steer the transfer and
// verification, and the synchronisation of the drive region that the drive names.
#pragma once

#include "app/updater_context.h"

namespace rendalo::flash {

// Each probe zeroes its reply buffers first, so a failed command reads as "no".
bool ProbeDvdRom(app::UpdaterContext& ctx);
bool ProbeCombo(app::UpdaterContext& ctx);
bool ProbeDvdWriter(app::UpdaterContext& ctx);
// Sets State.FamilyWHigh itself.
void ProbeFamily(app::UpdaterContext& ctx);

// Brings the drive region named by the drive's area descriptor in line with the carried
// firmware. Never stops the update: always returns true.
bool SyncDriveRegion(app::UpdaterContext& ctx);

}  // namespace rendalo::flash
