/*
 * Wraps a VirtualDrive and lets a byte script decide how each command is answered. Execute counts
 * the command, copies the caller's whole buffer into announced_, and reads an action byte through
 * Next. It then runs the model, answers from the script in Scripted, patches the model's reply in
 * Patch, or fakes a host outcome. After every command, Present copies the buffer of a
 * firmware-chunk read into presented_. presented_ is the memory the drive claims to have, and it
 * starts as a pooled copy of the model's memory.
 */
#include "sim/scripted_drive.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/buffer_pool.h"
#include "sim/byte_sum.h"

namespace rendalo::sim {
namespace {

// The ASPI data-in direction: only such commands get their reply patched or filled.
constexpr std::uint8_t kDirIn = 8;

// Host errors a request can end with: the two that still deliver the drive's status and
// several that do not.
constexpr std::array<std::uint32_t, 8> kHostErrors = {31, 121, 1117, 1167, 6, 21, 87, 5};

// The two firmware-chunk reads (frame 5A 00 <page> 56 45 <function>): page 38h function
// 11h carries the region in byte 9, page 32h function 10h in byte 8; both the offset in
// bytes 6 and 7.
bool ChunkRead(const Cdb& cdb, std::uint32_t& region, std::uint32_t& offset) {
  // Both reads share the 5A 00 <page> 56 45 framing. offset is written before the page check, even
  // when the function then returns false.
  if (cdb[0] != 0x5A || cdb[3] != 0x56 || cdb[4] != 0x45) return false;
  // Big-endian: bytes 01 20 give offset 288.
  offset = (std::uint32_t{cdb[6]} << 8) | cdb[7];
  if (cdb[2] == 0x38 && cdb[5] == 0x11) {
    region = cdb[9];
    return true;
  }
  if (cdb[2] == 0x32 && cdb[5] == 0x10) {
    region = cdb[8];
    return true;
  }
  return false;
}

constexpr std::uint32_t kChunk = 256;

}  // namespace

// The pooled buffer is taken at the model's memory size. model_ is declared before presented_, so
// it is already set when that initialiser runs.
ScriptedDrive::ScriptedDrive(std::span<const std::uint8_t> script,
                             std::unique_ptr<VirtualDrive> model)
    : script_(script),
      model_(std::move(model)),
      presented_(BufferPool::Shared().Take(model_->FirmwareMemory().size())) {
  // Filling from the model makes the presented memory equal the model's before any chunk read.
  presented_.assign(model_->FirmwareMemory().begin(), model_->FirmwareMemory().end());
}

// Hands the buffer back to the pool for the next drive.
ScriptedDrive::~ScriptedDrive() { BufferPool::Shared().Give(std::move(presented_)); }

std::uint8_t ScriptedDrive::Next() {
  // Past the end it returns 0 without advancing, so a short script behaves like one padded with
  // zeros.
  return position_ < script_.size() ? script_[position_++] : std::uint8_t{0};
}

std::uint16_t ScriptedDrive::PresentedSum(std::span<const std::uint16_t> lengths) const {
  std::uint32_t sum = 0;
  // At most kRegions regions are summed, each starting at its multiple of kRegionSize. The 32-bit
  // total is cut to 16 bits, so 0x1FF00 plus 0x200 gives 0x0100.
  const std::size_t regions = std::min(lengths.size(), VirtualDrive::kRegions);
  for (std::size_t region = 0; region < regions; ++region) {
    sum += ByteSum(std::span(presented_).subspan(region * VirtualDrive::kRegionSize, lengths[region]));
  }
  return static_cast<std::uint16_t>(sum);
}

DriveModel::Result ScriptedDrive::Execute(const Cdb& cdb, std::uint8_t* data,
                                          std::uint32_t length, std::uint8_t direction) {
  // Counted before the check, so the command after the 200000th aborts.
  if (++commands_ > kCommandLimit) {
    std::fprintf(stderr, "ScriptedDrive: more than %llu commands; the run does not end\n",
                 static_cast<unsigned long long>(kCommandLimit));
    std::abort();
  }
  // Every byte the command announces must lie inside the caller's buffer: one copy of
  // them all, which AddressSanitizer checks as a whole range.
  if (data != nullptr && length > 0) {
    // announced_ only grows, so later, shorter commands reuse its storage.
    if (announced_.size() < length) announced_.resize(length);
    std::memcpy(announced_.data(), data, length);
  }

  Result result;
  // Once the drive is gone, every command fails with the same host error and uses no script bytes.
  if (gone_) {
    result.delivery = Delivery::kNotDelivered;
    result.error = 1167;
  } else {
    const bool scripted = position_ < script_.size();
    // An exhausted script means action 0, the model answering. Byte 0x0D gives 13 % 8 = 5, the
    // scripted answer.
    const int action = scripted ? Next() % 8 : 0;
    switch (action) {
      case 4:
        result = model_->Execute(cdb, data, length, direction);
        if (direction == kDirIn) Patch(data, length);
        break;
      case 5:
        result = Scripted(data, length, direction);
        break;
      case 6:
        result.delivery = Delivery::kNotDelivered;
        result.error = kHostErrors[Next() % kHostErrors.size()];
        break;
      case 7:
        switch (Next() % 4) {
          case 0:
            result = model_->Execute(cdb, data, length, direction);
            result.delivery = Delivery::kDeliveredWithError;
            result.error = kHostErrors[Next() % kHostErrors.size()];
            break;
          case 1:
            result.delivery = Delivery::kHang;
            break;
          case 2:
            gone_ = true;
            result.delivery = Delivery::kNotDelivered;
            result.error = 1167;
            break;
          default:
            // A third byte of 3 gives SetBusyFor(1500) before the model runs the command.
            model_->SetBusyFor(std::uint32_t{Next()} * 500);
            result = model_->Execute(cdb, data, length, direction);
            break;
        }
        break;
      default:
        result = model_->Execute(cdb, data, length, direction);
        break;
    }
  }
  // Runs for every outcome, hangs and undelivered requests included, recording whatever the
  // caller's buffer then holds for a chunk read.
  Present(cdb, data, length);
  return result;
}

DriveModel::Result ScriptedDrive::Scripted(std::uint8_t* data, std::uint32_t length,
                                           std::uint8_t direction) {
  Result result;
  result.status = Next();
  // Bit 0 alone decides: 0x03 adds sense and 0x02 does not. The sense is fixed format: response
  // code 70h, the key in byte 2, additional length 10, and ASC and ASCQ in bytes 12 and 13.
  if (Next() & 1) {
    result.has_sense = true;
    result.sense[0] = 0x70;
    result.sense[2] = Next();
    result.sense[7] = 10;
    result.sense[12] = Next();
    result.sense[13] = Next();
  }
  // The fill count and its bytes are consumed whatever the direction, so the script's layout does
  // not depend on it.
  std::vector<std::uint8_t> fill(Next());
  for (std::uint8_t& byte : fill) byte = Next();
  if (direction == kDirIn && data != nullptr) {
    // The fill repeats over the whole buffer: fill 1 2 3 over 7 bytes gives 1 2 3 1 2 3 1. Other
    // directions report 0 bytes transferred.
    for (std::uint32_t i = 0; i < length; ++i) data[i] = fill.empty() ? 0 : fill[i % fill.size()];
    result.transferred = length;
  }
  return result;
}

void ScriptedDrive::Patch(std::uint8_t* data, std::uint32_t length) {
  // Each patch takes three bytes even when there is no buffer to write. Position bytes 01 2C give
  // 300, which lands on 44 in a 256-byte reply.
  const std::uint8_t count = Next();
  for (std::uint8_t n = 0; n < count; ++n) {
    const std::uint32_t high = Next();
    const std::uint32_t at = (high << 8) | Next();
    const std::uint8_t value = Next();
    if (data != nullptr && length > 0) data[at % length] = value;
  }
}

void ScriptedDrive::Present(const Cdb& cdb, const std::uint8_t* data, std::uint32_t length) {
  std::uint32_t region = 0;
  std::uint32_t offset = 0;
  if (data == nullptr || !ChunkRead(cdb, region, offset) || region >= VirtualDrive::kRegions) return;
  const std::uint32_t room = static_cast<std::uint32_t>(VirtualDrive::kRegionSize) - offset;
  // At most one 256-byte chunk, no more than the buffer holds and no further than the region's
  // end: offset kRegionSize - 16 copies 16 bytes.
  const std::uint32_t count = std::min(std::min(kChunk, length), room);
  std::copy_n(data, count, presented_.begin() + region * VirtualDrive::kRegionSize + offset);
}

}  // namespace rendalo::sim
