// The carried firmware as the updater sees it: the block of two container slots (slot 1
// directly after slot 0) and the three descrambling constants chosen with the container.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rendalo::image {

inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kSegmentSlotSize = 65536;
inline constexpr std::size_t kSegmentSlots = 8;
inline constexpr std::size_t kContainerSize = kHeaderSize + kSegmentSlots * kSegmentSlotSize;  // 524352
inline constexpr std::size_t kSlotCount = 2;
// A 16-bit length caps a segment one byte short of its slot.
inline constexpr std::size_t kMaxSegmentLength = 65535;

struct ScrambleKey {
  std::uint8_t SeedOffset = 0;
  std::uint8_t PositionStep = 0;
  std::uint8_t GroupMultiplier = 0;
};

struct FirmwareSlots {
  const std::uint8_t* Data = nullptr;  // 2 * kContainerSize bytes, read-only for the whole run
  ScrambleKey Key;
};

}  // namespace rendalo::image
