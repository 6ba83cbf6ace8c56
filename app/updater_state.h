// The updater state: the process-wide values through which start-up, the identity scan,
// the compatibility rules and the flash engine pass their findings to each other. All
// start at zero and are touched only on the user-interface thread.
#pragma once

#include <cstdint>

namespace rendalo::app {

inline constexpr int kDeviceMapSize = 10;

// The window's own copy of the active container's header.
struct TActiveHeader {
  std::uint8_t ContainerType = 0;
  std::uint8_t Scrambled = 0;
  std::uint16_t Checksum = 0;
  std::uint16_t SegmentCount = 0;
  std::uint16_t SegmentLength[8] = {};
  std::uint16_t TypeParams[6] = {};
};

struct UpdaterState {
  const std::uint8_t* ActiveContainer = nullptr;  // the slot in use, or none yet
  TActiveHeader ActiveHeader;
  bool CloseOnPaint = false;
  std::int32_t DeviceMap[kDeviceMapSize] = {};
  std::uint8_t ImageInquiryByte38 = 0;
  std::uint8_t ImageInquiryByte39 = 0;
  bool DesignMarkerFound = false;
  bool MarkerCheckModel = false;
  bool DvdRomDrive = false;
  bool ComboDrive = false;
  bool DvdWriterDrive = false;
  bool FamilyWHigh = false;
};

}  // namespace rendalo::app
