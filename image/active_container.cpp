/*
 * Binds the carried firmware's slots to the context: LoadActiveHeader makes one slot the active
 * container and reads its header, which SegmentBytes and ScanImageIdentity then use.
 * ScanImageIdentity descrambles an identity window and, when the template is found, stores the
 * inquiry bytes and shows the identity.
 */
#include "image/active_container.h"

#include <memory>

#include "image/container.h"
#include "image/identity_scan.h"

namespace rendalo::image {

int CountContainers(const app::UpdaterContext& ctx) { return CountContainers(ctx.Firmware.Data); }

void LoadActiveHeader(app::UpdaterContext& ctx, int slot) {
  // A missing image or a slot out of range leaves the active container and header as they were.
  if (ctx.Firmware.Data == nullptr || slot < 0 || slot >= static_cast<int>(kSlotCount)) return;
  const std::uint8_t* container = ctx.Firmware.Data + kContainerSize * static_cast<std::size_t>(slot);
  ctx.State.ActiveContainer = container;
  ctx.State.ActiveHeader = ReadHeader(container);
}

std::span<const std::uint8_t> SegmentBytes(const app::UpdaterContext& ctx, std::size_t i) {
  return SegmentBytes(ctx.State.ActiveContainer, ctx.State.ActiveHeader, i);
}

void ScanImageIdentity(app::UpdaterContext& ctx) {
  if (ctx.State.ActiveContainer == nullptr) return;
  const auto window = std::make_unique_for_overwrite<std::uint8_t[]>(kIdentityWindowSize);
  FillIdentityWindow(ctx.State.ActiveContainer, ctx.State.ActiveHeader, ctx.Firmware.Key,
                     window.get());
  const IdentityScan scan = ScanIdentityWindow(window.get());
  if (!scan.TemplateFound) return;
  ctx.State.ImageInquiryByte38 = scan.Byte38;
  ctx.State.ImageInquiryByte39 = scan.Byte39;
  ctx.Controls.Edit1.SetText(scan.Identity);
  // Only ever set here, so a later scan without the marker leaves an earlier true in place.
  if (scan.DesignMarker) ctx.State.DesignMarkerFound = true;
}

}  // namespace rendalo::image
