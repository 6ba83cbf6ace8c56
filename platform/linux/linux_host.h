// LinuxHost: every host facility of the Linux build, owned in one place. The program's
// entry builds one and hands Host(boxes) to drive access; the window toolkit installs
// its message hooks on Clock(). Like the virtual host's bundle, the DriveHost it returns
// only borrows: this object must outlive everything that uses it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/drive_host.h"
#include "platform/linux/linux_clock.h"
#include "platform/linux/linux_device_io.h"
#include "platform/linux/linux_drive_hold.h"
#include "platform/linux/linux_host_facilities.h"
#include "platform/linux/linux_instance_guard.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_system_errors.h"

namespace rendalo::linux_host {

class LinuxHost {
 public:
  // devices: the device of each drive letter from A (see LinuxDeviceIo); notes: where
  // the permission lines go (standard error when null).
  explicit LinuxHost(std::vector<std::string> devices = StandardDevicePaths(),
                     std::ostream* notes = nullptr)
      : devices_(std::move(devices), notes) {}

  platform::DriveHost Host(platform::MessageBoxes& boxes) {
    return platform::DriveHost{system_, libraries_, devices_, events_, errors_, clock_, boxes};
  }

  LinuxClock& Clock() { return clock_; }
  LinuxDeviceIo& Devices() { return devices_; }
  LinuxDriveHold& DriveHold() { return hold_; }
  LinuxSystemErrors& Errors() { return errors_; }
  LinuxRegistry& Registry() { return registry_; }
  LinuxInstanceGuard& InstanceGuard() { return guard_; }

 private:
  LinuxSystemInfo system_;
  LinuxLibraryLoader libraries_;
  LinuxDeviceIo devices_;
  LinuxDriveHold hold_{devices_};
  LinuxEvents events_;
  LinuxSystemErrors errors_;
  LinuxClock clock_;
  LinuxRegistry registry_;
  LinuxInstanceGuard guard_;
};

}  // namespace rendalo::linux_host
