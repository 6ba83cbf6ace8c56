// Sense data of the last command, decoded once from fixed-format sense bytes.
#pragma once

#include <cstdint>

namespace rendalo::drive {

// The sense key byte is kept whole (its filemark/EOM/ILI flag bits included):
// callers compare the whole byte with 2, 5 or 6.
struct SenseTriple {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  friend bool operator==(const SenseTriple&, const SenseTriple&) = default;
};

// Takes bytes 2, 12 and 13 of fixed-format sense data (at least 14 bytes).
inline SenseTriple DecodeFixedSense(const std::uint8_t* sense) {
  return {sense[2], sense[12], sense[13]};
}

}  // namespace rendalo::drive
