// The rules that decide whether the carried firmware may be written to the selected
// drive. Each refusal writes one log line and returns false; no rule shows a message box.
// The caller (the update sequence) decides which rules apply and stops at the first
// refusal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drive/atapi.h"
#include "image/rule_report.h"

namespace rendalo::image {

inline constexpr std::size_t kModelTextLength = 17;  // vendor 8 + model 9
inline constexpr std::array<std::string_view, 6> kModelList = {
    "VELK    QZT-0101A", "VELK    QZT-0102A", "VELK    QZT-0103A",
    "VELK    QZT-0105A", "VELK    QZT-0106A", "VELK    QZT-0108A",
};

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
bool CheckModelList(const std::uint8_t* inquiry, RuleReport& report);

// True when the product field of a drive list entry (characters 9 to 24) begins
// "QZT-0105A": the model whose firmware is checked for the design marker.
bool IsMarkerCheckModel(std::string_view drive_entry);

// True when the first 24 characters of the firmware identity equal the drive's
// IdentityText; otherwise logs refusal (3). A selection that names no drive (null) is
// refused the same way.
bool CheckImageIdentity(const std::string& firmware_identity, const drive::TDriveRecord* drive,
                        RuleReport& report);

// Searches the drive's firmware window (kDriveWindowBuffer bytes, zero past what was read)
// for either drive marker, one position at a time: before each position the report lets
// pending messages through and the progress bar moves to it, over a range of 0 to 65533.
// True when firmware and drive agree (both carry a marker or neither does); otherwise
// logs (10).
bool CheckDesignMarker(const std::uint8_t* drive_window, bool firmware_marked,
                       RuleReport& report);

// Compares INQUIRY bytes 38 and 39 of the drive's reply with the firmware's. True when
// both are equal; otherwise logs refusal (4) when `report_refusal` is set. Nothing acts on
// its result yet.
bool CheckImageFamily(const std::uint8_t* inquiry, std::uint8_t firmware_byte38,
                      std::uint8_t firmware_byte39, bool report_refusal,
                      RuleReport& report);

}  // namespace rendalo::image
