/*
 * Shows the restart prompts through the context's message boxes and asks the system to restart. A
 * refusal reported by the restart facility is shown to the user; a request that goes through shows
 * nothing more.
 */
#include "flash/restart.h"

#include <string>

namespace rendalo::flash {
namespace {

constexpr std::uint32_t kPromptStyle =
    platform::kMbOkCancel | platform::kMbIconWarning | platform::kMbSystemModal;

}  // namespace

void OfferRestart(update::UpdaterContext& ctx) {
  // Any answer other than OK leaves the system running, with no further message.
  if (ctx.Boxes.Show(kOfferRestartText, kRestartCaption, kPromptStyle) == platform::kIdOk) {
    RestartSystem(ctx);
  }
}

int RestartForSetting(update::UpdaterContext& ctx) {
  const int answer = ctx.Boxes.Show(kRestartForSettingText, kRestartCaption, kPromptStyle);
  // The answer is returned whether or not the user chose OK, so the caller can tell a cancel
  // apart.
  if (answer == platform::kIdOk) RestartSystem(ctx);
  return answer;
}

void RestartSystem(update::UpdaterContext& ctx) {
  ctx.Restart.AcquireRestartRight();
  ctx.Restart.RequestRestart();
  const std::string refusal = ctx.Restart.Refusal();
  if (refusal.empty()) return;
  ctx.Boxes.Show(kRestartRefusedText + refusal + kRestartByHandText, kRestartCaption,
                 platform::kMbOk | platform::kMbIconWarning | platform::kMbSystemModal);
}

}  // namespace rendalo::flash
