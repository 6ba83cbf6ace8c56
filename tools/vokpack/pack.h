// Building a VOK container from firmware segments: the checks a firmware must pass before
// a build may carry it, the Checksum over the firmware bytes, and the scrambled payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/firmware_slots.h"

namespace rendalo::tools {

struct FirmwareSegment {
  std::string Source;  // where the bytes came from, for messages
  std::vector<std::uint8_t> Bytes;  // firmware bytes, as the drive will hold them
};

struct PackOptions {
  image::ScrambleKey Key;
  std::uint8_t ContainerType = 0x20;
  // The stored first byte of every segment; unset: a fixed choice per segment number.
  std::optional<std::uint8_t> StoredFirst;
};

// Returns the container (kContainerSize bytes). Throws ToolError, naming the segment's
// source, for: no segment or more than eight, an empty segment or one longer than 65535
// bytes, a segment whose first byte differs from the key's seed offset, and a firmware whose
// segment 0 holds no INQUIRY template where the updater's identity scan looks.
std::vector<std::uint8_t> PackContainer(const std::vector<FirmwareSegment>& segments,
                                        const PackOptions& options);

// Splits one raw image into segments of the given lengths. Throws ToolError naming the
// image when the lengths do not add up to its size.
std::vector<FirmwareSegment> SplitImage(const std::string& source,
                                        const std::vector<std::uint8_t>& image,
                                        const std::vector<std::size_t>& lengths);

}  // namespace rendalo::tools
