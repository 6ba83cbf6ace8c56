// Drive preparation before a flash: the capability probes that steer the transfer and
// verification, and the synchronisation of the drive region that the drive names.
#pragma once

#include "update/updater_context.h"

namespace rendalo::flash {

// The capability probes send standard commands only (INQUIRY, MODE SENSE page 2Ah). Each
// zeroes its reply buffers first, so a failed command reads as "no".
bool ProbeDvdRom(drive::TAtapi& atapi);
bool ProbeCombo(drive::TAtapi& atapi);
bool ProbeDvdWriter(drive::TAtapi& atapi);
// True for the drive family whose INQUIRY bytes 38 and 39 read 'W' and 'M' to 'Z'.
bool ProbeFamily(drive::TAtapi& atapi);

// Brings the drive region named by the drive's area descriptor in line with the carried
// firmware. Never stops the update: always returns true.
bool SyncDriveRegion(update::UpdaterContext& ctx);

}  // namespace rendalo::flash
