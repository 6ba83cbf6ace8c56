#include "sim/buffer_pool.h"

#include <utility>

namespace rendalo::sim {

BufferPool& BufferPool::Shared() {
  static BufferPool pool;
  return pool;
}

std::vector<std::uint8_t> BufferPool::Take(std::size_t capacity) {
  // The smallest kept buffer that has the room, so a segment never takes a whole memory.
  auto best = buffers_.end();
  for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
    if (it->capacity() >= capacity && (best == buffers_.end() || it->capacity() < best->capacity())) {
      best = it;
    }
  }
  std::vector<std::uint8_t> buffer;
  if (best != buffers_.end()) {
    buffer = std::move(*best);
    buffers_.erase(best);
    buffer.clear();
  } else {
    buffer.reserve(capacity);
  }
  return buffer;
}

void BufferPool::Give(std::vector<std::uint8_t>&& buffer) {
  if (buffer.capacity() == 0 || buffers_.size() >= kKept) return;
  buffers_.push_back(std::move(buffer));
  buffer = {};
}

}  // namespace rendalo::sim
