// Byte buffers kept for reuse by the virtual drives. A fuzz target builds a whole drive per
// input: its half-megabyte firmware memory, the memory a hostile drive presents and each
// staged segment would otherwise be allocated, mapped and touched anew every time (and,
// under AddressSanitizer, taken from fresh pages while freed ones wait in quarantine).
// A buffer comes back empty, with the capacity it had. One thread, as everything here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rendalo::sim {

class BufferPool {
 public:
  // The pool the drives share.
  static BufferPool& Shared();

  // An empty buffer: the smallest kept one with at least `capacity` bytes of room if there
  // is one, else a new one with that room.
  std::vector<std::uint8_t> Take(std::size_t capacity);
  // Keeps the buffer for a later Take while the pool has room; frees it otherwise.
  void Give(std::vector<std::uint8_t>&& buffer);

  std::size_t Kept() const { return buffers_.size(); }

 private:
  static constexpr std::size_t kKept = 16;  // two memories and eight segments, with room
  std::vector<std::vector<std::uint8_t>> buffers_;
};

}  // namespace rendalo::sim
