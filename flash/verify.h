// Verification after a flash: wait until the drive is ready with its tray closed, read
// every segment back in 256-byte pieces and compare the 16-bit byte sum with Checksum.
#pragma once

#include <cstdint>
#include <optional>

#include "update/updater_context.h"
#include "drive/sense.h"

namespace rendalo::flash {

inline constexpr int kReadyPasses = 15;
inline constexpr int kPollsPerPass = 20;

// True when the drive came back with the carried firmware; logs "Err:Verify NG !!" otherwise.
bool VerifyFirmware(update::UpdaterContext& ctx);

// Up to 300 polls, 100 ms apart: true once the drive is ready (or has no medium) with
// its tray closed.
bool WaitDriveReady(update::UpdaterContext& ctx);

// The drive's latest sense triple, as the host path can tell it.
drive::SenseTriple ReadSense(update::UpdaterContext& ctx);

// The 16-bit sum of the firmware read back; nothing when a read failed, so a failed
// read-back can never pass for a matching sum.
std::optional<std::uint16_t> ReadBackSum(update::UpdaterContext& ctx);

}  // namespace rendalo::flash
