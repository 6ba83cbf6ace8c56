// The pass-through request block that drive access builds for INQUIRY: 50 bytes in, 24
// bytes of sense inside the block, 60 seconds.
#pragma once

#include <cstdint>

#include "platform/pass_through_block.h"

namespace rendalo::testing {

inline platform::PassThroughBlock InquiryBlock(std::uint8_t* data) {
  platform::PassThroughBlock block{};
  block.sptd.Length = platform::kPassThroughLength;
  block.sptd.CdbLength = 12;
  block.sptd.SenseInfoLength = 24;
  block.sptd.DataIn = platform::kScsiIoctlDataIn;
  block.sptd.DataTransferLength = 50;
  block.sptd.TimeOutValue = 60;
  block.sptd.DataBuffer = data;
  block.sptd.SenseInfoOffset = platform::kPassThroughSenseOffset;
  block.sptd.Cdb[0] = 0x12;
  block.sptd.Cdb[4] = 50;
  return block;
}

}  // namespace rendalo::testing
