#include "sim/byte_sum.h"

namespace rendalo::sim {

// A plain index loop: calls to iterator helpers would not be inlined into a function
// built without the instrumentation, and would carry it back in.
std::uint32_t ByteSum(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* data = bytes.data();
  const std::size_t count = bytes.size();
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += data[i];
  return sum;
}

}  // namespace rendalo::sim
