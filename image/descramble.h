// The payload transform. Each segment is stored on its own: a keystream that starts from
// the segment's first stored byte, and every byte stored as (keystream - firmware byte)
// mod 256. The same subtraction turns stored bytes back into firmware bytes, so
// Descramble and Scramble share one core and differ only in where the keystream starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/firmware_slots.h"

namespace rendalo::image {

// Turns `length` stored bytes at `buffer` into firmware bytes, in place. With `enabled`
// false, or a length of 0, the buffer is left as it is. The first output byte always
// equals key.SeedOffset. Allocates nothing, cannot fail.
void Descramble(std::uint8_t* buffer, std::size_t length, bool enabled, const ScrambleKey& key);

// The inverse that container tools use: turns `length` firmware bytes into their stored
// form so that Descramble restores them. `stored_first` is the stored first byte, a free
// choice that fixes the keystream. The firmware's first byte must equal key.SeedOffset
// (no stored form exists otherwise): returns false and leaves the buffer untouched when it
// does not, or when length is 0.
bool Scramble(std::uint8_t* buffer, std::size_t length, const ScrambleKey& key,
              std::uint8_t stored_first);

}  // namespace rendalo::image
