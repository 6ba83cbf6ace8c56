/*
 * Builds and scans the identity window. FillIdentityWindow zeroes 64 KiB, copies segment 0 into it
 * and descrambles it as the identity scan does. ScanIdentityWindow takes the lowest INQUIRY-shaped
 * template and reads the identity text and bytes 38 and 39 relative to it; only for the QZT-0105A
 * product does it search the whole window for the UTF-16LE design marker. ScanContainerIdentity
 * runs both steps in order.
 */
#include "image/identity_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "image/descramble.h"

namespace rendalo::image {

bool MarkerAt(const std::uint8_t* buffer, std::size_t size, std::size_t p,
              std::span<const std::uint8_t> marker) {
  // An empty marker matches at every position.
  if (marker.empty()) return true;
  // Most positions differ at once; the whole comparison runs only where the first matches.
  if (ByteOrZero(buffer, size, p) != marker[0]) return false;
  // When the marker fits inside the buffer, one memcmp decides. Otherwise each byte past the end
  // compares as 0: with size 10, p 8 and a 4-byte marker, marker bytes 2 and 3 must be 0.
  if (p + marker.size() <= size) {
    return std::memcmp(buffer + p, marker.data(), marker.size()) == 0;
  }
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (ByteOrZero(buffer, size, p + i) != marker[i]) return false;
  }
  return true;
}

void FillIdentityWindow(const std::uint8_t* container, const ContainerHeader& header,
                        const ScrambleKey& key, std::uint8_t* window) {
  static_assert(kIdentityWindowSize == kSegmentSlotSize);
  // PrepareSegment leaves bytes past the segment as they are, so without this the tail would be
  // uninitialised memory.
  std::memset(window, 0, kIdentityWindowSize);
  // The whole window is descrambled, the zero tail included.
  PrepareSegment(container, header, 0, key, SegmentReader::kIdentityScan, window);
}

std::optional<std::size_t> FindInquiryTemplate(const std::uint8_t* window) {
  constexpr std::size_t size = kIdentityWindowSize;
  // Jump from one 0x05 to the next; the other four bytes are checked only there.
  const std::uint8_t* at = window;
  const std::uint8_t* const end = window + size;
  while ((at = static_cast<const std::uint8_t*>(std::memchr(at, kTemplateDeviceType,
                                                            static_cast<std::size_t>(end - at))))) {
    const auto p = static_cast<std::size_t>(at - window);
    // ByteOrZero keeps a 0x05 in the last four bytes from reading past the window; such a
    // candidate reads 0 there and fails.
    const std::uint8_t length = ByteOrZero(window, size, p + 4);
    if (ByteOrZero(window, size, p + 1) == kTemplateRmb &&
        ByteOrZero(window, size, p + 2) == kTemplateVersion &&
        (length == kTemplateLength36 || length == kTemplateLength96)) {
      return p;
    }
    // Steps one byte past the candidate, so overlapping candidates are still tried.
    ++at;
  }
  return std::nullopt;
}

std::string TemplateIdentity(const std::uint8_t* window, std::size_t p) {
  std::string identity;
  for (std::size_t i = 0; i < kTemplateIdentityLength; ++i) {
    const std::uint8_t c =
        ByteOrZero(window, kIdentityWindowSize, p + drive::kInquiryIdentityOffset + i);
    if (c == 0) break;
    identity.push_back(static_cast<char>(c));
  }
  return identity;
}

bool IsMarkerCheckIdentity(std::string_view identity) {
  // Checking the size first keeps substr from throwing on an identity that ends before the product
  // field.
  return identity.size() >= drive::kProductOffset + kMarkerCheckProduct.size() &&
         identity.substr(drive::kProductOffset, kMarkerCheckProduct.size()) == kMarkerCheckProduct;
}

bool FindDesignMarker(const std::uint8_t* window) {
  // 65536 - 28 = 65508, so every call to MarkerAt takes its memcmp path.
  const std::size_t last = kIdentityWindowSize - kDesignMarker.size();  // 65508
  for (std::size_t p = 0; p <= last; ++p) {
    if (window[p] == kDesignMarker[0] && MarkerAt(window, kIdentityWindowSize, p, kDesignMarker)) {
      return true;
    }
  }
  return false;
}

IdentityScan ScanIdentityWindow(const std::uint8_t* window) {
  IdentityScan scan;
  const auto p = FindInquiryTemplate(window);
  // Without a template every field keeps its default, DesignMarker included.
  if (!p) return scan;
  scan.TemplateFound = true;
  scan.TemplateOffset = *p;
  scan.Byte38 = ByteOrZero(window, kIdentityWindowSize, *p + drive::kInquiryByte38);
  scan.Byte39 = ByteOrZero(window, kIdentityWindowSize, *p + drive::kInquiryByte39);
  scan.Identity = TemplateIdentity(window, *p);
  // The && order means the 64 KiB marker search runs only for the marker-check identity.
  scan.DesignMarker = IsMarkerCheckIdentity(scan.Identity) && FindDesignMarker(window);
  return scan;
}

IdentityScan ScanContainerIdentity(const std::uint8_t* container, const ContainerHeader& header,
                                   const ScrambleKey& key) {
  const auto window = std::make_unique_for_overwrite<std::uint8_t[]>(kIdentityWindowSize);
  FillIdentityWindow(container, header, key, window.get());
  return ScanIdentityWindow(window.get());
}

}  // namespace rendalo::image
