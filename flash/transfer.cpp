/*
 * Flashes the prepared firmware image into the current drive. FlashFirmware may first switch the
 * auto-insert setting on the ASPI path. TransferImage then runs three steps in a fixed order:
 * SendSegments stages each segment with write mode 5; Trigger sends the 128-byte command, chosen
 * by host path and drive kind; PostTriggerCheck and WaitForDrive judge the drive's answer and wait
 * for it to return. Flags in ctx.State steer the lengths, modes and pauses, and one 64 KiB buffer
 * carries the data of every step.
 */
#include "flash/transfer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "flash/log_text.h"
#include "flash/restart.h"
#include "image/container.h"

namespace rendalo::flash {
namespace {

constexpr std::size_t kTransferBuffer = 65536;
constexpr std::uint32_t kProbeOffset = 0xE000;  // region 1, read before segment 1
constexpr std::size_t kProbeBytesKept = 16;
constexpr std::uint32_t kComboShortLength = 0xF000;  // segments 1 and 2 of a combo drive
constexpr std::uint32_t kComboLength = 0xFFFE;
constexpr std::uint32_t kTriggerLength = 0x80;
constexpr std::uint32_t kModeStage = 5;
constexpr std::uint32_t kModeCommit = 4;
constexpr std::uint32_t kPollPauseMs = 1000;  // between two polls of the completion wait

bool AspiFamilySwitch(const update::UpdaterContext& ctx) {
  return !ctx.Atapi.UsePassThrough() && ctx.State.FamilyWHigh;
}

bool SendSegments(update::UpdaterContext& ctx, std::uint8_t* buffer) {
  const image::TActiveHeader& header = ctx.State.ActiveHeader;
  const std::uint32_t count = header.SegmentCount;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Combo drives get a zeroed buffer for each segment; other drives reuse the buffer as the
    // previous step left it.
    if (ctx.State.ComboDrive) std::memset(buffer, 0, kTransferBuffer);
    // Progress rises evenly to 80: with four segments it reads 20, 40, 60 and 80.
    ctx.SetProgress(static_cast<int>((i + 1) * 80 / count));
    image::PrepareSegment(ctx.State.ActiveContainer, header, i, ctx.Firmware.Key,
                          image::SegmentReader::kTransfer, buffer);
    // When segment 1 is shorter than E000h, the drive's own 16 bytes at E000h in region 1 are read
    // and placed at that offset in the buffer. A failed read stops the flash before the segment is
    // sent.
    if (i == 1 && header.SegmentLength[1] < kProbeOffset) {
      std::uint8_t probe[drive::kChunkLength] = {};
      if (ctx.Atapi.ReadFirmwareChunkAs(ctx.State.DvdRomDrive, probe, 1, kProbeOffset) != 1) {
        ctx.AddLog("Err:The firmware is not support this device!!(11)");
        return false;
      }
      std::memcpy(buffer + kProbeOffset, probe, kProbeBytesKept);
    }
    std::uint32_t length = header.SegmentLength[i];
    // Combo drives ignore the header's lengths: segments 1 and 2 go out as F000h bytes, and every
    // other segment as FFFEh.
    if (ctx.State.ComboDrive) length = (i == 1 || i == 2) ? kComboShortLength : kComboLength;
    const std::uint8_t status = ctx.Atapi.WriteFirmwareBlock(buffer, kModeStage, i, length, 0);
    if (status != 1) {
      ctx.AddLog(LogText("Status:0x%x ; Err:Flash command(M) has problems.", status));
      return false;
    }
  }
  ctx.SetProgress(70);
  return true;
}

// Sends the trigger with its retries; returns the status of the last trigger sent.
std::uint8_t Trigger(update::UpdaterContext& ctx, std::uint8_t* buffer) {
  const image::TActiveHeader& header = ctx.State.ActiveHeader;
  // Both codes carry the segment count in their low bits: with three segments the trigger uses E3h
  // and the third attempt F3h.
  const std::uint32_t code = (0xE0u + header.SegmentCount) & 0xFFu;
  const std::uint32_t third_code = (0xF0u + header.SegmentCount) & 0xFFu;
  const std::uint32_t param = image::FinalCommandParameter(header);
  const bool pass_through = ctx.Atapi.UsePassThrough();
  auto send = [&](std::uint32_t mode, std::uint32_t block) {
    return ctx.Atapi.WriteFirmwareBlock(buffer, mode, block, kTriggerLength, param);
  };

  std::uint8_t status = 0;
  // The first attempt and its pause depend on the path. Pass-through commits with mode 4 and waits
  // 3 s. On ASPI, a DVD writer stages with mode 5 and waits 50 s in two pauses, the W-high family
  // stages and waits 30 s, and any other drive commits and waits 3 s.
  if (pass_through) {
    status = send(kModeCommit, code);
    ctx.Clock.Pause(3000);
  } else if (ctx.State.DvdWriterDrive) {
    status = send(kModeStage, code);
    ctx.Clock.Pause(25000);
    ctx.Clock.Pause(25000);
  } else if (ctx.State.FamilyWHigh) {
    status = send(kModeStage, code);
    ctx.Clock.Pause(30000);
  } else {
    status = send(kModeCommit, code);
    ctx.Clock.Pause(3000);
  }

  // Only a failure answered with an illegal request is retried; any other outcome, success
  // included, returns at once.
  if (status == 1 || !drive::IllegalRequest(ctx.Atapi.LastSense())) return status;

  if (pass_through) {
    status = send(kModeStage, code);
    // If the staged retry draws a parameter list length error, a TEST UNIT READY and a third
    // attempt with the F0h-based code follow; otherwise a 15 s pause follows.
    if (drive::ParameterListLengthError(ctx.Atapi.LastSense())) {
      ctx.Atapi.TestUnitReady();
      status = send(kModeStage, third_code);
    } else {
      ctx.Clock.Pause(15000);
    }
  } else {
    ctx.Atapi.TestUnitReady();
    status = send(kModeStage, code);
    if (drive::ParameterListLengthError(ctx.Atapi.LastSense())) {
      ctx.Atapi.TestUnitReady();
      status = send(kModeStage, third_code);
    }
    // On ASPI, every retry path ends in a pause of 10 s for the marker-check model and 12 s for
    // any other drive.
    ctx.Clock.Pause(ctx.State.MarkerCheckModel ? 10000 : 12000);
  }
  return status;
}

bool PostTriggerCheck(update::UpdaterContext& ctx, std::uint8_t trigger_status) {
  ctx.Atapi.TestUnitReady();
  if (ctx.Atapi.UsePassThrough()) {
    const drive::SenseTriple sense = ctx.Atapi.LastSense();
    bool accepted = false;
    // After the TEST UNIT READY, an illegal request rejects the flash. No sense, not ready or unit
    // attention accept it, and any other key accepts it only with ASC 28h or 29h.
    if (drive::IllegalRequest(sense)) {
      accepted = false;
    } else if (drive::NoSense(sense) || drive::NotReady(sense) || drive::UnitAttention(sense)) {
      accepted = true;
    } else {
      accepted = drive::MediumChangedOrReset(sense);
    }
    if (!accepted) {
      ctx.AddLog(LogText("Status:%x;SenseCode:%x : %x : %x (01);", trigger_status, sense.key,
                         sense.asc, sense.ascq));
      ctx.AddLog("Err:Flash Fail.");
    }
    return accepted;
  }
  // For the remaining ASPI drives a REQUEST SENSE is sent, so LastSense below reports on that
  // command rather than on the TEST UNIT READY.
  if (!ctx.State.ComboDrive && !ctx.State.DesignMarkerFound) {
    std::uint8_t sense_data[drive::kRequestSenseLength] = {};
    ctx.Atapi.RequestSense(sense_data);
  }
  const drive::SenseTriple sense = ctx.Atapi.LastSense();
  // A failure here needs an illegal request with both ASC and ASCQ nonzero; an illegal request
  // with either one zero still passes.
  if (drive::IllegalRequest(sense) && sense.asc != 0 && sense.ascq != 0) {
    ctx.AddLog(LogText("Status:%x;SenseCode:%x : %x : %x;", trigger_status, sense.key, sense.asc,
                       sense.ascq));
    ctx.AddLog("Err:Flash Fail.");
    return false;
  }
  return true;
}

// Where the completion wait stands, in wall-clock seconds: the highest reading seen, and
// never less than the previous point plus the pause made since. A clock set back
// (time synchronisation, a user) thus neither ends the wait early nor holds it up for
// longer than the polls take, and once it is put right again the wait counts from the
// true time instead of adding the correction on top of the pauses it already counted.
std::uint64_t Advance(std::uint64_t point, std::uint32_t reading, std::uint32_t paused) {
  // Example: with point 100 and paused 1, a reading of 90 gives 101, while a reading of 250 gives
  // 250.
  return std::max<std::uint64_t>(reading, point + paused);
}

bool WaitForDrive(update::UpdaterContext& ctx, std::uint8_t trigger_status) {
  ctx.SetProgress(80);
  const std::uint64_t started = ctx.Clock.WallSeconds();
  std::uint64_t point = started;
  std::uint32_t paused = 0;  // whole seconds paused since the last reading
  for (;;) {
    // The drive counts as back when TEST UNIT READY succeeds or reports medium not present; one
    // more TEST UNIT READY is sent before returning.
    bool back = ctx.Atapi.TestUnitReady() == 1;
    const drive::SenseTriple sense = ctx.Atapi.LastSense();
    if (!back) back = drive::MediumAbsent(sense);
    if (back) {
      ctx.Atapi.TestUnitReady();
      return true;
    }
    // The first pass adds nothing for pauses, because paused starts at 0; later passes add the one
    // whole second that each poll sleeps.
    point = Advance(point, ctx.Clock.WallSeconds(), paused);
    const std::uint64_t elapsed = point - started;
    // The limit is strict: elapsed must exceed kCompletionLimitSeconds, not merely reach it.
    if (elapsed > kCompletionLimitSeconds) {
      if (ctx.Atapi.UsePassThrough()) {
        ctx.AddLog(LogText("Time Out Status:%x;Debug:Trigger_SenseCode:%x : %x : %x;",
                           trigger_status, sense.key, sense.asc, sense.ascq));
      } else {
        ctx.AddLog(LogText("Time Out Status:%x;Status:%x;Debug:Trigger_SenseCode:%x : %x : %x;",
                           ctx.Atapi.LastTargetStatus(), trigger_status, sense.key, sense.asc,
                           sense.ascq));
      }
      ctx.AddLog(LogText("Err:Flash error,time out %d Sec", static_cast<int>(kCompletionLimitSeconds)));
      return false;
    }
    ctx.Clock.Pause(kPollPauseMs);
    paused = kPollPauseMs / 1000;
    // Pending messages are handled between polls, so the process keeps responding during the wait.
    ctx.Report.ProcessMessages();
  }
}

}  // namespace

bool TransferImage(update::UpdaterContext& ctx) {
  ctx.Clock.Pause(2000);
  // The buffer keeps the last segment: the trigger's 128 data bytes are its first bytes.
  std::vector<std::uint8_t> buffer(kTransferBuffer, 0);
  if (!SendSegments(ctx, buffer.data())) return false;
  const std::uint8_t trigger_status = Trigger(ctx, buffer.data());
  if (!PostTriggerCheck(ctx, trigger_status)) return false;
  return WaitForDrive(ctx, trigger_status);
}

bool FlashFirmware(update::UpdaterContext& ctx) {
  ctx.Report.SetProgress(0);
  ctx.Report.SetProgressRange(0, 100);
  ctx.Report.SetProgress(20);

  // The switch happens only on the ASPI path for the W-high family, and it is undone after the
  // transfer whether or not the transfer succeeded.
  const bool switch_family = AspiFamilySwitch(ctx);
  if (switch_family) {
    const std::uint8_t result = ctx.AutoInsert.SetAutoInsertNotification(1, 0);
    // A switch that needs a restart ends the flash before any write, once RestartForSetting has
    // offered the restart.
    if (result == update::kAutoInsertSwitched) {
      RestartForSetting(ctx);
      return false;
    }
    if (result == update::kAutoInsertFailed) {
      ctx.AddLog("Err:Change Setting Error.");
      return false;
    }
  }

  ctx.AddLog("Flashing ..");
  const bool transferred = TransferImage(ctx);
  if (!transferred) ctx.AddLog("Err:Flash Fail!!");
  // A failure to switch back turns even a successful transfer into a false result.
  if (switch_family &&
      ctx.AutoInsert.SetAutoInsertNotification(0, 1) == update::kAutoInsertFailed) {
    ctx.AddLog("Err:Change Setting Error.");
    return false;
  }
  return transferred;
}

}  // namespace rendalo::flash
