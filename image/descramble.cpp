#include "image/descramble.h"

namespace rendalo::image {
namespace {

constexpr std::size_t kGroupSize = 8;
// Keystream is laid out a block at a time so that the subtraction below runs over long
// straight runs the compiler can vectorise; the group values themselves form a serial
// chain (one multiplication per group) and are cheap next to the bytes.
constexpr std::size_t kBlockGroups = 64;
constexpr std::size_t kBlockSize = kBlockGroups * kGroupSize;

// Runs the transform over `length` bytes with the keystream starting at group value g:
// byte n = 8 * group + j becomes (g_group + j * step - byte) mod 256, and the group
// value is multiplied by the group multiplier after each group of eight.
void ApplyKeystream(std::uint8_t* buffer, std::size_t length, std::uint8_t g,
                    const ScrambleKey& key) {
  std::uint8_t offsets[kGroupSize];
  for (std::size_t j = 0; j < kGroupSize; ++j) {
    offsets[j] = static_cast<std::uint8_t>(j * key.PositionStep);
  }

  std::uint8_t keystream[kBlockSize];
  std::size_t n = 0;
  for (; length - n >= kBlockSize; n += kBlockSize) {
    for (std::size_t group = 0; group < kBlockGroups; ++group) {
      for (std::size_t j = 0; j < kGroupSize; ++j) {
        keystream[group * kGroupSize + j] = static_cast<std::uint8_t>(g + offsets[j]);
      }
      g = static_cast<std::uint8_t>(g * key.GroupMultiplier);
    }
    std::uint8_t* block = buffer + n;
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      block[i] = static_cast<std::uint8_t>(keystream[i] - block[i]);
    }
  }

  // The rest, a group at a time; a final partial group changes only the bytes below
  // `length`.
  for (std::size_t j = 0; n < length; ++n) {
    buffer[n] = static_cast<std::uint8_t>(g + offsets[j] - buffer[n]);
    if (++j == kGroupSize) {
      j = 0;
      g = static_cast<std::uint8_t>(g * key.GroupMultiplier);
    }
  }
}

}  // namespace

void Descramble(std::uint8_t* buffer, std::size_t length, bool enabled, const ScrambleKey& key) {
  if (!enabled || length == 0) return;
  // The keystream starts from the stored first byte, read before anything changes.
  const auto g = static_cast<std::uint8_t>(buffer[0] + key.SeedOffset);
  ApplyKeystream(buffer, length, g, key);
}

bool Scramble(std::uint8_t* buffer, std::size_t length, const ScrambleKey& key,
              std::uint8_t stored_first) {
  if (length == 0 || buffer[0] != key.SeedOffset) return false;
  // Descramble will start from stored_first + seed offset; store every byte against that
  // keystream. The first byte comes out as (g - seed offset) = stored_first.
  const auto g = static_cast<std::uint8_t>(stored_first + key.SeedOffset);
  ApplyKeystream(buffer, length, g, key);
  return true;
}

}  // namespace rendalo::image
