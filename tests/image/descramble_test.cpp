// The payload transform: worked examples, its fixed first byte, agreement of the fast
// path with the byte-by-byte definition, and the inverse that vokpack stores with.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/descramble.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using image::ScrambleKey;

struct DescrambleCase {
  std::string name;
  ScrambleKey key;
  Bytes stored;
  // Number of bytes from the start to transform; bytes at or past it keep their stored values.
  std::size_t length;
  // When false, Descramble leaves the buffer untouched whatever the length.
  bool enabled;
  Bytes expected;
};

class DescrambleExamples : public ::testing::TestWithParam<DescrambleCase> {};

TEST_P(DescrambleExamples, TurnsStoredBytesIntoFirmwareBytes) {
  const auto& c = GetParam();
  Bytes buffer = c.stored;
  image::Descramble(buffer.data(), c.length, c.enabled, c.key);
  EXPECT_EQ(buffer, c.expected);
}

// A first byte of 0x20 followed by the values 1 to 15, so the group value in the examples begins
// at 0x20 plus the seed offset.
const Bytes kSixteen = {0x20, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                        0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// The first two rows leave the buffer as it was, one for the disabled flag and one for length 0;
// the length-11 row matches the full example in its first eleven bytes and keeps bytes 11 to 15 as
// stored.
const DescrambleCase kDescrambleCases[] = {
    {"DisabledLeavesTheBufferAlone", {0x10, 0x03, 0x05}, kSixteen, 16, false, kSixteen},
    {"ZeroLengthLeavesTheBufferAlone", {0x10, 0x03, 0x05}, kSixteen, 0, true, kSixteen},
    // g = 0x20 + 0x10 = 0x30, keystream 30 33 36 ..; then g = 0x30 * 5 = 0xF0.
    {"SecondGroupStartsFromTheMultipliedGroupValue",
     {0x10, 0x03, 0x05},
     kSixteen,
     16,
     true,
     {0x10, 0x32, 0x34, 0x36, 0x38, 0x3A, 0x3C, 0x3E, 0xE8, 0xEA, 0xEC, 0xEE, 0xF0, 0xF2, 0xF4, 0xF6}},
    {"BytesAtOrBeyondTheLengthStayStored",
     {0x10, 0x03, 0x05},
     kSixteen,
     11,
     true,
     {0x10, 0x32, 0x34, 0x36, 0x38, 0x3A, 0x3C, 0x3E, 0xE8, 0xEA, 0xEC, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
    // g = 0xF0 + 0xC3 = 0xB3 (mod 256), step 0x41; then g = 0xB3 * 2 = 0x66.
    {"PartialLastGroupWithWrappingArithmetic",
     {0xC3, 0x41, 0x02},
     {0xF0, 0x00, 0xFF, 0x80, 0x7F, 0x01, 0x02, 0x03, 0x10, 0x20, 0x30},
     11,
     true,
     {0xC3, 0xF4, 0x36, 0xF6, 0x38, 0xF7, 0x37, 0x77, 0x56, 0x87, 0xB8}},
    // Step 0: each group is its group value: 1, then 1 * 3, then 3 * 3.
    {"GroupValueChangesOncePerGroupOfEight",
     {0x01, 0x00, 0x03},
     Bytes(24, 0),
     24,
     true,
     {1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 9, 9, 9, 9, 9, 9, 9, 9}},
};

INSTANTIATE_TEST_SUITE_P(Examples, DescrambleExamples, ::testing::ValuesIn(kDescrambleCases),
                         testing::RowName());

// Byte 0 becomes (stored + seed) - stored, which is the seed, for all 256 stored values and for
// each of the three seeds tried.
TEST(Descramble, FirstByteIsTheSeedOffsetWhateverWasStored) {
  for (const std::uint8_t seed : {std::uint8_t{0x00}, std::uint8_t{0x5C}, std::uint8_t{0xFF}}) {
    for (int stored = 0; stored < 256; ++stored) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", stored " + std::to_string(stored));
      std::uint8_t one = static_cast<std::uint8_t>(stored);
      image::Descramble(&one, 1, true, {seed, 0x1D, 0xA7});
      ASSERT_EQ(one, seed);
    }
  }
}

// The definition, one byte at a time, for comparing long buffers.
Bytes Reference(Bytes b, std::size_t length, const ScrambleKey& key) {
  // The group value is seeded from the stored first byte before byte 0 is overwritten; b is taken
  // by value, so the caller's buffer stays as it was.
  std::uint8_t g = static_cast<std::uint8_t>(b[0] + key.SeedOffset);
  for (std::size_t n = 0; n < length; ++n) {
    // The multiplier is applied as each new group of eight begins, never before group 0: with
    // multiplier 5 and g = 0x30, byte 8 uses 0xF0.
    if (n > 0 && n % 8 == 0) g = static_cast<std::uint8_t>(g * key.GroupMultiplier);
    const auto k = static_cast<std::uint8_t>(g + (n % 8) * key.PositionStep);
    // Each byte becomes keystream minus stored, modulo 256, so for a fixed keystream applying the
    // step twice gives the stored byte back.
    b[n] = static_cast<std::uint8_t>(k - b[n]);
  }
  return b;
}

TEST(Descramble, LongBuffersFollowTheByteByByteDefinition) {
  std::mt19937 random(20240);
  // 16 bytes longer than the longest length, so a write past the length shows up when the whole
  // buffer is compared.
  Bytes stored(65536 + 16);
  for (auto& b : stored) b = static_cast<std::uint8_t>(random());
  // The keys cover a multiplier of 0 (every group after the first uses g = 0), a step and
  // multiplier of 0xFF, and a step of 0x80.
  const ScrambleKey keys[] = {{0x5C, 0x1D, 0xA7}, {0x01, 0x80, 0x02}, {0xFF, 0x00, 0x00}, {0x33, 0xFF, 0xFF}};
  // Lengths sit on either side of the first group boundary (7, 8, 9) and of 512, and reach the
  // full 65536.
  const std::size_t lengths[] = {1, 7, 8, 9, 511, 512, 513, 1000, 55856, 65535, 65536};
  for (const auto& key : keys) {
    for (const std::size_t length : lengths) {
      SCOPED_TRACE("multiplier " + std::to_string(key.GroupMultiplier) + ", length " + std::to_string(length));
      Bytes buffer = stored;
      image::Descramble(buffer.data(), length, true, key);
      ASSERT_EQ(buffer, Reference(stored, length, key));
    }
  }
}

TEST(Scramble, StoredFormDescramblesBackToTheFirmware) {
  const ScrambleKey key{0x5C, 0x1D, 0xA7};
  std::mt19937 random(7);
  for (const std::size_t length : {std::size_t{1}, std::size_t{8}, std::size_t{13}, std::size_t{4096},
                                   std::size_t{65535}}) {
    for (const std::uint8_t first : {std::uint8_t{0x00}, std::uint8_t{0x5C}, std::uint8_t{0xE1}}) {
      SCOPED_TRACE("length " + std::to_string(length) + ", stored first " + std::to_string(first));
      Bytes firmware(length);
      for (auto& b : firmware) b = static_cast<std::uint8_t>(random());
      // Scramble accepts only firmware that starts with the seed offset, since Descramble always
      // writes that value into byte 0.
      firmware[0] = key.SeedOffset;

      Bytes stored = firmware;
      // The chosen stored first byte is kept at byte 0, where it seeds the keystream Descramble
      // rebuilds.
      ASSERT_TRUE(image::Scramble(stored.data(), length, key, first));
      EXPECT_EQ(stored[0], first);
      // Short buffers can come out unchanged: at length 1 with a stored first byte of 0x5C, stored
      // and firmware are both the single byte 0x5C.
      if (length > 8) {
        EXPECT_NE(stored, firmware);
      }
      image::Descramble(stored.data(), length, true, key);
      ASSERT_EQ(stored, firmware);
    }
  }
}

TEST(Scramble, RefusesFirmwareWhoseFirstByteIsNotTheSeedOffset) {
  const ScrambleKey key{0x5C, 0x1D, 0xA7};
  Bytes firmware = {0x5D, 1, 2, 3};
  const Bytes before = firmware;
  // A first byte of 0x5D is refused and the buffer is not touched; a zero length is refused as
  // well.
  EXPECT_FALSE(image::Scramble(firmware.data(), firmware.size(), key, 0));
  EXPECT_EQ(firmware, before);
  EXPECT_FALSE(image::Scramble(firmware.data(), 0, key, 0));
}

}  // namespace
}  // namespace rendalo
