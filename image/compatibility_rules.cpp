#include "image/compatibility_rules.h"

#include <cstring>

#include "image/identity_scan.h"

namespace rendalo::image {
namespace {

// Compares two texts over at most n characters, stopping early only where both end at
// the same place: a text that ends earlier than the other differs from it.
bool SameText(const char* a, const char* b, std::size_t n) { return std::strncmp(a, b, n) == 0; }

// The first position up to last where either marker starts (a marker may run past the
// window's end into zeros), or last + 1 when there is none. Both markers begin with the
// same byte, so only the positions holding it are compared in full.
std::size_t FirstMarkerPosition(const std::uint8_t* window, std::size_t last) {
  static_assert(kOddMarker[0] == kDesignMarker[0]);
  static_assert(kDriveWindowLength <= kDriveWindowBuffer);
  for (std::size_t p = 0; p <= last; ++p) {
    const void* hit = std::memchr(window + p, kDesignMarker[0], last + 1 - p);
    if (hit == nullptr) break;
    p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - window);
    if (MarkerAt(window, kDriveWindowBuffer, p, kOddMarker) ||
        MarkerAt(window, kDriveWindowBuffer, p, kDesignMarker)) {
      return p;
    }
  }
  return last + 1;
}

// The walk over the window as the user sees it: positions 0 to `through`, each with a turn
// of the message pump and the progress bar at it. A straight loop: its only branch is its
// bound.
void ReportMarkerWalk(int through, RuleReport& report) {
  for (int p = 0; p <= through; ++p) {
    report.ProcessMessages();
    report.SetProgress(p);
  }
}

}  // namespace

bool IsRestrictedFamily(const std::uint8_t* inquiry) {
  return inquiry[drive::kInquiryByte38] == 'W' && inquiry[drive::kInquiryByte39] == '0';
}

bool CheckModelList(const std::uint8_t* inquiry, RuleReport& report) {
  // The rows hold no NUL, so comparing bytes is the text comparison over 17 characters.
  const auto* model = inquiry + drive::kInquiryIdentityOffset;
  for (const std::string_view row : kModelList) {
    if (std::memcmp(model, row.data(), kModelTextLength) == 0) return true;
  }
  report.AddLog(kModelListRefusal);
  return false;
}

bool IsMarkerCheckModel(std::string_view drive_entry) {
  // A drive entry is laid out like the firmware identity (vendor 8, product 16, ...), so
  // the same test on characters 9 to 17 applies.
  return IsMarkerCheckIdentity(drive_entry);
}

bool CheckImageIdentity(const std::string& firmware_identity, const drive::TDriveRecord* drive,
                        RuleReport& report) {
  if (drive != nullptr) {
    const std::string firmware = firmware_identity.substr(0, drive::kIdentityLength);
    if (SameText(firmware.c_str(), drive->IdentityText, drive::kIdentityLength)) return true;
  }
  report.AddLog(kIdentityRefusal);
  return false;
}

bool CheckDesignMarker(const std::uint8_t* drive_window, bool firmware_marked,
                       RuleReport& report) {
  const int last = static_cast<int>(kDriveWindowLength) - 1;  // 65533
  report.SetProgressRange(0, last);

  // Where the first marker starts is found before the walk; the walk still reports every
  // position up to it, or up to the last when there is none.
  const std::size_t marker_at = FirstMarkerPosition(drive_window, static_cast<std::size_t>(last));
  const bool drive_marker = marker_at <= static_cast<std::size_t>(last);
  ReportMarkerWalk(drive_marker ? static_cast<int>(marker_at) : last, report);

  if (drive_marker == firmware_marked) return true;
  report.AddLog(kDesignMarkerRefusal);
  return false;
}

bool CheckImageFamily(const std::uint8_t* inquiry, std::uint8_t firmware_byte38,
                      std::uint8_t firmware_byte39, bool report_refusal,
                      RuleReport& report) {
  if (inquiry[drive::kInquiryByte38] == firmware_byte38 &&
      inquiry[drive::kInquiryByte39] == firmware_byte39) {
    return true;
  }
  if (report_refusal) report.AddLog(kImageFamilyRefusal);
  return false;
}

}  // namespace rendalo::image
