// Win32Host: every host facility of the Windows program, owned in one place. The entry
// builds one and hands Host(boxes) to drive access; the window installs its message
// filter on Clock(). The DriveHost it returns only borrows: this object must outlive
// everything that uses it.
#pragma once

#include "platform/drive_host.h"
#include "platform/win32/win32_aspi_library.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_device_io.h"
#include "platform/win32/win32_drive_hold.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_instance_guard.h"
#include "platform/win32/win32_message_boxes.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_restart.h"
#include "platform/win32/win32_sleep_inhibitor.h"
#include "platform/win32/win32_system_errors.h"
#include "platform/win32/win32_system_info.h"

namespace rendalo::win32 {

class Win32Host {
 public:
  platform::DriveHost Host(platform::MessageBoxes& boxes) {
    return platform::DriveHost{system_, libraries_, devices_, events_, errors_, clock_, boxes};
  }

  Win32Clock& Clock() { return clock_; }
  Win32MessageBoxes& Boxes() { return boxes_; }
  Win32Registry& Registry() { return registry_; }
  Win32Restart& Restart() { return restart_; }
  Win32InstanceGuard& InstanceGuard() { return guard_; }
  Win32DriveHold& DriveHold() { return hold_; }
  Win32SleepInhibitor& SleepInhibitor() { return awake_; }

 private:
  Win32SystemInfo system_;
  Win32LibraryLoader libraries_;
  Win32DeviceIo devices_;
  Win32Events events_;
  Win32SystemErrors errors_;
  Win32Clock clock_;
  Win32MessageBoxes boxes_;
  Win32Registry registry_;
  Win32Restart restart_;
  Win32InstanceGuard guard_;
  Win32DriveHold hold_;
  Win32SleepInhibitor awake_;
};

}  // namespace rendalo::win32
