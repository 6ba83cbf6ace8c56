// What vokinfo reports about a container's bytes, and the faults for which a build must
// not carry it. Behind a function of bytes so that the tool, its tests and the fuzz
// target read containers the same way; the tool adds only the file and the options.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "image/firmware_slots.h"

namespace rendalo::tools {

struct ContainerExpectations {
  std::optional<std::string> identity;
  std::optional<std::uint16_t> checksum;
  std::optional<std::uint16_t> segments;
};

// Writes the report of `bytes` (a container read from `name`) to `out`, ending with
// "consistent". Throws ToolError naming `name` when the bytes are not a whole container,
// when the header is outside the format, segment 0 holds no INQUIRY template, the
// checksum disagrees with the header's, or an expectation is not met; the report up to
// the fault has been written by then.
void InspectContainer(const std::string& name, std::span<const std::uint8_t> bytes,
                      const image::ScrambleKey& key, const ContainerExpectations& expect,
                      std::ostream& out);

}  // namespace rendalo::tools
