/*
 * Adds count bytes as values 0 to 255 into a 32-bit sum; a count of zero gives 0.
 */
#include "image/byte_sum.h"

namespace rendalo::image {

std::uint32_t ByteSum(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

}  // namespace rendalo::image
