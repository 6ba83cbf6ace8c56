// The header fields of a VOK container as the updater keeps them: the window's copy of
// the active container's header, read from the 64-byte header by ReadHeader.
#pragma once

#include <cstdint>

namespace rendalo::image {

struct TActiveHeader {
  std::uint8_t ContainerType = 0;
  std::uint8_t Scrambled = 0;
  std::uint16_t Checksum = 0;
  std::uint16_t SegmentCount = 0;
  std::uint16_t SegmentLength[8] = {};
  std::uint16_t TypeParams[6] = {};
};

}  // namespace rendalo::image
