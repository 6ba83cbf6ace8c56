// A virtual host with its clock, scripted message boxes, drive hold and sleep inhibitor,
// and the drive-access object built on it once a test has set the host up.
#pragma once

#include <memory>

#include "drive/atapi.h"
#include "sim/scripted_boxes.h"
#include "sim/virtual_clock.h"
#include "sim/virtual_drive_hold.h"
#include "sim/virtual_host.h"
#include "sim/virtual_sleep_inhibitor.h"

namespace rendalo::testing {

struct HostFixture {
  sim::VirtualClock clock;
  sim::VirtualHost host{clock};
  sim::ScriptedBoxes boxes;
  sim::VirtualDriveHold hold{host};
  sim::VirtualSleepInhibitor awake{host};
  platform::DriveHost facilities = host.Host(boxes);
  std::unique_ptr<drive::TAtapi> atapi;

  void UseAspi() { host.SetPlatformId(platform::kPlatformWin32Windows); }

  // Builds the drive-access object: path choice, library, discovery, entry 0 selected.
  drive::TAtapi& Start() {
    atapi = std::make_unique<drive::TAtapi>(facilities);
    return *atapi;
  }
};

}  // namespace rendalo::testing
