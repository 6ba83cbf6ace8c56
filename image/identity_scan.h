// The identity scan over one descrambled window: the search for the INQUIRY data
// template that the firmware carries in its first segment, the identity text and the two
// vendor-specific bytes read from it, and the search for the maker's design marker. Pure
// functions over bytes; ScanImageIdentity (active_container.h) applies the result to the
// updater state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "drive/command_set.h"
#include "image/container.h"
#include "image/firmware_slots.h"

namespace rendalo::image {

inline constexpr std::size_t kIdentityWindowSize = 65536;
// The identity a template carries: vendor 8, product 16, revision 4.
inline constexpr std::size_t kTemplateIdentityLength = drive::kIdentityLength + drive::kRevisionLength;

// INQUIRY template fields.
inline constexpr std::uint8_t kTemplateDeviceType = 0x05;
inline constexpr std::uint8_t kTemplateRmb = 0x80;
inline constexpr std::uint8_t kTemplateVersion = 0x00;
inline constexpr std::uint8_t kTemplateLength36 = 0x1F;
inline constexpr std::uint8_t kTemplateLength96 = 0x5B;

// The product name whose firmware is searched for the design marker: characters 9 to 17
// (from 1) of the identity.
inline constexpr std::string_view kMarkerCheckProduct = "QZT-0105A";

// UTF-16LE texts: each ASCII code followed by 0x00.
template <std::size_t N>
constexpr std::array<std::uint8_t, 2 * (N - 1)> Utf16Le(const char (&text)[N]) {
  std::array<std::uint8_t, 2 * (N - 1)> out{};
  for (std::size_t i = 0; i + 1 < N; ++i) out[2 * i] = static_cast<std::uint8_t>(text[i]);
  return out;
}
inline constexpr auto kDesignMarker = Utf16Le("Dornvex Design");  // 28 bytes
inline constexpr auto kOddMarker = Utf16Le("Dornvex ODD");        // 22 bytes

// Byte i of a buffer of `size` bytes; positions at or beyond the end read as 0.
inline std::uint8_t ByteOrZero(const std::uint8_t* buffer, std::size_t size, std::size_t i) {
  return i < size ? buffer[i] : 0;
}

// True when `marker` occurs at position p of the buffer, bytes beyond its end read as 0.
bool MarkerAt(const std::uint8_t* buffer, std::size_t size, std::size_t p,
              std::span<const std::uint8_t> marker);

// Fills a window of kIdentityWindowSize bytes as the scan sees it: zeros, segment 0's
// stored bytes at the start, and the whole window descrambled when Scrambled is 1.
void FillIdentityWindow(const std::uint8_t* container, const ContainerHeader& header,
                        const ScrambleKey& key, std::uint8_t* window);

// The lowest position of an INQUIRY template in the window, if any.
std::optional<std::size_t> FindInquiryTemplate(const std::uint8_t* window);

// The identity text at template position p: the 28 bytes from p + 8, ending early at a NUL.
std::string TemplateIdentity(const std::uint8_t* window, std::size_t p);

// True when characters 9 to 17 of the identity read "QZT-0105A" (a shorter identity does
// not match).
bool IsMarkerCheckIdentity(std::string_view identity);

// The firmware's design-marker search: every position 0 .. 65508 of the window.
bool FindDesignMarker(const std::uint8_t* window);

struct IdentityScan {
  bool TemplateFound = false;
  std::size_t TemplateOffset = 0;
  std::string Identity;
  std::uint8_t Byte38 = 0;
  std::uint8_t Byte39 = 0;
  bool DesignMarker = false;  // searched only for the marker-check model
};

// The scan over a filled window.
IdentityScan ScanIdentityWindow(const std::uint8_t* window);

// Fills a window from a container and scans it (tools and tests).
IdentityScan ScanContainerIdentity(const std::uint8_t* container, const ContainerHeader& header,
                                   const ScrambleKey& key);

}  // namespace rendalo::image
