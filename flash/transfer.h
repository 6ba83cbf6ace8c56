// The flash stage: sends the carried firmware to the drive segment by segment, triggers
// the drive with the firmware's checksum, checks its answer and waits up to 120 seconds
// for it to come back. Every failure is logged in the drive's own terms.
#pragma once

#include <cstdint>

#include "update/updater_context.h"

namespace rendalo::flash {

inline constexpr std::uint32_t kCompletionLimitSeconds = 120;

// Sets up the progress bar, switches the auto-insert notification around the transfer
// where the drive family needs it, runs the transfer. True when the drive is back.
bool FlashFirmware(update::UpdaterContext& ctx);

// The transfer itself: segments, trigger, post-trigger check, completion wait. The wait
// adds up the wall clock's forward steps between polls, counting each poll as at least
// the second it pauses: a clock set back neither ends the wait early nor holds it up
// beyond 121 polls; a clock set forward counts as time passed.
bool TransferImage(update::UpdaterContext& ctx);

}  // namespace rendalo::flash
