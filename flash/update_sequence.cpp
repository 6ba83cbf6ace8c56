#include "flash/update_sequence.h"

#include "flash/probes.h"
#include "flash/restart.h"
#include "flash/transfer.h"
#include "flash/verify.h"
#include "image/compatibility_rules.h"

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

}  // namespace

void BitBtn2Click(app::UpdaterContext& ctx) {
  if (ctx.Controls.Edit1.Text().empty()) {
    ctx.AddLog("Err:File Error !!");
    return;
  }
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
  SyncDriveRegion(ctx);
  if (ctx.State.MarkerCheckModel && !image::CheckDesignMarker(ctx)) return;
  if (!FlashFirmware(ctx)) return;
  ctx.SetProgress(100);
  ctx.AddLog("Flash Complete!!");
  if (VerifyFirmware(ctx)) {
    ctx.AddLog("Firmware Verify ok!!");
    OfferRestart(ctx);
  }
}

}  // namespace rendalo::flash
