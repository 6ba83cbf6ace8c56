/*
 * Gives the update session its view of the carried firmware slots: LoadActiveHeader picks a slot
 * and copies its header into the state, and SegmentBytes and ScanImageIdentity then read through
 * that ActiveContainer, so they depend on LoadActiveHeader having run first.
 */
#include "update/active_container.h"

#include <memory>

#include "image/container.h"
#include "image/identity_scan.h"

namespace rendalo::update {

int CountContainers(const UpdaterContext& ctx) { return image::CountContainers(ctx.Firmware.Data); }

void LoadActiveHeader(UpdaterContext& ctx, int slot) {
  // A null firmware block or a slot outside 0 to kSlotCount-1 leaves ActiveContainer and
  // ActiveHeader as they were.
  if (ctx.Firmware.Data == nullptr || slot < 0 || slot >= static_cast<int>(image::kSlotCount)) {
    return;
  }
  const std::uint8_t* container =
      ctx.Firmware.Data + image::kContainerSize * static_cast<std::size_t>(slot);
  ctx.State.ActiveContainer = container;
  ctx.State.ActiveHeader = image::ReadHeader(container);
}

std::span<const std::uint8_t> SegmentBytes(const UpdaterContext& ctx, std::size_t i) {
  return image::SegmentBytes(ctx.State.ActiveContainer, ctx.State.ActiveHeader, i);
}

void ScanImageIdentity(UpdaterContext& ctx) {
  if (ctx.State.ActiveContainer == nullptr) return;
  // Left uninitialised; FillIdentityWindow fills it before the scan reads it.
  const auto window = std::make_unique_for_overwrite<std::uint8_t[]>(image::kIdentityWindowSize);
  image::FillIdentityWindow(ctx.State.ActiveContainer, ctx.State.ActiveHeader, ctx.Firmware.Key,
                            window.get());
  const image::IdentityScan scan = image::ScanIdentityWindow(window.get());
  if (!scan.TemplateFound) return;
  ctx.State.ImageInquiryByte38 = scan.Byte38;
  ctx.State.ImageInquiryByte39 = scan.Byte39;
  ctx.Report.ShowFirmwareIdentity(scan.Identity);
  if (scan.DesignMarker) ctx.State.DesignMarkerFound = true;
}

}  // namespace rendalo::update
