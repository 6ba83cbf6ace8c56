#include "flash/update_sequence.h"

#include <memory>
#include <string>

#include "flash/probes.h"
#include "flash/restart.h"
#include "flash/transfer.h"
#include "flash/verify.h"
#include "image/compatibility_rules.h"
#include "platform/drive_hold.h"
#include "platform/sleep_inhibitor.h"
#include "update/active_container.h"

namespace rendalo::flash {
namespace {

// Enables a control again when the scope ends, however it ends.
class EnableOnExit {
 public:
  EnableOnExit(update::UpdateReport& report, update::UpdateControl control)
      : report_(report), control_(control) {}
  ~EnableOnExit() { report_.EnableControl(control_, true); }
  EnableOnExit(const EnableOnExit&) = delete;
  EnableOnExit& operator=(const EnableOnExit&) = delete;

 private:
  update::UpdateReport& report_;
  update::UpdateControl control_;
};

std::string DriveName(const platform::DriveHoldResult& hold) {
  return hold.device.empty() ? std::string("the drive") : hold.device;
}

// Logs what the drive hold means for the user; false when the drive must not be updated.
bool ReportDriveHold(update::UpdaterContext& ctx, const platform::DriveHoldResult& hold) {
  const std::string device = DriveName(hold);
  if (!hold.held) {
    switch (hold.refusal) {
      case platform::HoldRefusal::kMounted:
        ctx.AddLog("Err:" + device + " is mounted at " + hold.mount_point + ", unmount it first !!");
        break;
      case platform::HoldRefusal::kInUse:
        ctx.AddLog("Err:" + device + " is in use by another program !!");
        break;
      case platform::HoldRefusal::kReplaced:
        ctx.AddLog("Err:" + device + " is no longer the drive that was found !!");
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
bool WriteAndVerify(update::UpdaterContext& ctx) {
  platform::ScopedSleepInhibit awake(ctx.Awake, platform::kUpdateInhibitReason);
  if (const std::string missing = awake.Missing(); !missing.empty()) ctx.AddLog("Note: " + missing);
  SyncDriveRegion(ctx);
  if (ctx.State.MarkerCheckModel && !CheckDesignMarker(ctx)) return false;
  if (!FlashFirmware(ctx)) return false;
  ctx.SetProgress(100);
  ctx.AddLog("Flash Complete!!");
  return VerifyFirmware(ctx);
}

}  // namespace

const drive::TDriveRecord* SelectedDrive(const update::UpdaterContext& ctx) {
  const int item = ctx.Selection.SelectedEntry();
  if (item < 0 || item >= update::kDeviceMapSize) return nullptr;
  const std::int32_t entry = ctx.State.DeviceMap[item];
  if (entry < 0 || entry >= drive::kDriveTableSize) return nullptr;
  return &ctx.Atapi.DriveTable(entry);
}

void BitBtn2Click(update::UpdaterContext& ctx) {
  if (ctx.Selection.FirmwareIdentity().empty()) {
    ctx.AddLog("Err:File Error !!");
    return;
  }
  // The drive stays ours from here to the end of the update, whatever its outcome.
  platform::ScopedDriveHold hold(ctx.Hold, ctx.Atapi.CurrentHandle());
  if (!ReportDriveHold(ctx, hold.Result())) return;

  // The flags choose the flash protocol (segment lengths, zero fill, the trigger): a probe
  // read that failed ends the press before any further command, and Start stays enabled.
  update::UpdaterState& state = ctx.State;
  FailedRead failed;
  state.DvdRomDrive = ProbeDvdRom(ctx.Atapi, &failed);
  if (!failed && !state.DvdRomDrive) {
    state.ComboDrive = ProbeCombo(ctx.Atapi, &failed);
    if (!failed) state.DvdWriterDrive = ProbeDvdWriter(ctx.Atapi, &failed);
  } else {
    state.ComboDrive = false;
    state.DvdWriterDrive = false;
  }
  if (!failed) state.FamilyWHigh = ProbeFamily(ctx.Atapi, &failed);
  if (failed) {
    ReportFailedRead(ctx, failed);
    return;
  }

  EnableOnExit drive_list(ctx.Report, update::UpdateControl::kDriveList);
  ctx.Report.EnableControl(update::UpdateControl::kDriveList, false);
  ctx.SetProgress(10);
  ctx.SetProgress(20);
  ctx.Atapi.StopPlayScan();
  ctx.Atapi.StopUnit();

  EnableOnExit start(ctx.Report, update::UpdateControl::kStart);
  EnableOnExit exit(ctx.Report, update::UpdateControl::kExit);
  ctx.Report.EnableControl(update::UpdateControl::kStart, false);
  ctx.Report.EnableControl(update::UpdateControl::kExit, false);
  RunUpdate(ctx);
}

void RunUpdate(update::UpdaterContext& ctx) {
  EnableOnExit drive_list(ctx.Report, update::UpdateControl::kDriveList);

  std::uint8_t inquiry[drive::kInquiryLength];
  // A zeroed reply would skip the model list: a drive that does not answer is not flashed.
  if (ReadInquiry(ctx.Atapi, inquiry) != 1) {
    ReportFailedRead(ctx, {kInquiryRead, ctx.Atapi.LastSense()});
    return;
  }
  if (image::IsRestrictedFamily(inquiry) && !image::CheckModelList(inquiry, ctx.Report)) return;
  // Once set, the marker-check flag stays set for the rest of the process.
  if (image::IsMarkerCheckModel(ctx.Selection.SelectedEntryText())) {
    ctx.State.MarkerCheckModel = true;
  }
  if (!image::CheckImageIdentity(ctx.Selection.FirmwareIdentity(), SelectedDrive(ctx),
                                 ctx.Report)) {
    return;
  }
  if (!WriteAndVerify(ctx)) return;
  ctx.AddLog("Firmware Verify ok!!");
  OfferRestart(ctx);
}

bool CheckDesignMarker(update::UpdaterContext& ctx) {
  update::ScanImageIdentity(ctx);
  const auto window = std::make_unique<std::uint8_t[]>(image::kDriveWindowBuffer);  // zeroed
  // The status is not examined: a failed read leaves zeros, which hold no marker.
  ctx.Atapi.ReadFirmwareWindow(window.get(), image::kDriveWindowLength);
  return image::CheckDesignMarker(window.get(), ctx.State.DesignMarkerFound, ctx.Report);
}

}  // namespace rendalo::flash
