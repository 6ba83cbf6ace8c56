// The byte sum that a container's Checksum is: every byte added as a value 0 to 255
// (callers keep the low 16 bits).
//
// A translation unit of its own, so the fuzz build can leave this plain loop out of its
// instrumentation (tests/fuzz/instrumentation_ignore.txt): instrumented, it costs a traced
// comparison and a shadow check per byte, half a megabyte of them in every read-back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rendalo::image {

std::uint32_t ByteSum(const std::uint8_t* bytes, std::size_t count);

}  // namespace rendalo::image
