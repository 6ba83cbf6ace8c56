#include "flash/verify.h"

#include <algorithm>

#include "image/byte_sum.h"

namespace rendalo::flash {
namespace {

constexpr std::uint32_t kMediaClass = 0x10;
constexpr std::uint32_t kMediaEventLength = 8;
constexpr std::size_t kMediaStatus = 5;
constexpr std::uint8_t kTrayOpen = 0x01;
constexpr std::size_t kReadBuffer = 1024;
constexpr std::uint32_t kPiece = 256;

}  // namespace

bool VerifyFirmware(app::UpdaterContext& ctx) {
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

bool WaitDriveReady(app::UpdaterContext& ctx) {
  // Keeps the last media event reply when a later poll fails.
  std::uint8_t events[kMediaEventLength] = {};
  for (int pass = 0; pass < kReadyPasses; ++pass) {
    for (int poll = 0; poll < kPollsPerPass; ++poll) {
      ctx.Clock.Pause(100);
      ctx.Atapi.TestUnitReady();
      const drive::SenseTriple sense = ReadSense(ctx);
      std::uint8_t media = 0;
      if (!ctx.State.ComboDrive) {
        ctx.Atapi.GetEventStatus(events, kMediaClass, kMediaEventLength);
        media = events[kMediaStatus];
      }
      const bool ready = (sense.key == 0 && sense.asc == 0) || (sense.key == 2 && sense.asc == 0x3A);
      if ((media & kTrayOpen) == 0 && ready) return true;
      ctx.Clock.ProcessMessages();
    }
  }
  return false;
}

drive::SenseTriple ReadSense(app::UpdaterContext& ctx) {
  if (ctx.Atapi.UsePassThrough() || ctx.State.ComboDrive || ctx.State.DesignMarkerFound) {
    return ctx.Atapi.LastSense();
  }
  std::uint8_t sense[drive::kRequestSenseLength] = {};
  ctx.Atapi.RequestSense(sense);
  return drive::DecodeFixedSense(sense);
}

std::optional<std::uint16_t> ReadBackSum(app::UpdaterContext& ctx) {
  const app::TActiveHeader& header = ctx.State.ActiveHeader;
  app::ProgressControl& bar = ctx.Controls.ProgressBar1;
  bar.SetMin(0);
  std::uint32_t sum = 0;
  std::uint8_t reply[kReadBuffer];
  for (std::uint32_t segment = 0; segment < header.SegmentCount; ++segment) {
    const std::uint32_t length = header.SegmentLength[segment];
    bar.SetPosition(0);
    bar.SetMax(static_cast<int>(length));
    for (std::uint32_t offset = 0; offset < length; offset += kPiece) {
      ctx.Clock.ProcessMessages();
      bar.SetPosition(static_cast<int>(offset));
      bar.Repaint();
      std::fill(std::begin(reply), std::end(reply), std::uint8_t{0});
      const std::uint8_t status = ctx.State.DvdRomDrive
                                      ? ctx.Atapi.ReadFirmwareChunkRom(reply, segment, offset)
                                      : ctx.Atapi.ReadFirmwareChunk(reply, segment, offset);
      if (status != 1) return std::nullopt;
      sum += image::ByteSum(reply, std::min(kPiece, length - offset));
    }
  }
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

}  // namespace rendalo::flash
