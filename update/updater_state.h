// The update session's state: the process-wide values through which start-up, the
// identity scan, the compatibility rules and the flash engine pass their findings to
// each other. All start at zero and are touched only on the user-interface thread.
#pragma once

#include <cstdint>

#include "image/container_header.h"

namespace rendalo::update {

inline constexpr int kDeviceMapSize = 10;

struct UpdaterState {
  const std::uint8_t* ActiveContainer = nullptr;  // the slot in use, or none yet
  image::TActiveHeader ActiveHeader;              // a copy of its header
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

}  // namespace rendalo::update
