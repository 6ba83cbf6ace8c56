#include "flash/update_sequence.h"

#include <string>

#include "flash/probes.h"
#include "flash/restart.h"
#include "flash/transfer.h"
#include "flash/verify.h"
#include "image/compatibility_rules.h"
#include "platform/drive_hold.h"
#include "platform/sleep_inhibitor.h"

namespace rendalo::flash {
namespace {

// Re-enables a control when the scope ends, however it ends.
template <typename Control>
class EnableOnExit {
 public:
  explicit EnableOnExit(Control& control) : control_(control) {}
  ~EnableOnExit() { control_.SetEnabled(true); }
  EnableOnExit(const EnableOnExit&) = delete;
  EnableOnExit& operator=(const EnableOnExit&) = delete;

 private:
  Control& control_;
};

std::string DriveName(const platform::DriveHoldResult& hold) {
  return hold.device.empty() ? std::string("the drive") : hold.device;
}

// Logs what the drive hold means for the user; false when the drive must not be updated.
bool ReportDriveHold(app::UpdaterContext& ctx, const platform::DriveHoldResult& hold) {
  const std::string device = DriveName(hold);
  if (!hold.held) {
    switch (hold.refusal) {
      case platform::HoldRefusal::kMounted:
        ctx.AddLog("Err:" + device + " is mounted at " + hold.mount_point + ", unmount it first !!");
        break;
      case platform::HoldRefusal::kInUse:
        ctx.AddLog("Err:" + device + " is in use by another program !!");
        break;
      default:
        ctx.AddLog("Err:" + device + " cannot be opened (" + hold.detail + ") !!");
        break;
    }
    return false;
  }
  if (hold.polling == platform::MediaPolling::kStaysOn) {
    ctx.AddLog("Note: the kernel's media polling of " + device + " stays on (" + hold.detail + ")");
  }
  return true;
}

// Everything that writes to the drive, from the region sync to the read-back, with the
// machine kept awake throughout; true when the firmware was written and verified.
bool WriteAndVerify(app::UpdaterContext& ctx) {
  platform::ScopedSleepInhibit awake(ctx.Awake, platform::kUpdateInhibitReason);
  SyncDriveRegion(ctx);
  if (ctx.State.MarkerCheckModel && !image::CheckDesignMarker(ctx)) return false;
  if (!FlashFirmware(ctx)) return false;
  ctx.SetProgress(100);
  ctx.AddLog("Flash Complete!!");
  return VerifyFirmware(ctx);
}

}  // namespace

void BitBtn2Click(app::UpdaterContext& ctx) {
  if (ctx.Controls.Edit1.Text().empty()) {
    ctx.AddLog("Err:File Error !!");
    return;
  }
  // The drive stays ours from here to the end of the update, whatever its outcome.
  platform::ScopedDriveHold hold(ctx.Hold, ctx.Atapi.CurrentHandle());
  if (!ReportDriveHold(ctx, hold.Result())) return;

  app::UpdaterState& state = ctx.State;
  state.DvdRomDrive = ProbeDvdRom(ctx);
  if (!state.DvdRomDrive) {
    state.ComboDrive = ProbeCombo(ctx);
    state.DvdWriterDrive = ProbeDvdWriter(ctx);
  } else {
    state.ComboDrive = false;
    state.DvdWriterDrive = false;
  }
  ProbeFamily(ctx);

  EnableOnExit<app::ComboControl> drive_list(ctx.Controls.SelDevice);
  ctx.Controls.SelDevice.SetEnabled(false);
  ctx.Controls.SelDevice.Repaint();
  ctx.SetProgress(10);
  ctx.SetProgress(20);
  ctx.Atapi.StopPlayScan();
  ctx.Atapi.StopUnit();

  EnableOnExit<app::ButtonControl> start(ctx.Controls.BitBtn2);
  EnableOnExit<app::ButtonControl> exit(ctx.Controls.BitBtn3);
  ctx.Controls.BitBtn2.SetEnabled(false);
  ctx.Controls.BitBtn3.SetEnabled(false);
  RunUpdate(ctx);
}

void RunUpdate(app::UpdaterContext& ctx) {
  EnableOnExit<app::ComboControl> drive_list(ctx.Controls.SelDevice);

  std::uint8_t inquiry[drive::kInquiryLength];
  ReadInquiry(ctx.Atapi, inquiry);
  if (image::IsRestrictedFamily(inquiry) && !image::CheckModelList(ctx, inquiry)) return;
  image::IsMarkerCheckModel(ctx);
  if (!image::CheckImageIdentity(ctx)) return;
  if (!WriteAndVerify(ctx)) return;
  ctx.AddLog("Firmware Verify ok!!");
  OfferRestart(ctx);
}

}  // namespace rendalo::flash
