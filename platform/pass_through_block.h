// The request block of the SCSI pass-through control call: a SCSI_PASS_THROUGH_DIRECT
// structure followed by a filler word and a 32-byte sense buffer, as one block that is
// both the input and the output of the call.
//
// The layout follows the structure as the system publishes it, with natural alignment:
// in a 32-bit process the structure is 44 bytes, the sense buffer starts at 48 and the
// block is 80 bytes; in a 64-bit process DataBuffer is 8 bytes wide, the structure is 56
// bytes, the sense buffer starts at 60 and the block is 96 bytes. Length and
// SenseInfoOffset are always taken from the real layout, never written as literals.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rendalo::platform {

// DataIn values.
inline constexpr std::uint8_t kScsiIoctlDataOut = 0;
inline constexpr std::uint8_t kScsiIoctlDataIn = 1;
inline constexpr std::uint8_t kScsiIoctlDataUnspecified = 2;

struct ScsiPassThroughDirect {
  std::uint16_t Length;
  std::uint8_t ScsiStatus;
  std::uint8_t PathId;
  std::uint8_t TargetId;
  std::uint8_t Lun;
  std::uint8_t CdbLength;
  std::uint8_t SenseInfoLength;
  std::uint8_t DataIn;
  std::uint32_t DataTransferLength;
  std::uint32_t TimeOutValue;
  void* DataBuffer;
  std::uint32_t SenseInfoOffset;
  std::uint8_t Cdb[16];
};

struct PassThroughBlock {
  ScsiPassThroughDirect sptd;
  std::uint32_t Filler;
  std::uint8_t SenseBuf[32];
};

inline constexpr std::uint16_t kPassThroughLength = sizeof(ScsiPassThroughDirect);
inline constexpr std::uint32_t kPassThroughSenseOffset = offsetof(PassThroughBlock, SenseBuf);
inline constexpr std::uint32_t kPassThroughBlockSize = sizeof(PassThroughBlock);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ScsiPassThroughDirect) == 44);
static_assert(offsetof(ScsiPassThroughDirect, DataTransferLength) == 12);
static_assert(offsetof(ScsiPassThroughDirect, TimeOutValue) == 16);
static_assert(offsetof(ScsiPassThroughDirect, DataBuffer) == 20);
static_assert(offsetof(ScsiPassThroughDirect, SenseInfoOffset) == 24);
static_assert(offsetof(ScsiPassThroughDirect, Cdb) == 28);
static_assert(offsetof(PassThroughBlock, Filler) == 44);
static_assert(offsetof(PassThroughBlock, SenseBuf) == 48);
static_assert(sizeof(PassThroughBlock) == 80);
#else
static_assert(sizeof(ScsiPassThroughDirect) == 56);
static_assert(offsetof(ScsiPassThroughDirect, DataBuffer) == 24);
static_assert(offsetof(ScsiPassThroughDirect, SenseInfoOffset) == 32);
static_assert(offsetof(ScsiPassThroughDirect, Cdb) == 36);
static_assert(offsetof(PassThroughBlock, SenseBuf) == 60);
static_assert(sizeof(PassThroughBlock) == 96);
#endif

}  // namespace rendalo::platform
