// The VOK container as a byte format: a 64-byte little-endian header and eight 64 KiB
// segment slots. These functions read a container in memory; none of them writes into
// one except the builders at the end, which the tools and tests use to make containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "image/container_header.h"
#include "image/firmware_slots.h"

namespace rendalo::image {

using ContainerHeader = TActiveHeader;

inline constexpr std::string_view kContainerMagic = "VELK FILE SYSTEM";
inline constexpr std::string_view kPlaceholderMagic = "VELK FILE TEMP2M";
inline constexpr std::uint8_t kPlaceholderHeaderFill = 0xBB;
inline constexpr std::uint8_t kReservedFill = 0x20;
inline constexpr std::size_t kMaxSegmentCount = kSegmentSlots;

// The ContainerType whose words at offsets 32..43 are also read as TypeParams.
inline constexpr std::uint8_t kTypeWithParams = 16;
// Which TypeParams entry the final transfer command carries; nothing changes it.
inline constexpr std::size_t kTypeParamIndex = 0;

// Header offsets.
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kTerminatorOffset = 16;
inline constexpr std::size_t kContainerTypeOffset = 24;
inline constexpr std::size_t kScrambledOffset = 25;
inline constexpr std::size_t kChecksumOffset = 32;
inline constexpr std::size_t kSegmentCountOffset = 34;
inline constexpr std::size_t kSegmentLengthOffset = 36;
inline constexpr std::size_t kTypeParamsOffset = 32;

inline std::uint16_t get_le16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline void put_le16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// True when the 14 letters of the magic read "VELK FILE SYSTEM": offsets 0-3, 5-8 and
// 10-15. The blanks at offsets 4 and 9 are not compared.
bool MagicLettersMatch(const std::uint8_t* container);

// True when the container can be handed to the updater: its magic letters are in place
// and SegmentCount is 1 to 8. A larger count would index past the eight-entry length
// table and the eight segment slots; a count of 0 sends nothing and reads nothing back,
// so an update would end "verified" without a byte written. Either slot is treated as
// carrying no firmware.
bool CarriesUsableFirmware(const std::uint8_t* container);

// Number of filled slots in the block of two: 0 when slot 0 carries no usable firmware,
// 2 when slot 1 does too, 1 otherwise. A null block counts as 0.
int CountContainers(const std::uint8_t* slots);

// The header fields, taken as they stand.
ContainerHeader ReadHeader(const std::uint8_t* container);

// The stored bytes of segment i: SegmentLength[i] bytes from offset 64 + 65536 * i.
// Empty for i outside the eight slots.
std::span<const std::uint8_t> SegmentBytes(const std::uint8_t* container,
                                           const ContainerHeader& header, std::size_t i);

// The parameter of the final transfer command: Checksum, or for ContainerType 16 the
// selected TypeParams entry (the same word).
std::uint16_t FinalCommandParameter(const ContainerHeader& header);

// Who reads a segment. Each reader decides from Scrambled on its own whether the stored
// bytes need descrambling: the transfer (and so the drive's memory after an update, and
// the checksum) and the identity scan only for the value 1, the region sync for any value
// but 0 and 20h (a blank).
enum class SegmentReader { kTransfer, kIdentityScan, kRegionSync };

// True when `reader` descrambles the stored bytes of this container.
bool DescramblesFor(const ContainerHeader& header, SegmentReader reader);

// Writes the stored bytes of segment i to the start of `out` (at least kSegmentSlotSize
// bytes) and descrambles them in place as `reader` does: the segment's own bytes, or for
// the identity scan the whole 64 KiB slot, the bytes after the segment included. Bytes
// past the segment are otherwise left as they are. Returns the segment's length (0 for i
// outside the eight slots).
std::size_t PrepareSegment(const std::uint8_t* container, const ContainerHeader& header,
                           std::size_t i, const ScrambleKey& key, SegmentReader reader,
                           std::uint8_t* out);

// The 16-bit sum of the firmware bytes of segments 0 .. SegmentCount-1, as they are after
// descrambling (when Scrambled is 1). Only meaningful for a header with at most 8
// segments; larger counts are summed over the eight slots the container has.
std::uint16_t ComputeChecksum(const std::uint8_t* container, const ContainerHeader& header,
                              const ScrambleKey& key);

// --- Builders (tools and tests) ---

// Writes a header: magic, terminator, reserved blanks and the given fields (TypeParams
// are not separate: they are the words at offsets 32..43).
void WriteHeader(std::uint8_t* container, const ContainerHeader& header);

// Writes the unfilled placeholder into a slot: magic "VELK FILE TEMP2M", 48 bytes of
// 0xBB, and segment slot b filled with the value b.
void WritePlaceholderSlot(std::uint8_t* slot);

}  // namespace rendalo::image
