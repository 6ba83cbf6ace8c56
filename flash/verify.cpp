/*
 * Checks a flash after the fact: VerifyFirmware pauses, polls with WaitDriveReady until the drive
 * is ready with its tray closed, pauses again, then has ReadBackSum read every segment back and
 * compares the 16-bit sum with the active header's Checksum. Both failure paths log the same line.
 */
#include "flash/verify.h"

#include <algorithm>

#include "image/byte_sum.h"

namespace rendalo::flash {
namespace {

constexpr std::size_t kReadBuffer = 1024;
constexpr std::uint32_t kPiece = 256;

}  // namespace

bool VerifyFirmware(update::UpdaterContext& ctx) {
  ctx.Clock.Pause(3000);
  if (!WaitDriveReady(ctx)) {
    ctx.AddLog("Err:Verify NG !!");
    return false;
  }
  ctx.Clock.Pause(3000);
  const std::optional<std::uint16_t> sum = ReadBackSum(ctx);
  if (!sum || *sum != ctx.State.ActiveHeader.Checksum) {
    ctx.AddLog("Err:Verify NG !!");
    return false;
  }
  return true;
}

bool WaitDriveReady(update::UpdaterContext& ctx) {
  // Keeps the last media event reply when a later poll fails.
  std::uint8_t events[drive::kMediaEventLength] = {};
  // kReadyPasses times kPollsPerPass is 15 × 20 = 300 polls, each after a 100 ms pause, so about
  // 30 seconds plus command time.
  for (int pass = 0; pass < kReadyPasses; ++pass) {
    for (int poll = 0; poll < kPollsPerPass; ++poll) {
      ctx.Clock.Pause(100);
      ctx.Atapi.TestUnitReady();
      const drive::SenseTriple sense = ReadSense(ctx);
      std::uint8_t media = 0;
      // Combo drives are not asked for media events, so media stays 0 and only the sense decides.
      if (!ctx.State.ComboDrive) {
        ctx.Atapi.GetEventStatus(events, drive::kMediaEventClassRequest, drive::kMediaEventLength);
        media = events[drive::kMediaStatusOffset];
      }
      // A drive with no medium counts as ready: it only has to answer, not hold a disc.
      const bool ready = drive::NothingReported(sense) || drive::MediumAbsent(sense);
      if ((media & drive::kMediaTrayOpen) == 0 && ready) return true;
      ctx.Report.ProcessMessages();
    }
  }
  return false;
}

drive::SenseTriple ReadSense(update::UpdaterContext& ctx) {
  // On these paths the sense is taken from the last command's own sense instead of a separate
  // REQUEST SENSE.
  if (ctx.Atapi.UsePassThrough() || ctx.State.ComboDrive || ctx.State.DesignMarkerFound) {
    return ctx.Atapi.LastSense();
  }
  std::uint8_t sense[drive::kRequestSenseLength] = {};
  ctx.Atapi.RequestSense(sense);
  return drive::DecodeFixedSense(sense);
}

std::optional<std::uint16_t> ReadBackSum(update::UpdaterContext& ctx) {
  const image::TActiveHeader& header = ctx.State.ActiveHeader;
  std::uint32_t sum = 0;
  std::uint8_t reply[kReadBuffer];
  for (std::uint32_t segment = 0; segment < header.SegmentCount; ++segment) {
    const std::uint32_t length = header.SegmentLength[segment];
    ctx.Report.SetProgress(0);
    ctx.Report.SetProgressRange(0, static_cast<int>(length));
    // A segment of 600 bytes is read at offsets 0, 256 and 512; the last piece adds only min(256,
    // 88) = 88 bytes to the sum.
    for (std::uint32_t offset = 0; offset < length; offset += kPiece) {
      ctx.Report.ProcessMessages();
      ctx.Report.SetProgress(static_cast<int>(offset));
      ctx.Report.DrawProgress();
      // Zeroed before each read, so bytes a read leaves unwritten add nothing to the sum.
      std::fill(std::begin(reply), std::end(reply), std::uint8_t{0});
      const std::uint8_t status =
          ctx.Atapi.ReadFirmwareChunkAs(ctx.State.DvdRomDrive, reply, segment, offset);
      if (status != 1) return std::nullopt;
      sum += image::ByteSum(reply, std::min(kPiece, length - offset));
    }
  }
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

}  // namespace rendalo::flash
