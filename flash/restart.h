// The restart prompts and the restart itself.
#pragma once

#include "update/updater_context.h"

namespace rendalo::flash {

inline constexpr char kOfferRestartText[] = "Reboot this computer right now ?";
inline constexpr char kRestartForSettingText[] =
    "The OS will be Rebooted.\n after restart finish, Don't forget to execute this update tool again!! ";
inline constexpr char kRestartCaption[] = "Warning";
// Shown when the system refused or failed the restart the user asked for, with its reason
// between the two parts.
inline constexpr char kRestartRefusedText[] = "The computer was not restarted (";
inline constexpr char kRestartByHandText[] = ").\nRestart it by hand to finish the firmware update.";

// After a verified update: asks, and restarts on OK.
void OfferRestart(update::UpdaterContext& ctx);
// After the auto-insert switch needed a restart: asks, restarts on OK; returns the answer.
int RestartForSetting(update::UpdaterContext& ctx);
void RestartSystem(update::UpdaterContext& ctx);

}  // namespace rendalo::flash
