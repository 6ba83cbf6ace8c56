// The 16-bit byte sum the drive model, the hostile drive and the harness's checks take
// over firmware bytes: every byte added as a value 0 to 255, the total kept modulo 2^32
// (callers take the low 16 bits).
//
// A translation unit of its own, so the fuzz build can leave this plain loop out of its
// instrumentation (tests/fuzz/instrumentation_ignore.txt): instrumented, it costs a traced
// comparison and a shadow check per byte, about a megabyte of them in every update.
#pragma once

#include <cstdint>
#include <span>

namespace rendalo::sim {

std::uint32_t ByteSum(std::span<const std::uint8_t> bytes);

}  // namespace rendalo::sim
