// The rules that decide whether the carried firmware may be written to the selected
// drive. Each refusal writes one log line and returns false; no rule shows a message box.
// The caller (the update sequence) decides which rules apply and stops at the first
// refusal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/updater_context.h"

namespace rendalo::image {

inline constexpr std::size_t kModelTextLength = 17;  // vendor 8 + model 9
inline constexpr std::array<std::string_view, 6> kModelList = {
    "VELK    QZT-0101A", "VELK    QZT-0102A", "VELK    QZT-0103A",
    "VELK    QZT-0105A", "VELK    QZT-0106A", "VELK    QZT-0108A",
};
inline constexpr std::size_t kInquiryModelOffset = 8;
inline constexpr std::size_t kIdentityCompareLength = 24;  // vendor 8 + product 16

inline constexpr char kModelListRefusal[] = "Err: Cannot update this device use this update file!!";
inline constexpr char kIdentityRefusal[] = "The Firmware doesn't support this device !!(3)";
inline constexpr char kDesignMarkerRefusal[] = "This firmware doesn't support !!(10)";
inline constexpr char kImageFamilyRefusal[] = "Err:The firmware is not support this device!!(4)";

// The drive's firmware window that CheckDesignMarker reads and searches.
inline constexpr std::size_t kDriveWindowBuffer = 65536;
inline constexpr std::uint32_t kDriveWindowLength = 65534;

// True for a drive of the restricted family (INQUIRY bytes 38 and 39 read 'W' '0'), the
// only drives held to the model list. `inquiry` holds the 50-byte reply.
bool IsRestrictedFamily(const std::uint8_t* inquiry);

// True when INQUIRY bytes 8 to 24 (vendor and the first 9 characters of product) equal a
// row of the model list; otherwise logs the model-list refusal.
bool CheckModelList(app::UpdaterContext& ctx, const std::uint8_t* inquiry);

// Sets MarkerCheckModel when the product field of the selected SelDevice entry
// (characters 9 to 24) begins "QZT-0105A". Never clears it.
void IsMarkerCheckModel(app::UpdaterContext& ctx);

// True when the first 24 characters of the firmware identity (Edit1) equal the selected
// drive's IdentityText; otherwise logs refusal (3). A selection that names no drive (no
// entry selected, or a DeviceMap entry outside the drive table) is refused the same way.
bool CheckImageIdentity(app::UpdaterContext& ctx);

// Scans the firmware again, reads the drive's firmware window and searches it for either
// drive marker, one position per message pump with the progress bar following. True when
// firmware and drive agree (both carry a marker or neither does); otherwise logs (10). A
// failed read leaves a zero window, which carries no marker.
bool CheckDesignMarker(app::UpdaterContext& ctx);

// Sends INQUIRY to the current drive and compares its bytes 38 and 39 with the firmware's
// ImageInquiryByte38/39. True when both are equal; otherwise logs refusal (4) when
// `report` is set. Nothing acts on its result yet.
bool CheckImageFamily(app::UpdaterContext& ctx, bool report);

}  // namespace rendalo::image
