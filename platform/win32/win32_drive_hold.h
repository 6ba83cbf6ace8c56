// PORTING: DriveHold on Windows.
//
// Nothing to take: the flash stage switches the system's automatic insert notification
// of the drive off through the registry where the drive family needs it, and Windows
// has no media polling a program may pause per drive. Hold reports the drive held with
// no polling to speak of (so the update says nothing about it); Release does nothing.
#pragma once

#include "platform/drive_hold.h"

namespace rendalo::win32 {

class Win32DriveHold : public platform::DriveHold {
 public:
  platform::DriveHoldResult Hold(platform::OsHandle) override {
    platform::DriveHoldResult result;
    result.held = true;
    return result;
  }
  void Release() override {}
};

}  // namespace rendalo::win32
