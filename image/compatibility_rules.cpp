#include "image/compatibility_rules.h"

#include <cstring>
#include <memory>
#include <string>

#include "drive/command_set.h"
#include "image/active_container.h"
#include "image/identity_scan.h"

namespace rendalo::image {
namespace {

inline constexpr std::size_t kInquiryByte38 = 38;
inline constexpr std::size_t kInquiryByte39 = 39;

// Compares two texts over at most n characters, stopping early only where both end at
// the same place: a text that ends earlier than the other differs from it.
bool SameText(const char* a, const char* b, std::size_t n) { return std::strncmp(a, b, n) == 0; }

}  // namespace

bool IsRestrictedFamily(const std::uint8_t* inquiry) {
  return inquiry[kInquiryByte38] == 'W' && inquiry[kInquiryByte39] == '0';
}

bool CheckModelList(app::UpdaterContext& ctx, const std::uint8_t* inquiry) {
  // The rows hold no NUL, so comparing bytes is the text comparison over 17 characters.
  const auto* model = inquiry + kInquiryModelOffset;
  for (const std::string_view row : kModelList) {
    if (std::memcmp(model, row.data(), kModelTextLength) == 0) return true;
  }
  ctx.AddLog(kModelListRefusal);
  return false;
}

void IsMarkerCheckModel(app::UpdaterContext& ctx) {
  // A drive entry is laid out like the firmware identity (vendor 8, product 16, ...), so
  // the same test on characters 9 to 17 applies.
  const auto& combo = ctx.Controls.SelDevice;
  if (IsMarkerCheckIdentity(combo.ItemText(combo.ItemIndex()))) ctx.State.MarkerCheckModel = true;
}

bool CheckImageIdentity(app::UpdaterContext& ctx) {
  const int item = ctx.Controls.SelDevice.ItemIndex();
  const bool names_drive = item >= 0 && item < app::kDeviceMapSize &&
                           ctx.State.DeviceMap[item] >= 0 &&
                           ctx.State.DeviceMap[item] < drive::kDriveTableSize;
  if (names_drive) {
    const std::string firmware = ctx.Controls.Edit1.Text().substr(0, kIdentityCompareLength);
    const auto& record = ctx.Atapi.DriveTable(ctx.State.DeviceMap[item]);
    if (SameText(firmware.c_str(), record.IdentityText, kIdentityCompareLength)) return true;
  }
  ctx.AddLog(kIdentityRefusal);
  return false;
}

bool CheckDesignMarker(app::UpdaterContext& ctx) {
  ScanImageIdentity(ctx);

  const auto window = std::make_unique<std::uint8_t[]>(kDriveWindowBuffer);  // zeroed
  // The status is not examined: a failed read leaves zeros, which hold no marker.
  ctx.Atapi.ReadFirmwareWindow(window.get(), kDriveWindowLength);

  auto& progress = ctx.Controls.ProgressBar1;
  const int last = static_cast<int>(kDriveWindowLength) - 1;  // 65533
  progress.SetMin(0);
  progress.SetMax(last);

  bool drive_marker = false;
  for (int p = 0; p <= last && !drive_marker; ++p) {
    ctx.Clock.ProcessMessages();
    ctx.SetProgress(p);
    const auto at = static_cast<std::size_t>(p);
    drive_marker = MarkerAt(window.get(), kDriveWindowBuffer, at, kOddMarker) ||
                   MarkerAt(window.get(), kDriveWindowBuffer, at, kDesignMarker);
  }

  if (drive_marker == ctx.State.DesignMarkerFound) return true;
  ctx.AddLog(kDesignMarkerRefusal);
  return false;
}

bool CheckImageFamily(app::UpdaterContext& ctx, bool report) {
  std::uint8_t inquiry[drive::kInquiryLength] = {};
  ctx.Atapi.Inquiry(inquiry);
  if (inquiry[kInquiryByte38] == ctx.State.ImageInquiryByte38 &&
      inquiry[kInquiryByte39] == ctx.State.ImageInquiryByte39) {
    return true;
  }
  if (report) ctx.AddLog(kImageFamilyRefusal);
  return false;
}

}  // namespace rendalo::image
